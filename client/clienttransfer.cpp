#include "client/clienttransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "client/clientmain.h"
#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/lang.h"
#include "platform/sound.h"
#include "platform/sysutils.h"

using namespace win;

namespace {

constexpr TLangText kCannotWrite{"Cannot write the file ", "Die Datei kann nicht geschrieben werden: "};

// File transfer.
constexpr TLangText kNoSend{"doesn`t want the file!", "nimmt File nicht an !"};
constexpr TLangText kBusySend{"can`t receive a File now.", "kann zur Zeit keine Datei empfangen."};
constexpr TLangText kWaitingLabel{"0 Bytes", "0 Bytes"};
constexpr TLangText kByteUnit{" byte", " byte"};
constexpr TLangText kTooBig{"0The file is too big to send (2 GB or more): ",
                            "0Die Datei ist zu gro\xDF zum Senden (2 GB oder mehr): "};
constexpr TLangText kCannotOpen{"0Cannot open the file ",
                                "0Die Datei kann nicht ge\xF6"
                                "ffnet werden: "};
constexpr TLangText kCannotRead{"0The file could not be read to its end; the transfer was broken off: ",
                                "0Die Datei lie\xDF sich nicht zu Ende lesen; die \xDC"
                                "bertragung wurde abgebrochen: "};
constexpr TLangText kSendBroken{"0The file transfer was broken off before its end.",
                                "0Die Datei\xFC"
                                "bertragung wurde vor ihrem Ende abgebrochen."};
constexpr TLangText kReceiveBroken{"0The file transfer was broken off; nothing was saved.",
                                   "0Die Datei\xFC"
                                   "bertragung wurde abgebrochen; nichts wurde gespeichert."};
constexpr TLangText kBadSize{"0A file offer with an invalid size was declined, from ",
                             "0Ein Dateiangebot mit ung\xFCltiger Gr\xF6\xDF"
                             "e wurde abgelehnt, von "};
constexpr TLangText kBadAddress{"0The receiver gave no usable address: ",
                                "0Der Empf\xE4nger nannte keine brauchbare Adresse: "};
constexpr TLangText kCannotListen{"0Cannot receive files on port ", "0Kann keine Dateien empfangen auf Port "};
constexpr TLangText kCannotCreate{"0Cannot create the file ", "0Die Datei kann nicht angelegt werden: "};
constexpr TLangText kNotAFile{"0Cannot save over a folder: ", "0Ein Ordner kann nicht ersetzt werden: "};
constexpr TLangText kSaveFailed{"0The received file could not be saved: ",
                                "0Die empfangene Datei konnte nicht gespeichert werden: "};
constexpr TLangText kNoChatConnection{"0The file cannot be received: there is no connection to the server.",
                                      "0Die Datei kann nicht empfangen werden: keine Verbindung zum Server."};
constexpr TLangText kNameTooLong{"0The file name is too long for this folder: ",
                                 "0Der Dateiname ist zu lang f\xFCr diesen Ordner: "};
constexpr TLangText kReceiveTimedOut{"0The file transfer timed out: the sender did not send; nothing was saved.",
                                     "0Die Datei\xFC"
                                     "bertragung kam nicht voran: der Sender sendet nicht; nichts wurde gespeichert."};
constexpr TLangText kSendTimedOut{"0The file transfer timed out: the receiver did not answer.",
                                  "0Die Datei\xFC"
                                  "bertragung kam nicht voran: der Empf\xE4nger antwortet nicht."};
constexpr TLangText kReceiveCancelled{"0The file transfer was cancelled; nothing was saved.",
                                      "0Die Datei\xFC"
                                      "bertragung wurde abgebrochen; nichts wurde gespeichert."};
constexpr TLangText kSendCancelled{"0The file transfer was cancelled.",
                                   "0Die Datei\xFC"
                                   "bertragung wurde abgebrochen."};
constexpr long long kMaxFileSize = 2147483647;
constexpr int kPacket = 512;

// A socket component's event, run by a handler of the owner; an error
// raised in it is shown, as in every handler of the window.
template <class Owner, class... Args>
std::function<void(Args...)> Bound(Owner* owner, void (Owner::*handler)(Args...)) {
    return [owner, handler](Args... args) { Guarded([&] { (owner->*handler)(args...); }); };
}

}  // namespace

std::string FileTransferPort() {
    const char* env = std::getenv("BRAMBIX_FILE_PORT");
    if (env && *env) {
        char* end = nullptr;
        const long port = std::strtol(env, &end, 10);
        if (*end == '\0' && port > 0 && port < 65536) return std::to_string(port);
    }
    return "1974";
}

int FileTransferTimeout() {
    const char* env = std::getenv("BRAMBIX_FILE_TIMEOUT_MS");
    if (env && *env) {
        char* end = nullptr;
        const long ms = std::strtol(env, &end, 10);
        if (*end == '\0' && ms > 0 && ms <= 24L * 3600 * 1000) return static_cast<int>(ms);
    }
    return 60000;
}

QString ProposedSavePath(const QString& folder, const std::string& offeredName) {
    const size_t cut = offeredName.find_last_of("\\/:");
    std::string name = cut == std::string::npos ? offeredName : offeredName.substr(cut + 1);
    std::string clean;
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) clean += c;
    if (clean.empty() || clean == "." || clean == "..") clean = "received-file";
    QString dir = folder;
    if (!dir.endsWith('/')) dir += '/';
    return dir + AnsiToQString(clean);
}

long long ParseOfferedSize(const std::string& text) {
    if (text.empty() || text.size() > 10) return -1;
    long long value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    return value <= kMaxFileSize ? value : -1;
}

bool DottedIPv4(const std::string& text) {
    int parts = 0;
    size_t i = 0;
    while (true) {
        size_t digits = 0;
        int value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        ++parts;
        if (parts == 4) return i == text.size();
        if (i >= text.size() || text[i] != '.') return false;
        ++i;
    }
}

TTransferSide::TTransferSide(TForm1& window)
    : FWindow(window), FFilePort(FileTransferPort()), FFileTimeout(FileTransferTimeout()), FTimer(new QTimer(this)) {
    FTimer->setSingleShot(true);
    connect(FTimer, &QTimer::timeout, this, [this] { Guarded([this] { TimedOut(); }); });
}

// ------------------------------------------------------------ sending side

TFileSender::TFileSender(TForm1& window) : TTransferSide(window), Fileclient(std::make_unique<TTCPClient>()) {
    Fileclient->OnConnect = Bound(this, &TFileSender::FileclientConnect);
    Fileclient->OnData = Bound(this, &TFileSender::FileclientData);
    Fileclient->OnError = Bound(this, &TFileSender::FileclientError);
    Fileclient->OnClose = Bound(this, &TFileSender::FileclientClose);
}

TFileSender::~TFileSender() = default;

void TFileSender::Offer(const std::string& To, const QString& Path) {
    if (FState != TState::Idle) return;  // one offer at a time
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) {
        FWindow.anzeigen(kCannotOpen.get() + QStringToAnsi(Path) + ": " + QStringToAnsi(file.errorString()));
        return;
    }
    const qint64 size = file.size();
    file.close();
    if (size > kMaxFileSize) {
        FWindow.anzeigen(kTooBig.get() + QStringToAnsi(Path));
        return;
    }
    FSendPath = Path;
    OfferedSize = size;
    FOfferTarget = To;
    FState = TState::Offered;
    FWindow.UpdateSendItem();
    FWindow.TCPClient1->SendString("cmd_sendfile|" + To + "|" + FWindow.Nick + "|" + std::to_string(size) + "|" +
                                   QStringToAnsi(QFileInfo(Path).fileName()));
}

void TFileSender::Cancel() {
    if (Transferring()) End(kSendCancelled.get());
}

void TFileSender::TimedOut() {
    if (Transferring()) End(kSendTimedOut.get());
}

void TFileSender::Refused(const std::string& Rest) {
    if (FState != TState::Offered) return;
    FState = TState::Idle;
    FWindow.HideProgressIfIdle();
    FWindow.UpdateSendItem();
    FWindow.anzeigen("0" + Rest + " " + kNoSend.get());
}

void TFileSender::Busy(const std::string& Rest) {
    if (FState != TState::Offered) return;
    FState = TState::Idle;
    FWindow.UpdateSendItem();
    FWindow.anzeigen("0" + Rest + " " + kBusySend.get());
}

void TFileSender::Accepted(const std::string& Rest) {
    // Only the answer to an offer of ours that still waits, and only once.
    if (FState != TState::Offered) return;
    if (!DottedIPv4(Rest)) {
        FState = TState::Idle;
        FWindow.UpdateSendItem();
        FWindow.anzeigen(kBadAddress.get() + Rest);
        return;
    }
    FState = TState::Connecting;
    FSendComplete = false;
    FTimer->start(FFileTimeout);
    FWindow.ProgressWindow()->show();
    Fileclient->Host = Rest;
    Fileclient->Port = FFilePort;
    Fileclient->Open();  // a failure ends the sending through FileclientError
}

void TFileSender::FileclientConnect(TSocketBase*, SOCKET) {
    if (FState != TState::Connecting) return;
    auto file = std::make_unique<QFile>(FSendPath);
    // Unbuffered: each packet is read from the file as it is now, so a file
    // that shrank is noticed instead of sent from a cache.
    if (!file->open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        End(kCannotOpen.get() + QStringToAnsi(FSendPath) + ": " + QStringToAnsi(file->errorString()));
        return;
    }
    SendFileHandle = std::move(file);
    PacketBuffer.assign(kPacket, '\0');
    SentTotal = 0;
    FState = TState::Sending;
    FTimer->start(FFileTimeout);
    Pack_senden();
}

void TFileSender::Pack_senden() {
    if (FState != TState::Sending || !SendFileHandle) return;
    // Never more than the offered size, and never filler in place of file
    // bytes: a file that shrank or failed to read ends the sending.
    const long long want = std::min<long long>(kPacket, OfferedSize - SentTotal);
    if (want > 0) {
        const qint64 got = SendFileHandle->read(PacketBuffer.data(), want);
        if (got != want) {
            End(kCannotRead.get() + QStringToAnsi(FSendPath));
            return;
        }
        SentTotal += got;
    }
    FWindow.ShowProgress(std::to_string(SentTotal), TransferPercent(SentTotal, OfferedSize));
    // The whole packet goes out, file bytes and filler; a failure ends the
    // sending through FileclientError, after which nothing here is touched.
    Fileclient->SendString(PacketBuffer);
}

void TFileSender::FileclientData(TSocketBase*, SOCKET) {
    if (FState != TState::Sending) {
        Fileclient->ReceiveString();
        return;
    }
    const std::string read = Fileclient->ReceiveString();
    if (FState != TState::Sending) return;  // the read failed and ended it
    if (read.empty()) {
        End(kSendBroken.get());
        return;
    }
    FTimer->start(FFileTimeout);
    // A receiver that answers every read may have its answers arrive
    // together: "ok", "okok" ... is one acknowledgement. An answer cut in
    // transit ("o", "en") waits for the rest of it.
    const std::string text = FAnswerTail + read;
    FAnswerTail.clear();
    size_t oks = 0;
    while (text.compare(oks * 2, 2, "ok") == 0) ++oks;
    const std::string rest = text.substr(oks * 2);
    if (rest.empty() || rest == "o" || rest == "e" || rest == "en" || rest == "end") {
        FAnswerTail = rest;
        if (oks > 0) Pack_senden();
        return;
    }
    FSendComplete = rest == "ende" && SentTotal == OfferedSize;
    End(FSendComplete ? std::string() : kSendBroken.get());
}

void TFileSender::FileclientClose(TSocketBase*, SOCKET) {
    if (FState == TState::Idle || FState == TState::Offered) return;
    End(kSendBroken.get());
}

void TFileSender::FileclientError(TSocketBase*, int, const std::string& Msg) {
    if (FState == TState::Idle || FState == TState::Offered) return;
    FWindow.anzeigen("0" + Msg);
    End(std::string());
}

void TFileSender::Withdraw(const std::string& Nick) {
    if (FState == TState::Offered && Nick == FOfferTarget) End(std::string());
}

void TFileSender::End(const std::string& Line) {
    if (FState == TState::Idle) return;
    // Idle first: whatever closing the connection reports comes back here
    // and finds nothing more to end.
    FState = TState::Idle;
    FTimer->stop();
    SendFileHandle.reset();
    PacketBuffer.clear();
    FAnswerTail.clear();
    Fileclient->Close();
    FWindow.UpdateSendItem();
    FWindow.HideProgressIfIdle();
    if (!Line.empty()) FWindow.anzeigen(Line);
}

// ------------------------------------------------------------ receiving side

TFileReceiver::TFileReceiver(TForm1& window) : TTransferSide(window), fileserver(std::make_unique<TTCPServer>()) {
    fileserver->OnAccept = Bound(this, &TFileReceiver::fileserverAccept);
    fileserver->OnData = Bound(this, &TFileReceiver::fileserverData);
    fileserver->OnClose = Bound(this, &TFileReceiver::fileserverClose);
    fileserver->OnError = Bound(this, &TFileReceiver::fileserverError);
}

void TFileReceiver::Cancel() {
    if (FReceiving) End(false, kReceiveCancelled.get());
}

void TFileReceiver::TimedOut() {
    if (FReceiving) End(false, kReceiveTimedOut.get());
}

void TFileReceiver::Decline(const std::string& Offerer) {
    FWindow.TCPClient1->SendString("req_nosend|" + Offerer + "|" + FWindow.Nick);
    ReceiveBusy = false;
    FWindow.UpdateSendItem();
}

void TFileReceiver::Offered(const std::string& Rest) {
    const size_t bar1 = Rest.find('|');
    const std::string offerer = Rest.substr(0, bar1);
    if (!FWindow.Filerequest || ReceiveBusy) {
        FWindow.TCPClient1->SendString("req_busysend|" + offerer + "|" + FWindow.Nick);
        return;
    }
    // Taken before the dialog opens: an offer that comes while it is open
    // is answered busy above.
    ReceiveBusy = true;
    FWindow.UpdateSendItem();
    std::string sizeText;
    std::string name;
    if (bar1 != std::string::npos) {
        const size_t bar2 = Rest.find('|', bar1 + 1);
        sizeText = Rest.substr(bar1 + 1, bar2 == std::string::npos ? std::string::npos : bar2 - bar1 - 1);
        if (bar2 != std::string::npos) name = Rest.substr(bar2 + 1);
    }
    const long long size = ParseOfferedSize(sizeText);
    if (size < 0) {
        FWindow.anzeigen(kBadSize.get() + offerer);
        Decline(offerer);
        return;
    }
    TForm7* dialog = FWindow.FileDialog();
    dialog->datei->setText(AnsiToQString(name));
    dialog->groesse->setText(AnsiToQString(sizeText));
    dialog->von->setText(AnsiToQString(offerer));
    dialog->speichernunter->setText(ProposedSavePath(QDir::currentPath(), name));
    if (dialog->exec() != TForm7::mrOk) {
        Decline(offerer);
        return;
    }
    const QString path = dialog->speichernunter->text();
    if (path.isEmpty()) {
        Decline(offerer);
        return;
    }
    // A name the folder cannot hold is refused now, not after the transfer.
    if (!TReceivedFile::NameFits(path)) {
        FWindow.anzeigen(kNameTooLong.get() + QStringToAnsi(path));
        Decline(offerer);
        return;
    }
    const QFileInfo target(path);
    if (target.exists() || target.isSymLink()) {
        if (target.isDir()) {
            FWindow.anzeigen(kNotAFile.get() + QStringToAnsi(path));
            Decline(offerer);
            return;
        }
        // An existing file stays as it is unless the user says otherwise. A
        // link there is replaced itself: what it points to is never written.
        if (!(FWindow.ConfirmReceiveReplace && FWindow.ConfirmReceiveReplace(path))) {
            Decline(offerer);
            return;
        }
    }
    // The data goes into a temporary file beside the target, which replaces
    // the target only when every byte has arrived.
    auto file = std::make_unique<TReceivedFile>(path);
    if (!file->open()) {
        FWindow.anzeigen(kCannotCreate.get() + QStringToAnsi(path) + ": " + QStringToAnsi(file->errorString()));
        Decline(offerer);
        return;
    }
    // Without the chat connection the acceptance cannot reach the offerer:
    // nothing is to listen for a sender who will never come.
    if (FWindow.TCPClient1->State != ssConnected) {
        FWindow.anzeigen(kNoChatConnection.get());
        ReceiveBusy = false;
        FWindow.UpdateSendItem();
        return;
    }
    fileserver->Port = FFilePort;
    fileserver->Listen();
    if (fileserver->State != ssListening) {
        FWindow.anzeigen(kCannotListen.get() + FFilePort + ".");
        fileserver->Close();
        file->cancelWriting();
        Decline(offerer);
        return;
    }
    ReceiveFile = std::move(file);
    SavePath = path;
    ExpectedSize = size;
    ReceivedCount = 0;
    FPacketFill = 0;
    FPacketData = 0;
    FDataSocket = INVALID_SOCKET;
    FDataTaken = false;
    FReceiving = true;
    // The address the server sees us at, so the offerer can reach us.
    std::string address = FWindow.TCPClient1->SocketLocalAddress();
    if (address.empty()) address = FWindow.TCPClient1->LocalAddress();
    const int errors = FWindow.ChatErrors();
    FWindow.TCPClient1->SendString("req_oksend|" + offerer + "|" + address);
    if (FWindow.ChatErrors() != errors || FWindow.TCPClient1->State != ssConnected) {
        // The acceptance did not go out: nobody will come.
        End(false, kNoChatConnection.get());
        return;
    }
    // The port stays open until the first connection or the time-out.
    FTimer->start(FFileTimeout);
    FWindow.ShowProgress(kWaitingLabel.get(), 0);
}

void TFileReceiver::fileserverAccept(TSocketBase*, SOCKET Socket) {
    if (!FReceiving || FDataTaken) {
        fileserver->Disconnect(Socket);
        return;
    }
    // Only the first connection is served; nobody else gets in after it.
    FDataTaken = true;
    FDataSocket = Socket;
    FTimer->start(FFileTimeout);
    fileserver->CloseSocket(fileserver->SocketHandle, fileserver->WindowHandle, true);
}

void TFileReceiver::fileserverData(TSocketBase*, SOCKET Socket) {
    if (!FReceiving || Socket != FDataSocket) return;
    char buffer[kPacket];
    // Up to the end of the current packet: one acknowledgement per whole
    // packet, however it was cut on its way.
    const int n = fileserver->ReceiveBuf(Socket, buffer, static_cast<int>(kPacket - FPacketFill));
    if (!FReceiving) return;  // the read failed and ended the receive
    if (n <= 0) {
        if (n == 0) {
            // The sender closed: complete only if every byte had come.
            FDataSocket = INVALID_SOCKET;
            End(ReceivedCount == ExpectedSize, std::string());
        }
        return;
    }
    FTimer->start(FFileTimeout);
    const long long data = std::min<long long>(n, ExpectedSize - ReceivedCount);
    if (data > 0) {
        if (ReceiveFile->write(buffer, data) != data) {
            End(false, "0" + std::string(kCannotWrite.get()) + QStringToAnsi(SavePath));
            return;
        }
        ReceivedCount += data;
        FPacketData += data;
    }
    FPacketFill += n;
    FWindow.ShowProgress(std::to_string(ReceivedCount) + kByteUnit.get(), TransferPercent(ReceivedCount, ExpectedSize));
    if (FPacketFill < kPacket) return;
    FPacketFill = 0;
    const long long packetData = FPacketData;
    FPacketData = 0;
    // Every packet with file bytes is acknowledged; once all have come,
    // the filler ends it. A last packet that ends in filler gets both
    // answers at once; one that the file fills to its end is followed by a
    // packet of filler only, and that one is answered "ende".
    if (ReceivedCount < ExpectedSize || packetData == kPacket) {
        fileserver->SendString(Socket, "ok");
        return;
    }
    End(true, std::string(), packetData > 0 ? "okende" : "ende");
}

void TFileReceiver::fileserverClose(TSocketBase*, SOCKET Socket) {
    if (!FReceiving || Socket != FDataSocket) return;
    // The component closes this connection itself after telling us; the
    // rest is ended once it has.
    FDataSocket = INVALID_SOCKET;
    QTimer::singleShot(0, this, [this] {
        if (FReceiving && FDataSocket == INVALID_SOCKET) End(ReceivedCount == ExpectedSize, std::string());
    });
}

void TFileReceiver::fileserverError(TSocketBase*, int Error, const std::string& Msg) {
    // A notification still under way for a connection or listener we have
    // already closed tells nothing about the receive.
    if (Error == WSAENOTSOCK) return;
    FWindow.anzeigen("0" + Msg);
    if (FReceiving) End(false, std::string());
}

void TFileReceiver::End(bool Complete, const std::string& Line, const char* Ack) {
    if (!FReceiving) return;
    FReceiving = false;
    FTimer->stop();
    std::string line = Line;
    if (Complete) {
        if (ReceiveFile->commit()) {
            if (FDataSocket != INVALID_SOCKET) fileserver->SendString(FDataSocket, Ack);
        } else {
            line = kSaveFailed.get() + QStringToAnsi(SavePath) + ": " + QStringToAnsi(ReceiveFile->errorString());
        }
    } else {
        ReceiveFile->cancelWriting();
        if (line.empty()) line = kReceiveBroken.get();
    }
    // Without a commit the temporary file goes with the object.
    ReceiveFile.reset();
    fileserver->Close();
    FDataSocket = INVALID_SOCKET;
    FDataTaken = false;
    ReceiveBusy = false;
    FWindow.UpdateSendItem();
    FWindow.HideProgressIfIdle();
    if (!line.empty()) FWindow.anzeigen(line);
}
