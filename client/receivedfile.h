// A file being received: the bytes go into a temporary file beside the
// target, which takes the target's name only once every byte has arrived.
// Nothing at the target's name is followed: a symbolic link there is
// replaced itself, never the file it points to.
#pragma once

#include <QString>
#include <string>

class TReceivedFile {
public:
    explicit TReceivedFile(const QString& path);
    ~TReceivedFile();  // without a commit the temporary file goes
    TReceivedFile(const TReceivedFile&) = delete;
    TReceivedFile& operator=(const TReceivedFile&) = delete;

    bool open();
    long long write(const char* data, long long count);
    bool commit();
    void cancelWriting();
    QString errorString() const { return FError; }

    // Whether a name of the last component of path fits the file system of
    // its folder (and the whole path its path limit).
    static bool NameFits(const QString& path);

private:
    void Fail(int error);
    QString FPath;
    std::string FTemp;
    int FFd = -1;
    QString FError;
};
