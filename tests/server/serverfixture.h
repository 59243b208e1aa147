// A status window listening on a free port, with settings in a temporary
// folder, for driving the server over real sockets.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/lang.h"
#include "server/main.h"
#include "tests/common/dialogs.h"
#include "tests/common/rawclient.h"
#include "tests/common/testing.h"

namespace testing_support {

// Records what the status window asks of the tray form and about box.
class RecordingShell : public TServerShell {
public:
    std::vector<std::string> toolTips;
    std::vector<bool> menuStates;
    int aboutShown = 0;
    std::function<void()> onAbout;
    void SetToolTip(const std::string& t) override { toolTips.push_back(t); }
    void SetMenuItemsEnabled(bool e) override { menuStates.push_back(e); }
    void ShowAboutBox() override {
        ++aboutShown;
        if (onAbout) onAbout();
    }
};

class ServerTest : public ::testing::Test {
protected:
    TempWinDir dir;
    RecordedDialogs dialogs;
    RecordingShell shell;
    std::unique_ptr<TForm1> form;
    int port = 0;

    // Starts the window with these extra settings lines (after the defaults
    // that switch the about box off and listen on a free port).
    void Start(const std::string& extraIni = "") {
        if (dir.read("Server.ini").empty())
            dir.write("Server.ini", "[About0]\r\nShow=0\r\n[Config0]\r\nPort=0\r\n" + extraIni);
        form = std::make_unique<TForm1>(&shell);
        form->Create();
        port = form->TcpServer1->BoundPort();
    }
    void SetUp() override {}
    void TearDown() override { form.reset(); }

    int Users() const { return std::stoi(form->users->Wert()); }
    std::string Nicks() const {
        std::string s;
        for (int i = 0; i < form->TcpServer1->Clients->Count(); ++i)
            s += (i ? "," : "") + form->TcpServer1->Clients->GetNick(i);
        return s;
    }
    bool WaitUsers(int n) {
        return PumpUntil([&] { return Users() == n; });
    }
    bool WaitConnections(int n) {
        return PumpUntil([&] { return form->TcpServer1->Clients->Count() == n; });
    }
};

// The texts the server puts on the wire, by build.
inline std::string Greeting(int count) {
    return win::kGerman ? "cmd_greet|Harbeck V1.7 - Es sind " + std::to_string(count) + " Benutzer anwesend."
                        : "cmd_greet|Harbeck V1.7 - There are " + std::to_string(count) + " users online.";
}
inline const char* LimitRefusal() {
    return win::kGerman ? "cmd_reject|Zu viele benutzer, kann Verbindung nicht herstellen!"
                        : "cmd_reject|There are too much users, can`t connect!";
}
inline const char* AddressRefusal() {
    return win::kGerman ? "cmd_reject|Deine IP ist nicht zugelassen!" : "cmd_reject|Your IP is not accepted!";
}
inline const char* VersionRefusal() {
    return win::kGerman ? "cmd_message|0system> Du brauchst mindestens Version 1.7! - Bye"
                        : "cmd_message|0system> You need at least Version 1.7! - Bye";
}

}  // namespace testing_support
