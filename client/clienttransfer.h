// The file transfer between two clients. The offer and its answer travel on
// the chat connection; the file goes over a data connection of its own,
// which the offering side opens to the receiving side and fills with
// 512-byte packets, each acknowledged. A sender and a receiver, each with
// its socket component, its time-out and its file; the chat window runs
// one of each and carries their messages on the chat connection.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include "client/WSockets.h"
#include "client/receivedfile.h"

class QFile;
class QTimer;
class TForm1;

// The file-transfer data port: $BRAMBIX_FILE_PORT when it is a port number,
// else 1974.
std::string FileTransferPort();
// How long a transfer may wait for its other end, in milliseconds: for the
// data connection to be made and for each answer or packet after that.
// $BRAMBIX_FILE_TIMEOUT_MS when it is a positive number, else 60 s.
int FileTransferTimeout();
// The path an offered file is proposed under: folder + "/" + the offered
// name's last component (cut at a backslash, "/" and ":"), without control
// characters; a neutral name where nothing usable is left.
QString ProposedSavePath(const QString& folder, const std::string& offeredName);
// An announced size: a decimal number from 0 to 2147483647, else -1.
long long ParseOfferedSize(const std::string& text);
// A dotted IPv4 address of four decimal parts 0..255.
bool DottedIPv4(const std::string& text);

// What both sides have: the chat window that runs them, the data port, and
// a time-out that ends the side when its other end stays silent.
class TTransferSide : public QObject {
protected:
    explicit TTransferSide(TForm1& window);
    // The other end was silent too long.
    virtual void TimedOut() = 0;

    TForm1& FWindow;
    const std::string FFilePort;
    const int FFileTimeout;
    QTimer* FTimer;  // one shot, restarted by each sign of life
};

// The offering side: one offer at a time, and the sending of its file once
// the receiver has accepted it.
class TFileSender : public TTransferSide {
public:
    enum class TState { Idle, Offered, Connecting, Sending };

    explicit TFileSender(TForm1& window);
    ~TFileSender() override;

    TState State() const { return FState; }
    // The data connection is being made or carries the file.
    bool Transferring() const { return FState == TState::Connecting || FState == TState::Sending; }
    // The nick the pending offer went to.
    const std::string& OfferTarget() const { return FOfferTarget; }

    // Offers the file at Path to the nick To, unless an offer of ours runs.
    // Path and size are fixed now: the offer announces this size, and the
    // sending sends exactly these bytes of this file.
    void Offer(const std::string& To, const QString& Path);
    // The three answers to the offer: the answering nick, or the
    // receiver's address.
    void Refused(const std::string& Rest);
    void Busy(const std::string& Rest);
    void Accepted(const std::string& Rest);
    // The server forgets an offer whose target left or either side changed
    // its nick (and a lost chat connection forgets it too): no answer will
    // come, so the offer to Nick ends here.
    void Withdraw(const std::string& Nick);
    // The user gave up on the sending.
    void Cancel();

    std::unique_ptr<TTCPClient> Fileclient;

private:
    // The data connection, and the next packet on it.
    void FileclientConnect(TSocketBase* Sender, win::SOCKET Socket);
    void FileclientData(TSocketBase* Sender, win::SOCKET Socket);
    void FileclientError(TSocketBase* Sender, int Error, const std::string& Msg);
    void FileclientClose(TSocketBase* Sender, win::SOCKET Socket);
    void Pack_senden();
    void TimedOut() override;
    // Line, when not empty, is shown once the sending has ended.
    void End(const std::string& Line);

    TState FState = TState::Idle;
    QString FSendPath;
    std::string FOfferTarget;
    long long OfferedSize = 0;
    long long SentTotal = 0;
    std::unique_ptr<QFile> SendFileHandle;
    std::string PacketBuffer;    // 512 bytes while sending, else empty
    bool FSendComplete = false;  // "ende" came after every byte was sent
    std::string FAnswerTail;     // the start of an answer cut in transit
};

// The receiving side: takes up an offer, asks the user, listens for the
// sender's data connection and writes what it carries.
class TFileReceiver : public TTransferSide {
public:
    explicit TFileReceiver(TForm1& window);
    // A receive still running leaves nothing behind: the temporary file
    // goes with ReceiveFile, and the socket component reports nothing as it
    // goes.
    ~TFileReceiver() override = default;

    // True from the moment an offer is taken up (before its dialog opens)
    // until the offer is declined or the receive ends.
    bool Busy() const { return ReceiveBusy; }
    // True while the receive is set up and runs (from the acceptance to its end).
    bool Receiving() const { return FReceiving; }

    // An offer to us: offerer|size|name.
    void Offered(const std::string& Rest);
    // The user gave up on the receive.
    void Cancel();

    std::unique_ptr<TTCPServer> fileserver;

private:
    // Answers the offer "req_nosend"; Send File is free again.
    void Decline(const std::string& Offerer);
    // The data connection.
    void fileserverAccept(TSocketBase* Sender, win::SOCKET Socket);
    void fileserverData(TSocketBase* Sender, win::SOCKET Socket);
    void fileserverClose(TSocketBase* Sender, win::SOCKET Socket);
    void fileserverError(TSocketBase* Sender, int Error, const std::string& Msg);
    void TimedOut() override;
    // Ack is what a complete receive answers before it closes.
    void End(bool Complete, const std::string& Line, const char* Ack = "ende");

    bool ReceiveBusy = false;
    bool FReceiving = false;
    long long ExpectedSize = 0;
    long long ReceivedCount = 0;
    long long FPacketFill = 0;  // bytes of the current 512-byte packet read so far
    long long FPacketData = 0;  // of those, bytes of the file
    QString SavePath;
    std::unique_ptr<TReceivedFile> ReceiveFile;
    win::SOCKET FDataSocket = win::INVALID_SOCKET;
    bool FDataTaken = false;  // the first connection came; no other is served
};
