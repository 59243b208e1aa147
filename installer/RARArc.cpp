#include "installer/RARArc.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/ansi.h"

TRAR* ActiveRAR = nullptr;

// ---------------------------------------------------------------------------
// TStringList

TStringList::TStringList(std::initializer_list<std::string> strings) {
    for (const auto& s : strings) Add(s);
}

int TStringList::CompareText(const std::string& a, const std::string& b) {
    return QString::compare(win::AnsiToQString(a), win::AnsiToQString(b), Qt::CaseInsensitive);
}

bool TStringList::Find(const std::string& s, int& index) const {
    int lo = 0, hi = Count() - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int c = CompareText(items_[static_cast<std::size_t>(mid)], s);
        if (c < 0) {
            lo = mid + 1;
        } else if (c > 0) {
            hi = mid - 1;
        } else {
            index = mid;
            return true;
        }
    }
    index = lo;
    return false;
}

int TStringList::IndexOf(const std::string& s) const {
    int index = -1;
    return Find(s, index) ? index : -1;
}

int TStringList::Add(const std::string& s) {
    int index = 0;
    if (!Find(s, index)) items_.insert(items_.begin() + index, s);
    return index;
}

void TStringList::Delete(int index) {
    if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
}

// ---------------------------------------------------------------------------
// TRAR

TRAR::TRAR(QObject* owner) : QObject(owner) {}

TRAR::~TRAR() {
    // Nothing may reach a destroyed component through the callbacks' reference.
    if (ActiveRAR == this) ActiveRAR = nullptr;
}

int TRAR::VolumeChangeCallback(char* arcName, int mode) {
    TRAR* rar = ActiveRAR;
    // The reference may have been redirected to a component without a handler
    // (an Extract started from a handler): answer as if there were no callback.
    if (!rar || !rar->OnVolumeChange) return mode == win::RAR_VOL_ASK ? -1 : 1;
    return rar->OnVolumeChange(rar, arcName, mode);
}

int TRAR::ProcessDataCallback(unsigned char* addr, int size) {
    TRAR* rar = ActiveRAR;
    if (!rar) return 1;
    // A 32-bit count that wraps rather than overflows.
    rar->FPosition =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(rar->FPosition) + static_cast<std::uint32_t>(size));
    if (!rar->OnProcessData) return 1;
    return rar->OnProcessData(rar, addr, size, rar->FPosition);
}

bool TRAR::Extract() {
    // Stop only ever ends the walk it was set for: whichever way Extract
    // returns, it leaves Stop false, so a Stop set during the last entry
    // does not cut the next Extract short.
    struct ClearStop {
        bool& stop;
        ~ClearStop() { stop = false; }
    } clearStop{Stop};

    bool result = true;
    if (ArchiveName.empty()) {
        if (OnError) OnError(this, win::ERAR_BAD_ARCHIVE);
        return false;
    }
    ActiveRAR = this;

    // Everything of the walk lives only during this call.
    const std::string archiveName = ArchiveName;
    const std::string destText = TargetDir;
    const char* dest = destText.empty() ? nullptr : destText.c_str();
    auto comment = std::make_unique<TComment>();
    RARHeaderData header;
    std::string password;

    win::RAROpenArchiveData open;
    open.ArcName = archiveName.c_str();
    open.OpenMode = win::RAR_OM_EXTRACT;
    open.CmtBuf = comment->CmtBuf;
    open.CmtBufSize = sizeof comment->CmtBuf - 1;
    win::RARHANDLE handle = win::RAROpenArchive(&open);
    comment->CmtSize = static_cast<std::int32_t>(open.CmtSize);

    // Closes the handle exactly once, on every way out.
    struct CloseArchive {
        win::RARHANDLE handle;
        ~CloseArchive() { win::RARCloseArchive(handle); }
    } closeArchive{handle};

    if (open.OpenResult != win::ERAR_SUCCESS) {
        if (OnError) OnError(this, static_cast<std::int32_t>(open.OpenResult));
        return false;
    }
    if (open.CmtState == 1 && OnComment) OnComment(this, *comment);

    if (OnVolumeChange) win::RARSetChangeVolProc(handle, &TRAR::VolumeChangeCallback);
    header.CmtBuf = comment->CmtBuf;
    header.CmtBufSize = sizeof comment->CmtBuf - 1;
    if (OnProcessData) win::RARSetProcessDataProc(handle, &TRAR::ProcessDataCallback);

    for (;;) {
        const int r = win::RARReadHeader(handle, &header);
        if (r != win::ERAR_SUCCESS) {
            // 10 is the normal end; a damaged header is reported; neither
            // changes the result.
            if (r == win::ERAR_BAD_DATA && OnError) OnError(this, r);
            return result;
        }
        const std::string name(header.FileName, strnlen(header.FileName, sizeof header.FileName));

        if (Stop) return result;

        if (!filesToExtract_.Empty() && filesToExtract_.IndexOf(name) < 0) {
            const int e = win::RARProcessFile(handle, win::RAR_SKIP, dest, nullptr);
            if (e == win::ERAR_SUCCESS) continue;
            if (OnError) OnError(this, e);
            return false;
        }

        if (OnExtracting) OnExtracting(this, header);
        FPosition = 0;
        if ((header.Flags & win::RHDF_ENCRYPTED) && OnReqPassword) {
            OnReqPassword(this, header, password);
            if (!password.empty()) win::RARSetPassword(handle, password.c_str());
        }
        const int e = win::RARProcessFile(handle, win::RAR_EXTRACT, dest, nullptr);
        if (OnExtract) OnExtract(this, header, e == win::ERAR_SUCCESS);
        if (e != win::ERAR_SUCCESS) {
            result = false;
            if (OnError) OnError(this, e);
            // Bad data and an output that cannot be made concern this entry
            // only; the walk goes on with the next one.
            if (e == win::ERAR_ECREATE || e == win::ERAR_BAD_DATA) continue;
            return false;
        }
    }
}
