// Shared test helpers: a bounded event-loop pump, temporary settings folders.
#pragma once

#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <string>

namespace testing_support {

// Runs the event loop until pred() is true or the timeout passed; true when pred held.
bool PumpUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
// Runs the event loop for about ms milliseconds.
void PumpFor(int ms);

// A temporary folder set as $BRAMBIX_WINDIR for the lifetime of the object.
class TempWinDir {
public:
    TempWinDir();
    ~TempWinDir();
    std::string path() const;
    std::string file(const std::string& name) const;
    void write(const std::string& name, const std::string& bytes) const;
    std::string read(const std::string& name) const;   // empty when missing
private:
    QTemporaryDir dir_;
    std::string old_;
    bool hadOld_ = false;
};

}  // namespace testing_support
