// TRAR: the installer's non-visual component that extracts chosen entries of
// a RAR archive through the RAR library calls. It walks the archive's headers
// once per Extract, skips or extracts each entry and reports through events.
//
// The library's callbacks are plain function pointers without user data, so
// they find the component through the process-wide ActiveRAR reference: only
// one Extract may run at a time in the process.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/unrar.h"

// A sorted list of 8-bit ANSI texts without duplicates; lookups and the order
// ignore case (code page 1252 letters included).
class TStringList {
public:
    TStringList() = default;
    TStringList(std::initializer_list<std::string> strings);

    // Adds `s` in its sorted place; a text already present (in any case) is not
    // added again. Returns the index of the text in the list.
    int Add(const std::string& s);
    // True when `s` is present; `index` gets its position, or where it would go.
    bool Find(const std::string& s, int& index) const;
    // The position of `s`, or -1.
    int IndexOf(const std::string& s) const;
    void Delete(int index);
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    const std::string& Strings(int index) const { return items_.at(static_cast<std::size_t>(index)); }
    const std::string& operator[](int index) const { return Strings(index); }
    // Replaces the contents with a copy of the given list's strings.
    void Assign(const TStringList& other) { items_ = other.items_; }

    // Case-insensitive ANSI compare: <0, 0, >0.
    static int CompareText(const std::string& a, const std::string& b);

private:
    std::vector<std::string> items_;
};

class TRAR;

// The comment buffer as the library fills it: the size it reports and the
// zero-terminated text.
struct TComment {
    std::int32_t CmtSize = 0;
    char CmtBuf[65536] = {};
};

using RARHeaderData = win::RARHeaderData;

using TProcessDataProcN =
    std::function<std::int32_t(TRAR* Sender, unsigned char* Addr, std::int32_t BlockSize, std::int32_t Position)>;
using TChangeVolProcN = std::function<std::int32_t(TRAR* Sender, char* ArcName, std::int32_t Mode)>;
using TErrorProc = std::function<void(TRAR* Sender, std::int32_t Error)>;
using TCommentProc = std::function<void(TRAR* Sender, const TComment& Comment)>;
using TListFileProc = std::function<void(TRAR* Sender, const RARHeaderData& ListedFile)>;
using TFileBeingExtracted = std::function<void(TRAR* Sender, const RARHeaderData& eFile)>;
using TFileExtracted = std::function<void(TRAR* Sender, const RARHeaderData& eFile, bool Result)>;
using TFileBeingTested = std::function<void(TRAR* Sender, const RARHeaderData& eFile)>;
using TFileTested = std::function<void(TRAR* Sender, const RARHeaderData& eFile, bool Result)>;
using TReqPassword = std::function<void(TRAR* Sender, const RARHeaderData& eFile, std::string& Password)>;

class TRAR : public QObject {
public:
    explicit TRAR(QObject* owner = nullptr);
    ~TRAR() override;
    TRAR(const TRAR&) = delete;
    TRAR& operator=(const TRAR&) = delete;

    // The archive file: a Linux path or a Windows-style drive path.
    std::string ArchiveName;

    // The entries to extract (empty: all of them). The lists are the
    // component's own; the setters copy the given list's strings.
    TStringList& FilesToExtract() { return filesToExtract_; }
    const TStringList& FilesToExtract() const { return filesToExtract_; }
    void SetFilesToExtract(const TStringList& list) { filesToExtract_.Assign(list); }
    // Kept and settable; no operation reads it.
    TStringList& FilesToTest() { return filesToTest_; }
    const TStringList& FilesToTest() const { return filesToTest_; }
    void SetFilesToTest(const TStringList& list) { filesToTest_.Assign(list); }

    // The folder entries are extracted under (empty: the current folder).
    std::string TargetDir;

    // Set by a handler to end the walk at the next header. Extract clears it
    // whenever it returns.
    bool Stop = false;

    TProcessDataProcN OnProcessData;
    TChangeVolProcN OnVolumeChange;
    TErrorProc OnError;
    TCommentProc OnComment;
    TListFileProc OnListFile;  // declared only: never raised
    TFileBeingExtracted OnExtracting;
    TFileExtracted OnExtract;
    TFileBeingTested OnTesting;  // declared only: never raised
    TFileTested OnTested;        // declared only: never raised
    TReqPassword OnReqPassword;

    // Walks the archive once, extracting the chosen entries; true when nothing
    // failed. Failures are reported through OnError with the library's code
    // (13 for an empty ArchiveName).
    bool Extract();

private:
    static int VolumeChangeCallback(char* arcName, int mode);
    static int ProcessDataCallback(unsigned char* addr, int size);

    TStringList filesToExtract_;
    TStringList filesToTest_;
    std::int32_t FPosition = 0;  // bytes delivered for the entry being extracted
};

// The component whose Extract runs (set by every Extract that has an archive
// name); the library callbacks reach it only through this reference.
extern TRAR* ActiveRAR;
