#include "server/CSockets.h"

#include <cstring>
#include <utility>

#include "platform/sysutils.h"

using namespace win;

// ---------------------------------------------------------------- TClientList

namespace CSockets {

bool TClientList::Add(SOCKET Socket, const std::string& Nick, const std::string& Address) {
    try {
        auto entry = std::make_unique<Tchatsocket>();
        entry->Socket = Socket;
        entry->Nick = Nick;
        entry->Address = Address;
        FList.push_back(std::move(entry));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void TClientList::Remove(SOCKET Socket) {
    int i = IndexOfSocket(Socket);
    if (i >= 0) FList.erase(FList.begin() + i);
}

int TClientList::IndexOfSocket(SOCKET Socket) const {
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i]->Socket == Socket) return static_cast<int>(i);
    return -1;
}

int TClientList::IndexOfNick(const std::string& Nick) const {
    for (size_t i = 0; i < FList.size(); ++i)
        if (FList[i]->Nick == Nick) return static_cast<int>(i);
    return -1;
}

std::vector<SOCKET> TClientList::Sockets() const {
    std::vector<SOCKET> sockets;
    sockets.reserve(FList.size());
    for (const auto& entry : FList) sockets.push_back(entry->Socket);
    return sockets;
}

void TClientList::SetNick(SOCKET Socket, const std::string& Nick) {
    int i = IndexOfSocket(Socket);
    if (i >= 0) FList[static_cast<size_t>(i)]->Nick = Nick;
}

}  // namespace CSockets

// ------------------------------------------------------------- TCustom2Socket

std::string TCustom2Socket::SocketAddress(SOCKET Socket) {
    if (Socket == INVALID_SOCKET) return {};
    SOCKADDR_IN addr;
    int len = sizeof(addr);
    if (getpeername(Socket, reinterpret_cast<SOCKADDR*>(&addr), &len) != 0) return {};
    return inet_ntoa(addr.sin_addr);
}

// ------------------------------------------------------------------- THarbeck

THarbeck::THarbeck() {
    OpenWindow();
    // "Network is down" is reported, but the connection is gone all the same:
    // keeping its entry would leave a user that can never leave.
    FKeepOnNetworkDown = false;
    SetMaxBacklog(kMaxBacklog);
    FOnOverflow = [this](SOCKET s) {
        // Not now: the handler that sent is probably walking the list.
        if (FDropping.insert(s).second) PostMessage(WindowHandle, kDropMessage, static_cast<WPARAM>(s), 0);
    };
}

THarbeck::~THarbeck() {
    // A component that goes reports nothing: its owner is going too.
    OnError = nullptr;
    if (State != ssClosed) Close();
}

bool THarbeck::HandleMessage(TMessage& Message) {
    if (Message.Msg != kDropMessage) return false;
    SOCKET socket = static_cast<SOCKET>(Message.WParam);
    FDropping.erase(socket);
    // Its backlog is what we give up on: reset, don't linger.
    if (Clients->IndexOfSocket(socket) >= 0) Disconnect(socket, true);
    return true;
}

void THarbeck::DoAccept(SOCKET, int Error) {
    SOCKET s = AcceptListed(Error, [this](SOCKET k, const std::string& address) {
        return Clients->Add(k, kPlaceholderNick, address);
    });
    if (s != INVALID_SOCKET && OnAccept) OnAccept(this, s);
}

void THarbeck::Closed(SOCKET Socket) {
    Disconnect(Socket, true);  // the peer is gone: nobody will read it
}

void THarbeck::Disconnect(SOCKET Socket) { Disconnect(Socket, false); }

void THarbeck::Disconnect(SOCKET Socket, bool dropOutput) {
    int i = Clients->IndexOfSocket(Socket);
    if (i >= 0) {
        std::string nick = Clients->GetNick(i);
        if (OnLeft) OnLeft(this, Socket, nick);
        Clients->Remove(Socket);
    }
    CloseConnection(Socket, dropOutput);
}

void THarbeck::CloseConnection(SOCKET Socket, bool dropOutput) {
    SOCKET copy = Socket;
    CloseDelivering(copy, WindowHandle, dropOutput);
}

void THarbeck::Listen() {
    OpenListener(Port, WindowHandle);
    // Sends to hundreds of connections would keep the GUI thread in the
    // kernel; a server that starts at the descriptor limit finds out now and
    // sends on this thread instead.
    if (State == ssListening) win::StartSenderThreads();
}

void THarbeck::Close() {
    CloseListening(Clients->Sockets(), [this] { Clients->Clear(); });
}
