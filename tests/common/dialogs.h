// Error and message boxes recorded instead of shown, for as long as the
// recorder lives.
#pragma once

#include <string>
#include <vector>

#include "platform/application.h"

namespace testing_support {

class RecordedDialogs {
public:
    RecordedDialogs() {
        win::DialogBackend b;
        b.error = [this](const std::string&, const std::string& t) {
            errors.push_back(t);
            shown.push_back(t);
        };
        b.message = [this](const std::string&, const std::string& t) {
            messages.push_back(t);
            shown.push_back(t);
        };
        win::SetDialogBackend(b);
    }
    ~RecordedDialogs() { win::ResetDialogBackend(); }
    RecordedDialogs(const RecordedDialogs&) = delete;
    RecordedDialogs& operator=(const RecordedDialogs&) = delete;

    std::vector<std::string> errors;    // the error boxes' texts
    std::vector<std::string> messages;  // the message boxes' texts
    std::vector<std::string> shown;     // every box of either kind, in order
};

}  // namespace testing_support
