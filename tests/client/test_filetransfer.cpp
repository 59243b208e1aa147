// File transfer between two chat windows: the offer and its answers through
// the real server program, the data on a port of the test's choosing
// ($BRAMBIX_FILE_PORT). Where the exact bytes on the data connection matter
// (acknowledgements, cut packets, a sender or receiver that misbehaves), one
// side is the test itself, speaking the wire with the socket components.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QPointer>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "client/cilentfile.h"
#include "client/clientmain.h"
#include "client/clientprogress.h"
#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/lang.h"
#include "platform/sysutils.h"
#include "tests/common/scriptedserver.h"
#include "tests/common/serverprocess.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

using Strings = std::vector<std::string>;

// Chooses the expected wording by the language the tests are built for, so one test source checks
// both the English and the German client.
const char* T(const char* eng, const char* ger) { return win::kGerman ? ger : eng; }
// The server is started in the same language as the client, by the same flag that T uses.
std::string ServerProgram() { return win::kGerman ? "harbeck-ger" : "harbeck-eng"; }
// The whole line as Alice's list box holds it: for "bob" in English it is "0bob doesn`t want the
// file!". The leading 0 and the backtick are part of the text and must match exactly.
std::string NoSendLine(const std::string& n) {
    return "0" + n + " " + T("doesn`t want the file!", "nimmt File nicht an !");
}
std::string BusyLine(const std::string& n) {
    return "0" + n + " " + T("can`t receive a File now.", "kann zur Zeit keine Datei empfangen.");
}
std::string Text(const QString& s) { return win::QStringToAnsi(s); }
// The count is asked first because back() on an empty list is undefined; an empty box gives an
// empty string, which simply fails to match whatever a test expects.
std::string Last(const TForm1& f) { return f.Listbox1->Count() ? f.Listbox1->Lines().back() : std::string(); }
size_t LineCount(const TForm1& f) { return f.Listbox1->Lines().size(); }

// A fixed seed yields the same bytes on every run, so a failed comparison can be repeated. Each
// byte is the low eight bits of one generator output, so zeros and other unprintable values occur
// as well.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Truncates, so a test can also reuse a name with shorter content. The ASSERT macros return from
// this helper alone: the failure is recorded, but the calling test carries on.
void WriteFile(const QString& path, const std::string& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
}

// A file that cannot be opened reads as "<missing>", which keeps it apart from an empty file.
// Without that, the transfer of 0 bytes would pass even if nothing had been created.
std::string ReadFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    const QByteArray b = f.readAll();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

// Hidden and System entries are included so that a leftover temporary file shows up even under a
// dot name. QDir sorts by name by default, which lets the tests compare with a literal list.
QStringList Entries(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System); }

// Picks the first entry with this nick. When there is none it records a failure without ending the
// test, and the selection stays as it was.
void Select(TForm1& f, const std::string& nick) {
    for (int i = 0; i < f.Nicklist->count(); ++i)
        if (Text(f.Nicklist->item(i)->text()) == nick) {
            f.Nicklist->setCurrentRow(i);
            // In Qt the current row and the selected state are separate, so both are set.
            f.Nicklist->item(i)->setSelected(true);
            return;
        }
    ADD_FAILURE() << "no " << nick << " in the nick list";
}

bool HasNick(const TForm1& f, const std::string& nick) {
    for (int i = 0; i < f.Nicklist->count(); ++i)
        if (Text(f.Nicklist->item(i)->text()) == nick) return true;
    return false;
}

// Both halves are needed: a state that is back to Idle while the Send File action stays disabled
// would still leave the user unable to offer anything.
bool SenderIdle(const TForm1& f) { return f.SendState() == TForm1::TSendState::Idle && f.senden->isEnabled(); }
// Busy and receiving are separate states of the window; a receiver counts as idle when neither
// holds. An open dialog or a running transfer can thus not be mistaken for the end.
bool ReceiverIdle(const TForm1& f) { return !f.ReceiveBusy() && !f.Receiving(); }

// Acts on the receive-file dialog while its modal loop runs: step is called
// once each time it comes up. A dialog still up after 5 s is cancelled.
class DialogDriver {
public:
    using Step = std::function<void(TForm7&)>;
    // The timer also fires in the nested event loop of a modal dialog, where the test's own code
    // is blocked; that is how the step gets to run. The connection captures this, so the driver
    // must stay at its address for as long as the timer lives.
    DialogDriver(TForm7* dialog, Step step) : dialog_(dialog), step_(std::move(step)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(2);
    }
    // Counts changes from hidden to visible as the ticks see them. Tests compare it with 0 or 1 to
    // prove whether the user was asked at all.
    int shown = 0;
    bool timedOut = false;
    // What the dialog showed when it came up, copied before the step runs because a step such as
    // AcceptAs overwrites the proposed path.
    std::string datei, groesse, von, proposed;

private:
    void Tick() {
        // The client that owns the dialog may be gone (a test ends it early).
        if (!dialog_) {
            timer_.stop();
            return;
        }
        // Seeing the dialog hidden arms the driver again, so the next time it comes up counts as a
        // new showing.
        if (!dialog_->isVisible()) {
            visible_ = false;
            return;
        }
        if (!visible_) {
            // Set before the step is called: if the step lets events run, a further tick must not
            // take the same showing for a new one and call the step twice.
            visible_ = true;
            ++shown;
            clock_.start();
            datei = Text(dialog_->datei->text());
            groesse = Text(dialog_->groesse->text());
            von = Text(dialog_->von->text());
            proposed = Text(dialog_->speichernunter->text());
            if (step_) step_(*dialog_);
        }
        // Visibility is asked again because the step may have closed the dialog just now. Ending
        // it with mrCancel unwinds the modal loop, so a step that gives no answer makes the test
        // fail instead of hang.
        if (dialog_->isVisible() && clock_.elapsed() > 5000) {
            timedOut = true;
            dialog_->done(TForm7::mrCancel);
        }
    }
    // Becomes null when the dialog is deleted. The driver can outlive the client, for example when
    // a test destroys Bob in the middle of a transfer.
    QPointer<TForm7> dialog_;
    Step step_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool visible_ = false;
};

// While a modal dialog runs, the test's own waits cannot return: this
// checks until() on a timer inside the dialog's loop and runs then() once it
// holds (or after 3 s).
class WhenInsideDialog {
public:
    // On success until is called twice, once to leave the wait and once to fill held, so it must
    // be free of side effects.
    WhenInsideDialog(std::function<bool()> until, std::function<void()> then)
        : until_(std::move(until)), then_(std::move(then)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (!until_() && clock_.elapsed() < 3000) return;
            // Stopped before then() runs, which may close the dialog or let events run; a timer
            // still going could call then() a second time.
            timer_.stop();
            // Asked again so that held tells a condition that came true from a wait that ran out,
            // and asked before then(), which may change what until() looks at.
            held = until_();
            then_();
        });
        clock_.start();
        timer_.start(2);
    }
    bool held = false;

private:
    std::function<bool()> until_;
    std::function<void()> then_;
    QTimer timer_;
    QElapsedTimer clock_;
};

// Goes through the dialog's own edit field and button, so the client's handling of the answer runs
// just as for a user.
void AcceptAs(TForm7& d, const QString& path) {
    d.speichernunter->setText(path);
    d.Button1->click();
}

// The data connection's other end as the test speaks it.
struct RawPeer {
    TTCPClient client;
    // Collects everything the other end has sent. Tests compare the whole stream, such as
    // "okokende", and so do not depend on how the answers were split over reads.
    std::string received;
    bool connected = false;
    bool closed = false;
    int errors = 0;
    // The handlers are in place before Open, so no event can be missed. They capture this, so a
    // RawPeer must not be moved after construction. A port with no listener shows up in errors.
    explicit RawPeer(int port) {
        client.Host = "127.0.0.1";
        client.Port = std::to_string(port);
        client.OnConnect = [this](TSocketBase*, win::SOCKET) { connected = true; };
        client.OnData = [this](TSocketBase*, win::SOCKET) { received += client.ReceiveString(); };
        client.OnClose = [this](TSocketBase*, win::SOCKET) { closed = true; };
        client.OnError = [this](TSocketBase*, int, const std::string&) { ++errors; };
        client.Open();
    }
};

// Forwards a data connection in odd-sized pieces with short pauses, so that
// packets reach the receiver cut apart; the answers go back as they come.
struct SplittingRelay {
    TTCPServer front;
    TTCPClient back;
    win::SOCKET peer = win::INVALID_SOCKET;
    // Bytes waiting for the way to the receiver. They may arrive before that connection is up, and
    // Forward leaves them here until it is.
    std::deque<char> toBack;
    QTimer pump;
    size_t pieces = 0;
    unsigned step = 0;
    explicit SplittingRelay(int targetPort) {
        // Port 0 lets the system choose a free port, which Port() reports once Listen has run.
        front.Port = "0";
        back.Host = "127.0.0.1";
        back.Port = std::to_string(targetPort);
        front.OnAccept = [this](TSocketBase*, win::SOCKET s) {
            peer = s;
            // The second connection is opened only when the sender has come. The receiver does not
            // listen until its user has accepted, so dialling in the constructor would find
            // nobody.
            back.Open();
        };
        front.OnData = [this](TSocketBase*, win::SOCKET s) {
            char buf[4096];
            const int n = front.ReceiveBuf(s, buf, sizeof buf);
            for (int i = 0; i < n; ++i) toBack.push_back(buf[i]);
        };
        // The end of one connection is passed on to the other, here and in back.OnClose, so that
        // both chat windows learn of it as they would without the relay.
        front.OnClose = [this](TSocketBase*, win::SOCKET) { back.Close(); };
        back.OnData = [this](TSocketBase*, win::SOCKET) {
            const std::string t = back.ReceiveString();
            if (peer != win::INVALID_SOCKET) front.SendString(peer, t);
        };
        back.OnClose = [this](TSocketBase*, win::SOCKET) { front.Close(); };
        QObject::connect(&pump, &QTimer::timeout, [this] { Forward(); });
        pump.start(1);
        front.Listen();
    }
    int Port() { return front.BoundPort(); }
    // Sends at most one piece per tick of the 1 ms timer; the pauses make it likely that the
    // receiver reads the pieces one by one.
    void Forward() {
        if (back.State != ssConnected || toBack.empty()) return;
        static const size_t sizes[] = {1, 7, 100, 333, 511, 2, 513, 64};
        // The size is capped by what is queued. A 512-byte packet waiting whole at step 0 goes as
        // 1, 7, 100, 333 and then 71, since the entry 511 finds just 71 bytes left; the next
        // packet starts at entry 2 and goes as 2 and 510.
        const size_t n = std::min(toBack.size(), sizes[step++ % 8]);
        const std::string piece(toBack.begin(), toBack.begin() + static_cast<long>(n));
        toBack.erase(toBack.begin(), toBack.begin() + static_cast<long>(n));
        back.SendString(piece);
        ++pieces;
    }
};

class FileTransfer : public ::testing::Test {
protected:
    TempWinDir dir;
    // A folder apart from the one that holds client.ini, so that Entries lists nothing but the
    // files of the transfers.
    QTemporaryDir files;
    Strings savedArgs;
    int filePort = 0;

    // Command line and environment belong to the whole test process, so the arguments are saved
    // first and put back in TearDown. Derived fixtures call this before they create a client,
    // because the file port has to be set by then.
    void SetUp() override {
        // The loop includes the upper bound and begins at entry 0, so the complete list is there
        // to be restored.
        for (int i = 0; i <= win::ParamCount(); ++i) savedArgs.push_back(win::ParamStr(i));
        SetArgs({"wendlow"});
        SetFilePort(FreePort());
    }
    void TearDown() override {
        SetArgs(savedArgs);
        unsetenv("BRAMBIX_FILE_PORT");
    }
    // Taken by value because argv needs pointers to writable characters, which a const list could
    // not give.
    static void SetArgs(Strings args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        win::SetCommandLine(static_cast<int>(argv.size()), argv.data());
    }
    // The data port the chat windows made from now on use.
    void SetFilePort(int port) {
        filePort = port;
        setenv("BRAMBIX_FILE_PORT", std::to_string(port).c_str(), 1);
    }
    QString Path(const QString& name) const { return files.filePath(name); }

    // Writes client.ini anew for each client and then creates the window, so several clients in
    // one process can each start with their own nick and port. The text in extra is appended to
    // the [Config0] section and has to end its lines with CR LF itself.
    std::unique_ptr<TForm1> Client(int port, const std::string& nick, const std::string& extra = "") {
        dir.write("client.ini", "[About0]\r\nShow=0\r\n[Config0]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port) +
                                    "\r\nNick=" + nick + "\r\n" + extra);
        auto f = std::make_unique<TForm1>();
        f->Create();
        // No real question box in a test: a question nobody answers is a No.
        f->ConfirmReceiveReplace = [](const QString&) { return false; };
        return f;
    }
    // Logs in and waits for the own names list, so the next login's
    // messages do not arrive together with it.
    static bool Connect(TForm1& f, int expectedNicks) {
        f.Connect1->trigger();
        return PumpUntil([&] { return f.IsConnected && f.Nicklist->count() >= expectedNicks; });
    }
    // The file dialog is replaced by a function that hands back the path, so nothing waits for a
    // user. The target must already be in the sender's nick list, or Select records a failure.
    static void Offer(TForm1& from, const std::string& to, const QString& path) {
        from.OpenDialog1 = [path] { return path; };
        Select(from, to);
        from.senden->trigger();
    }
};

// Alice and Bob logged in at a real server; Bob takes file offers.
class Pair : public FileTransfer {
protected:
    ServerProcess server;
    std::unique_ptr<TForm1> a, b;
    // Alice logs in alone first and Bob second, so the counts 1 and 2 are certain. The last wait
    // is for Alice's list: she can select Bob for an offer only after the news of him has reached
    // her.
    void SetUp() override {
        FileTransfer::SetUp();
        ASSERT_TRUE(server.StartListening(ServerProgram(), FreePort())) << server.StdErr();
        a = Client(server.Port(), "alice");
        b = Client(server.Port(), "bob", "Filerequest=1\r\n");
        ASSERT_TRUE(Connect(*a, 1));
        ASSERT_TRUE(Connect(*b, 2));
        ASSERT_TRUE(PumpUntil([&] { return HasNick(*a, "bob"); }));
    }
    // The windows go before the base class restores the command line and the environment they were
    // running under.
    void TearDown() override {
        a.reset();
        b.reset();
        FileTransfer::TearDown();
    }
    // A third user logs in. Back once Alice and Bob have both taken in the
    // news of it, so that nothing sent to them next arrives in the same read
    // (a client takes two messages read together as one); null on failure.
    std::unique_ptr<TForm1> Join(const std::string& nick) {
        auto f = Client(server.Port(), nick);
        if (!Connect(*f, 3) || !PumpUntil([&] { return HasNick(*a, nick) && HasNick(*b, nick); })) return nullptr;
        return f;
    }
    // Asks about both roles of both windows, so a state left behind on the side that was not meant
    // to be involved is noticed too.
    bool BothIdle() { return SenderIdle(*a) && ReceiverIdle(*b) && SenderIdle(*b) && ReceiverIdle(*a); }
    // Sends source to Bob, who saves it as target; true when both are idle again.
    bool Transfer(const QString& source, const QString& target, DialogDriver** out = nullptr, int timeoutMs = 5000) {
        auto driver = std::make_unique<DialogDriver>(b->FileDialog(), [&](TForm7& d) { AcceptAs(d, target); });
        Offer(*a, "bob", source);
        // First waits until the dialog has come up and gone again, then for the data. The
        // timeoutMs value covers the second wait alone, so a large file can be given more time
        // without changing the wait for the answer.
        const bool started = PumpUntil([&] { return driver->shown == 1 && !b->FileDialog()->isVisible(); });
        const bool ended = started && PumpUntil([&] { return BothIdle(); }, timeoutMs);
        if (out) *out = driver.release();
        return ended;
    }
};

// ------------------------------------------------------------ whole transfers

TEST_F(Pair, FilesOfEverySizeArriveByteIdenticalWithTheirProgress) {
    // Chosen around the packet length of 512: nothing at all, one byte, one below, exact and one
    // above, a partly and an exactly filled second packet, and a long run. 1000000 bytes are 1953
    // full packets and 64 bytes more.
    const std::vector<size_t> sizes = {0, 1, 511, 512, 513, 1000, 1024, 1000000};
    for (size_t size : sizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        const QString source = Path("src-" + QString::number(size) + ".bin");
        const QString target = Path("got-" + QString::number(size) + ".bin");
        WriteFile(source, bytes);
        // A completed transfer is silent: neither list box may have gained a line at the end of
        // the round.
        const size_t aLines = LineCount(*a);
        const size_t bLines = LineCount(*b);
        DialogDriver* raw = nullptr;
        ASSERT_TRUE(Transfer(source, target, &raw));
        std::unique_ptr<DialogDriver> driver(raw);
        EXPECT_EQ(ReadFile(target), bytes);
        // What Bob was shown, and what the offer said.
        EXPECT_EQ(driver->datei, "src-" + std::to_string(size) + ".bin");
        EXPECT_EQ(driver->groesse, std::to_string(size));
        EXPECT_EQ(driver->von, "alice");
        EXPECT_EQ(driver->proposed, Text(QDir::currentPath()) + "/src-" + std::to_string(size) + ".bin");
        // The last progress of both sides, their windows gone again.
        EXPECT_EQ(Text(a->ProgressWindow()->byte->text()), std::to_string(size));
        EXPECT_EQ(Text(b->ProgressWindow()->byte->text()), std::to_string(size) + " byte");
        EXPECT_EQ(a->ProgressWindow()->bar->value(), 100);
        EXPECT_FALSE(a->ProgressWindow()->isVisible());
        EXPECT_FALSE(b->ProgressWindow()->isVisible());
        EXPECT_EQ(LineCount(*a), aLines) << Last(*a);
        EXPECT_EQ(LineCount(*b), bLines) << Last(*b);
    }
    // Nothing but the sources and what arrived: no temporary file is left.
    EXPECT_EQ(Entries(files.path()).size(), 2 * sizes.size()) << Entries(files.path()).join(", ").toStdString();
}

TEST_F(Pair, PacketsCutApartOnTheWayStillArriveWhole) {
    // Bob listens on the port of now; Alice is sent through the relay.
    const int bobPort = filePort;
    SplittingRelay relay(bobPort);
    SetFilePort(relay.Port());
    // Logged in as carol because the fixture's own window already uses the name alice. That window
    // was created before the port changed, so an offer from it would go past the relay.
    auto alice2 = Join("carol");
    ASSERT_TRUE(alice2);
    // 20077 bytes are 39 full packets of 512 and one with 109 bytes, so the cuts also fall on a
    // last packet that is partly filler.
    const std::string bytes = RandomBytes(20000 + 77, 9);
    WriteFile(Path("cut.bin"), bytes);
    DialogDriver driver(b->FileDialog(), [&](TForm7& d) { AcceptAs(d, Path("cut-copy.bin")); });
    Offer(*alice2, "bob", Path("cut.bin"));
    ASSERT_TRUE(PumpUntil([&] { return driver.shown == 1 && !b->FileDialog()->isVisible(); }));
    // The longer limit allows for the relay, which passes on one piece per timer tick while the
    // sender waits for an answer to each packet.
    ASSERT_TRUE(PumpUntil([&] { return SenderIdle(*alice2) && ReceiverIdle(*b); }, 20000));
    EXPECT_TRUE(ReadFile(Path("cut-copy.bin")) == bytes);
    // 20077 / 512 is 39 in whole numbers, so more than 78 pieces are required. This proves that
    // the relay did cut the data and that the test was not passed with whole packets.
    EXPECT_GT(relay.pieces, 2 * (bytes.size() / 512)) << "the packets really were cut";
    EXPECT_EQ(Last(*alice2).find(T("broken off", "abgebrochen")), std::string::npos) << Last(*alice2);
}

// ------------------------------------------------------------ refusals

TEST_F(Pair, RefusalsLeaveBothIdleAndNothingWritten) {
    WriteFile(Path("offer.txt"), "new content");
    WriteFile(Path("existing.txt"), "old content");
    // One way to say no. A null answer means that no dialog is expected; line is what Alice must
    // be told and dialogs how often Bob may be asked.
    struct Case {
        const char* name;
        bool filerequest;
        std::function<void(TForm7&)> answer;
        bool confirmReplace;
        std::string line;
        int dialogs;
    };
    const std::vector<Case> cases = {
        {"Cancel", true, [](TForm7& d) { d.Button2->click(); }, false, NoSendLine("bob"), 1},
        {"close box", true, [](TForm7& d) { d.reject(); }, false, NoSendLine("bob"), 1},
        {"file requests off", false, nullptr, false, BusyLine("bob"), 0},
        {"existing target, not replaced", true, [this](TForm7& d) { AcceptAs(d, Path("existing.txt")); }, false,
         NoSendLine("bob"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b->Filerequest = c.filerequest;
        bool asked = false;
        b->ConfirmReceiveReplace = [&](const QString&) {
            asked = true;
            return c.confirmReplace;
        };
        DialogDriver driver(b->FileDialog(), c.answer);
        const size_t lines = LineCount(*a);
        Offer(*a, "bob", Path("offer.txt"));
        // Checked right after the trigger, before any event is handled: the action has to be
        // disabled within the call itself, or a quick second click could send another offer.
        EXPECT_FALSE(a->senden->isEnabled()) << "no second offer while one is out";
        // The wait is for one new line, and the idle check follows without further pumping, so
        // both windows have to be back to normal by the time Alice reads the refusal.
        ASSERT_TRUE(PumpUntil([&] { return LineCount(*a) > lines; }));
        EXPECT_EQ(Last(*a), c.line);
        EXPECT_TRUE(BothIdle());
        EXPECT_EQ(driver.shown, c.dialogs);
        // Checked in every round, not just where the existing file was chosen, so a refusal of any
        // kind that touched it would be found.
        EXPECT_EQ(ReadFile(Path("existing.txt")), "old content");
        EXPECT_EQ(Entries(files.path()), QStringList({"existing.txt", "offer.txt"}));
        EXPECT_FALSE(a->ProgressWindow()->isVisible());
        EXPECT_FALSE(b->ProgressWindow()->isVisible());
    }
}

TEST_F(Pair, AnExistingTargetIsReplacedOnlyWhenTheUserSaysSo) {
    WriteFile(Path("offer.txt"), "new content");
    WriteFile(Path("existing.txt"), "old content");
    QString asked;
    // Keeps the path of the question, which proves that the user was asked, and about the very
    // file that was chosen.
    b->ConfirmReceiveReplace = [&](const QString& p) {
        asked = p;
        return true;
    };
    ASSERT_TRUE(Transfer(Path("offer.txt"), Path("existing.txt")));
    EXPECT_EQ(asked, Path("existing.txt"));
    EXPECT_EQ(ReadFile(Path("existing.txt")), "new content");
}

TEST_F(Pair, ASecondOfferWhileOneIsBeingDecidedIsAnsweredBusy) {
    auto carol = Join("carol");
    ASSERT_TRUE(carol);
    WriteFile(Path("one.txt"), "one");
    // While Bob's dialog for Alice's offer is open, Carol offers too.
    std::unique_ptr<WhenInsideDialog> wait;
    bool dialogStillUp = false;
    // This step runs inside Bob's modal loop, so it cannot wait here for Carol's answer. It sends
    // the offer and leaves the waiting to WhenInsideDialog, which refuses Alice's offer once Carol
    // has been told busy.
    DialogDriver driver(b->FileDialog(), [&](TForm7& d) {
        Offer(*carol, "bob", Path("one.txt"));
        wait = std::make_unique<WhenInsideDialog>([&] { return Last(*carol) == BusyLine("bob"); },
                                                  [&] {
                                                      // Read before the click, which closes the dialog: it
                                                      // shows that Carol got her answer while Bob was
                                                      // still deciding.
                                                      dialogStillUp = d.isVisible();
                                                      d.Button2->click();
                                                  });
    });
    Offer(*a, "bob", Path("one.txt"));
    ASSERT_TRUE(PumpUntil([&] { return Last(*a) == NoSendLine("bob"); }));
    ASSERT_TRUE(wait);
    EXPECT_TRUE(wait->held) << Last(*carol);
    EXPECT_TRUE(dialogStillUp);
    EXPECT_TRUE(SenderIdle(*carol));
    EXPECT_EQ(driver.shown, 1);
    EXPECT_TRUE(BothIdle());
}

TEST_F(Pair, ASecondOfferDuringAReceiveIsAnsweredBusy) {
    auto carol = Join("carol");
    ASSERT_TRUE(carol);
    // 2000000 bytes take 3907 packets, each waiting for its answer, so the receive is still
    // running when Carol's offer arrives.
    const std::string bytes = RandomBytes(2000000, 8);
    WriteFile(Path("long.bin"), bytes);
    WriteFile(Path("one.txt"), "one");
    DialogDriver driver(b->FileDialog(), [&](TForm7& d) { AcceptAs(d, Path("long-copy.bin")); });
    Offer(*a, "bob", Path("long.bin"));
    ASSERT_TRUE(PumpUntil([&] { return b->Receiving(); }));
    Offer(*carol, "bob", Path("one.txt"));
    ASSERT_TRUE(PumpUntil([&] { return Last(*carol) == BusyLine("bob"); }));
    EXPECT_TRUE(SenderIdle(*carol));
    ASSERT_TRUE(PumpUntil([&] { return BothIdle(); }, 20000));
    // Carol's offer was turned down without a dialog; the one showing is Alice's.
    EXPECT_EQ(driver.shown, 1);
    EXPECT_TRUE(ReadFile(Path("long-copy.bin")) == bytes);
}

TEST_F(Pair, AnAcceptanceFromAnyoneButTheTargetIsNotActedOn) {
    auto mallory = Join("mallory");
    ASSERT_TRUE(mallory);
    WriteFile(Path("secret.txt"), "secret");
    // A listener on the data port, to see whether Alice calls anybody.
    TTCPServer trap;
    // Bob has not accepted anything yet, so the data port is free for the trap. If Alice acted on
    // the false acceptance, she would connect here.
    trap.Port = std::to_string(filePort);
    bool called = false;
    trap.OnAccept = [&](TSocketBase*, win::SOCKET) { called = true; };
    trap.Listen();
    ASSERT_EQ(trap.State, ssListening);
    std::unique_ptr<WhenInsideDialog> wait;
    // Starts as Idle, while the first check expects Offered, so a step that did not run cannot
    // pass.
    TForm1::TSendState stateThen = TForm1::TSendState::Idle;
    {
        // The inner block ends this driver before the second one is made for the same dialog. With
        // both alive, both would act on the next showing.
        DialogDriver driver(b->FileDialog(), [&](TForm7& d) {
            // Sent over the third user's own login through the real server, so the test covers
            // what server and client together make of an acceptance from the wrong user.
            mallory->TCPClient1->SendString("req_oksend|alice|127.0.0.1");
            auto since = std::make_shared<QElapsedTimer>();
            since->start();
            // That nothing happens can only be shown by waiting: 200 ms, or less if the trap is
            // called. The clock is shared because the step that created it has returned by the
            // time it is read.
            wait = std::make_unique<WhenInsideDialog>([&, since] { return called || since->elapsed() >= 200; },
                                                      [&] {
                                                          // Read before Bob refuses, since his refusal ends
                                                          // the offer and sets the state to Idle anyway.
                                                          stateThen = a->SendState();
                                                          d.Button2->click();
                                                      });
        });
        Offer(*a, "bob", Path("secret.txt"));
        ASSERT_TRUE(PumpUntil([&] { return Last(*a) == NoSendLine("bob"); }));
        EXPECT_EQ(stateThen, TForm1::TSendState::Offered);
        EXPECT_FALSE(called);
        EXPECT_TRUE(BothIdle());
    }
    // Alice's own guard: acceptances that come when nothing is offered are
    // not acted on; one with no usable address ends the offer unanswered.
    a->FileAccepted("127.0.0.1");
    EXPECT_EQ(a->SendState(), TForm1::TSendState::Idle);
    DialogDriver second(b->FileDialog(), [&](TForm7&) {
        // The condition holds at once, so the body runs on the first tick within the dialog's
        // loop, while Alice's offer is out.
        wait = std::make_unique<WhenInsideDialog>([] { return true; },
                                                  [&] {
                                                      // The unusable address ends the offer, and the state
                                                      // is noted straight away. The well-formed acceptance
                                                      // that follows then meets an idle sender and must
                                                      // not start a connection.
                                                      a->FileAccepted("127.0.0.1; rm");
                                                      stateThen = a->SendState();
                                                      a->FileAccepted("127.0.0.1");
                                                      b->FileDialog()->Button2->click();
                                                  });
    });
    Offer(*a, "bob", Path("secret.txt"));
    ASSERT_TRUE(PumpUntil([&] { return second.shown == 1 && !b->FileDialog()->isVisible(); }));
    // Gives a wrongly started connection time to reach the trap before it is checked.
    PumpFor(50);
    EXPECT_EQ(stateThen, TForm1::TSendState::Idle);
    EXPECT_FALSE(called);
    EXPECT_TRUE(BothIdle());
}

// Starts a long transfer from Alice to Bob and returns once data flows.
class EarlyClose : public Pair {
protected:
    void StartLong() {
        WriteFile(Path("long.bin"), RandomBytes(3000000, 3));
        driver =
            std::make_unique<DialogDriver>(b->FileDialog(), [this](TForm7& d) { AcceptAs(d, Path("long-copy.bin")); });
        Offer(*a, "bob", Path("long.bin"));
        // Waits for both sides to be in the transfer and then for the first counted bytes; "0
        // Bytes" is what the receiver's label says before any arrive. The tests can then interrupt
        // a transfer that has really begun.
        ASSERT_TRUE(PumpUntil([&] { return b->Receiving() && a->SendState() == TForm1::TSendState::Sending; }));
        ASSERT_TRUE(PumpUntil([&] { return Text(b->ProgressWindow()->byte->text()) != "0 Bytes"; }));
    }
    std::unique_ptr<DialogDriver> driver;
};

TEST_F(EarlyClose, TheSendersFileShrinking) {
    StartLong();
    // 1000 bytes remain of the 3000000 announced, so the sender runs out of file. Neither a
    // shortened copy nor filler in place of the missing bytes may be saved.
    ASSERT_TRUE(QFile::resize(Path("long.bin"), 1000));
    ASSERT_TRUE(PumpUntil([&] { return BothIdle(); })) << Last(*a) << " / " << Last(*b);
    EXPECT_EQ(Entries(files.path()), QStringList({"long.bin"}));
    EXPECT_FALSE(a->ProgressWindow()->isVisible());
    EXPECT_FALSE(b->ProgressWindow()->isVisible());
    EXPECT_NE(Last(*b).find(T("nothing was saved", "nichts wurde gespeichert")), std::string::npos) << Last(*b);
    // And the next transfer runs as if nothing had happened.
    driver.reset();
    const std::string bytes = RandomBytes(100000, 4);
    WriteFile(Path("long.bin"), bytes);
    ASSERT_TRUE(Transfer(Path("long.bin"), Path("long-copy.bin"), nullptr, 20000))
        << Last(*a) << " / " << Last(*b) << " " << static_cast<int>(a->SendState()) << b->Receiving()
        << b->ReceiveBusy();
    EXPECT_TRUE(ReadFile(Path("long-copy.bin")) == bytes);
}

TEST_F(EarlyClose, TheSenderQuitting) {
    StartLong();
    // Destroys Alice's window in mid-transfer. Bob sees no more than the end of the connection and
    // has to tidy up by himself.
    a.reset();
    ASSERT_TRUE(PumpUntil([&] { return ReceiverIdle(*b) && b->senden->isEnabled(); })) << Last(*b);
    EXPECT_EQ(Entries(files.path()), QStringList({"long.bin"}));
    EXPECT_FALSE(b->ProgressWindow()->isVisible());
}

TEST_F(EarlyClose, TheReceiverQuitting) {
    StartLong();
    // Bob's window is destroyed while his partly received file is open. The list of files checks
    // that the temporary file goes with him.
    b.reset();
    ASSERT_TRUE(PumpUntil([&] { return SenderIdle(*a) && ReceiverIdle(*a); })) << Last(*a);
    EXPECT_EQ(Entries(files.path()), QStringList({"long.bin"}));
    EXPECT_FALSE(a->ProgressWindow()->isVisible());
}

// ------------------------------------------------------------ the receiver's side on the wire

class Receiver : public FileTransfer {
protected:
    // Plays the chat server: the test sends what a server would pass on and reads what the client
    // answers, so no second chat window is needed.
    ScriptedServer chat;
    std::unique_ptr<TForm1> b;
    void SetUp() override {
        FileTransfer::SetUp();
        b = Client(chat.Port(), "bob", "Filerequest=1\r\n");
        b->Connect1->trigger();
        ASSERT_TRUE(chat.WaitReceived("rep_identify|7|bob"));
        // Dropped so that later searches of the received text see answers to the test's own
        // messages and nothing of the login.
        chat.received.clear();
    }
    void TearDown() override {
        b.reset();
        FileTransfer::TearDown();
    }
    // Offers a file to Bob, who saves it as target; true once he said yes.
    bool Accepted(const std::string& size, const QString& target) {
        driver = std::make_unique<DialogDriver>(b->FileDialog(), [target](TForm7& d) { AcceptAs(d, target); });
        chat.Send("cmd_sendfile|alice|" + size + "|C:\\docs\\report.doc");
        return chat.WaitReceived("req_oksend|alice|127.0.0.1");
    }
    std::unique_ptr<DialogDriver> driver;
};

TEST_F(Receiver, AcksEachWholePacketHoweverItIsCut) {
    const std::string bytes = RandomBytes(1300, 1);
    ASSERT_TRUE(Accepted("1300", Path("r.doc")));
    // The dialog shows the offered name with its full path, while the proposed target keeps just
    // the last component, placed in the current folder.
    EXPECT_EQ(driver->proposed, Text(QDir::currentPath()) + "/report.doc");
    EXPECT_EQ(driver->datei, "C:\\docs\\report.doc");
    // Peer text is never taken as markup.
    for (QLabel* l : {b->FileDialog()->datei, b->FileDialog()->von, b->FileDialog()->groesse})
        EXPECT_EQ(l->textFormat(), Qt::PlainText);
    // This is the state after accepting and before anybody has connected: progress is already on
    // show and sending is blocked.
    EXPECT_EQ(Text(b->ProgressWindow()->byte->text()), "0 Bytes");
    EXPECT_TRUE(b->ProgressWindow()->isVisible());
    EXPECT_FALSE(b->senden->isEnabled());
    RawPeer peer(filePort);
    ASSERT_TRUE(PumpUntil([&] { return peer.connected; }));
    // Packet 1 in three pieces: one "ok", at its end only.
    std::string packet1 = bytes.substr(0, 512);
    // Each piece is counted before the next is sent, so they stay apart.
    peer.client.SendString(packet1.substr(0, 100));
    ASSERT_TRUE(PumpUntil([&] { return Text(b->ProgressWindow()->byte->text()) == "100 byte"; }));
    peer.client.SendString(packet1.substr(100, 300));
    ASSERT_TRUE(PumpUntil([&] { return Text(b->ProgressWindow()->byte->text()) == "400 byte"; }));
    // 400 of 512 bytes have been counted by now, so an answer given per read instead of per packet
    // would have shown up.
    EXPECT_EQ(peer.received, "");
    peer.client.SendString(packet1.substr(400));
    ASSERT_TRUE(PumpUntil([&] { return peer.received == "ok"; }));
    peer.client.SendString(bytes.substr(512, 512));
    ASSERT_TRUE(PumpUntil([&] { return peer.received == "okok"; }));
    // The last packet: 276 file bytes and filler, acknowledged and ended.
    peer.client.SendString(bytes.substr(1024) + std::string(512 - 276, 'F'));
    ASSERT_TRUE(PumpUntil([&] { return peer.received == "okokokende"; }));
    ASSERT_TRUE(PumpUntil([&] { return ReceiverIdle(*b); }));
    EXPECT_TRUE(ReadFile(Path("r.doc")) == bytes);
    EXPECT_EQ(Text(b->ProgressWindow()->byte->text()), "1300 byte");
    EXPECT_TRUE(b->senden->isEnabled());
}

TEST_F(Receiver, OnlyTheFirstDataConnectionIsServed) {
    ASSERT_TRUE(Accepted("5", Path("first.txt")));
    RawPeer first(filePort);
    ASSERT_TRUE(PumpUntil([&] { return first.connected; }));
    RawPeer second(filePort);
    // Refused (nobody listens any more) or closed at once.
    ASSERT_TRUE(PumpUntil([&] { return second.errors > 0 || second.closed; }));
    EXPECT_TRUE(b->Receiving());
    // Five file bytes and 507 zeros make one packet of 512. The first connection must still work
    // after the second was turned away, and just the five bytes belong to the file.
    first.client.SendString("hello" + std::string(507, '\0'));
    ASSERT_TRUE(PumpUntil([&] { return first.received == "okende"; }));
    EXPECT_EQ(ReadFile(Path("first.txt")), "hello");
    EXPECT_TRUE(ReceiverIdle(*b));
}

TEST_F(Receiver, AnIncompleteTransferKeepsTheOldFileAndLeavesNoTemporary) {
    WriteFile(Path("keep.txt"), "the old one");
    b->ConfirmReceiveReplace = [](const QString&) { return true; };
    ASSERT_TRUE(Accepted("2000", Path("keep.txt")));
    {
        RawPeer peer(filePort);
        ASSERT_TRUE(PumpUntil([&] { return peer.connected; }));
        peer.client.SendString(std::string(512, 'x'));
        ASSERT_TRUE(PumpUntil([&] { return peer.received == "ok"; }));
        peer.client.SendString(std::string(100, 'y'));
        // Waits until the partial packet has been counted, so that the sender disappears with 612
        // of 2000 bytes delivered and not before they were read.
        ASSERT_TRUE(PumpUntil([&] { return Text(b->ProgressWindow()->byte->text()) == "612 byte"; }));
    }  // the sender goes away mid-packet
    ASSERT_TRUE(PumpUntil([&] { return ReceiverIdle(*b); }));
    // The user had already agreed to the replacement, yet the old content has to survive until a
    // complete file can take its place.
    EXPECT_EQ(ReadFile(Path("keep.txt")), "the old one");
    EXPECT_EQ(Entries(files.path()), QStringList({"keep.txt"}));
    EXPECT_NE(Last(*b).find(T("nothing was saved", "nichts wurde gespeichert")), std::string::npos) << Last(*b);
    EXPECT_FALSE(b->ProgressWindow()->isVisible());
    EXPECT_TRUE(b->senden->isEnabled());
}

TEST_F(Receiver, OffersWithoutAValidSizeAreDeclinedWithoutADialog) {
    // Would accept if a dialog came up, so a size that slipped through would lead to a real
    // acceptance and not pass as a refusal by the user.
    DialogDriver driver(b->FileDialog(), [](TForm7& d) { d.Button1->click(); });
    // Negative, one above the largest signed 32-bit value 2147483647, far too large, trailing
    // letters, empty, leading space and hexadecimal: just plain decimal digits within range count
    // as a size.
    for (const std::string size : {"-1", "2147483648", "99999999999", "12x", "", " 5", "0x10"}) {
        SCOPED_TRACE("size \"" + size + "\"");
        chat.received.clear();
        chat.Send("cmd_sendfile|alice|" + size + "|a.txt");
        ASSERT_TRUE(chat.WaitReceived("req_nosend|alice|bob"));
        EXPECT_TRUE(ReceiverIdle(*b));
    }
    EXPECT_EQ(driver.shown, 0);
    EXPECT_TRUE(Entries(files.path()).isEmpty());
}

TEST_F(Receiver, ADataPortInUseIsShownAndDeclined) {
    ScriptedServer squatter;  // holds the data port
    // A ScriptedServer already listens when it is created, so it is closed and opened again on the
    // data port. Bob's own attempt to listen there then fails.
    squatter.server.Close();
    squatter.server.Port = std::to_string(filePort);
    squatter.server.Listen();
    ASSERT_EQ(squatter.server.State, ssListening);
    DialogDriver driver(b->FileDialog(), [this](TForm7& d) { AcceptAs(d, Path("x.txt")); });
    chat.Send("cmd_sendfile|alice|10|x.txt");
    ASSERT_TRUE(chat.WaitReceived("req_nosend|alice|bob"));
    EXPECT_EQ(chat.received.find("req_oksend"), std::string::npos);
    EXPECT_TRUE(ReceiverIdle(*b));
    EXPECT_TRUE(Entries(files.path()).isEmpty());
    // The user is told which port could not be opened.
    EXPECT_NE(Last(*b).find(std::to_string(filePort)), std::string::npos) << Last(*b);
}

TEST_F(Receiver, ATargetThatCannotBeCreatedIsShownAndDeclined) {
    const QString target = Path("no-such-folder/x.txt");
    DialogDriver driver(b->FileDialog(), [target](TForm7& d) { AcceptAs(d, target); });
    chat.Send("cmd_sendfile|alice|10|x.txt");
    ASSERT_TRUE(chat.WaitReceived("req_nosend|alice|bob"));
    // The order matters: the target is tried before the answer goes out, so the sender must not
    // have been told yes first.
    EXPECT_EQ(chat.received.find("req_oksend"), std::string::npos);
    EXPECT_TRUE(ReceiverIdle(*b));
    EXPECT_NE(Last(*b).find(Text(target)), std::string::npos) << Last(*b);
    // Nobody listens on the data port.
    RawPeer peer(filePort);
    ASSERT_TRUE(PumpUntil([&] { return peer.errors > 0 || peer.closed; }));
    EXPECT_FALSE(peer.connected);
}

TEST_F(Receiver, EveryPacketWithFileBytesIsAcknowledgedAndTheFillerEndsIt) {
    struct Case {
        int size;
        std::vector<std::string> answers;  // after each packet sent
    };
    // An empty file takes one packet of pure filler, answered by "ende" alone. 1000 bytes leave
    // 488 and 24 of filler in the second packet, which earns both answers. 1024 bytes fill two
    // packets exactly, so a third with nothing but filler has to end the transfer.
    const std::vector<Case> cases = {
        {0, {"ende"}},
        {1000, {"ok", "okende"}},
        {1024, {"ok", "ok", "ende"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size));
        const QString target = Path("acks-" + QString::number(c.size));
        const std::string bytes = RandomBytes(static_cast<size_t>(c.size), 3);
        ASSERT_TRUE(Accepted(std::to_string(c.size), target));
        RawPeer peer(filePort);
        ASSERT_TRUE(PumpUntil([&] { return peer.connected; }));
        std::string expected;
        for (size_t i = 0; i < c.answers.size(); ++i) {
            // substr throws when its start lies past the end; the capped start gives an empty
            // string there, which the next line turns into a packet of filler.
            std::string packet = bytes.substr(std::min(bytes.size(), i * 512), 512);
            packet.resize(512, 'F');
            peer.client.SendString(packet);
            expected += c.answers[i];
            ASSERT_TRUE(PumpUntil([&] { return peer.received == expected; })) << peer.received;
        }
        ASSERT_TRUE(PumpUntil([&] { return ReceiverIdle(*b); }));
        EXPECT_TRUE(ReadFile(target) == bytes);
        chat.received.clear();
    }
}

TEST_F(Receiver, ALinkAtTheChosenNameIsReplacedItselfNeverFollowed) {
    ASSERT_TRUE(QDir(files.path()).mkdir("in"));
    WriteFile(Path("kept.txt"), "kept");
    // A link's target is read from the folder the link is in, so "../outside.txt" means a file
    // beside "in" which does not exist. Writing through this link would create it.
    ASSERT_TRUE(QFile::link("../outside.txt", Path("in/dangling.txt")));
    ASSERT_TRUE(QFile::link("../kept.txt", Path("in/existing.txt")));
    b->ConfirmReceiveReplace = [](const QString&) { return true; };
    for (const char* name : {"in/dangling.txt", "in/existing.txt"}) {
        SCOPED_TRACE(name);
        chat.received.clear();
        ASSERT_TRUE(Accepted("5", Path(name)));
        RawPeer peer(filePort);
        ASSERT_TRUE(PumpUntil([&] { return peer.connected; }));
        peer.client.SendString("fresh" + std::string(507, '\0'));
        ASSERT_TRUE(PumpUntil([&] { return ReceiverIdle(*b); }));
        EXPECT_FALSE(QFileInfo(Path(name)).isSymLink());
        EXPECT_EQ(ReadFile(Path(name)), "fresh");
    }
    // The two marks of a followed link: outside.txt created through the dangling one, or kept.txt
    // overwritten through the other.
    EXPECT_FALSE(QFileInfo::exists(Path("outside.txt")));
    EXPECT_EQ(ReadFile(Path("kept.txt")), "kept");
    EXPECT_EQ(Entries(Path("in")), QStringList({"dangling.txt", "existing.txt"})) << "no temporary file left";
}

TEST_F(Receiver, ANameTheFolderCannotHoldIsRefusedBeforeTheTransfer) {
    // Common file systems allow 255 bytes for one name, so 300 cannot be created even though the
    // folder itself is fine.
    const std::string name(300, 'n');
    DialogDriver driver(b->FileDialog(), [](TForm7& d) { d.Button1->click(); });  // as proposed
    chat.Send("cmd_sendfile|alice|10|" + name);
    ASSERT_TRUE(chat.WaitReceived("req_nosend|alice|bob"));
    EXPECT_EQ(chat.received.find("req_oksend"), std::string::npos);
    EXPECT_TRUE(ReceiverIdle(*b));
    EXPECT_NE(Last(*b).find(T("too long", "zu lang")), std::string::npos) << Last(*b);
    RawPeer peer(filePort);
    ASSERT_TRUE(PumpUntil([&] { return peer.errors > 0 || peer.closed; }));
    EXPECT_FALSE(peer.connected) << "nobody listens";
}

TEST_F(Receiver, AnAcceptanceThatCannotBeSentListensForNobody) {
    // The chat connection goes while the dialog is open; then Get File.
    std::unique_ptr<WhenInsideDialog> wait;
    DialogDriver driver(b->FileDialog(), [&](TForm7& d) {
        chat.server.Close();
        // Waits until Bob's client has noticed the loss, because an acceptance sent before that
        // would test a different case. Bob then says yes and everything begun for the receive has
        // to be undone.
        wait = std::make_unique<WhenInsideDialog>([&] { return !b->IsConnected; },
                                                  [&, dialog = &d] { AcceptAs(*dialog, Path("x.txt")); });
    });
    chat.Send("cmd_sendfile|alice|10|x.txt");
    ASSERT_TRUE(PumpUntil([&] { return driver.shown == 1 && !b->FileDialog()->isVisible(); }));
    ASSERT_TRUE(wait && wait->held);
    EXPECT_TRUE(ReceiverIdle(*b));
    EXPECT_TRUE(b->senden->isEnabled());
    EXPECT_FALSE(b->ProgressWindow()->isVisible());
    EXPECT_NE(Last(*b).find(T("no connection to the server", "keine Verbindung zum Server")), std::string::npos)
        << Last(*b);
    EXPECT_TRUE(Entries(files.path()).isEmpty());
    RawPeer peer(filePort);
    ASSERT_TRUE(PumpUntil([&] { return peer.errors > 0 || peer.closed; }));
    EXPECT_FALSE(peer.connected) << "nobody listens";
}

TEST_F(Receiver, ClosingTheProgressWindowEndsTheReceive) {
    ASSERT_TRUE(Accepted("2000", Path("closed.txt")));
    RawPeer peer(filePort);
    ASSERT_TRUE(PumpUntil([&] { return peer.connected; }));
    peer.client.SendString(std::string(512, 'x'));
    ASSERT_TRUE(PumpUntil([&] { return peer.received == "ok"; }));
    // Closing the window is the user's way to cancel. 512 of the 2000 bytes have arrived by then,
    // so a temporary file may exist and has to be removed.
    b->ProgressWindow()->close();
    ASSERT_TRUE(PumpUntil([&] { return ReceiverIdle(*b); }));
    EXPECT_TRUE(b->senden->isEnabled());
    EXPECT_NE(Last(*b).find(T("cancelled", "abgebrochen")), std::string::npos) << Last(*b);
    EXPECT_TRUE(Entries(files.path()).isEmpty());
    EXPECT_TRUE(PumpUntil([&] { return peer.closed || peer.errors > 0; })) << "the sender is let go";
}

// The same, with the time-out of a transfer short enough for a test.
class QuickReceiver : public Receiver {
protected:
    void SetUp() override {
        // Set before the base class creates the client, so the shorter time is in force from its
        // start. TearDown goes the other way: client first, then the variable.
        setenv("BRAMBIX_FILE_TIMEOUT_MS", "300", 1);
        Receiver::SetUp();
    }
    void TearDown() override {
        Receiver::TearDown();
        unsetenv("BRAMBIX_FILE_TIMEOUT_MS");
    }
};

TEST_F(QuickReceiver, ASenderThatNeverComesOrFallsSilentEndsTheReceive) {
    // The two waits that can last for ever: nobody connects at all, or a sender delivers 512 of
    // 2000 bytes and then stays connected without a word.
    for (const bool comes : {false, true}) {
        SCOPED_TRACE(comes ? "falls silent" : "never comes");
        chat.received.clear();
        ASSERT_TRUE(Accepted("2000", Path("late.txt")));
        std::unique_ptr<RawPeer> peer;
        if (comes) {
            peer = std::make_unique<RawPeer>(filePort);
            ASSERT_TRUE(PumpUntil([&] { return peer->connected; }));
            peer->client.SendString(std::string(512, 'x'));
            ASSERT_TRUE(PumpUntil([&] { return peer->received == "ok"; }));
        }
        ASSERT_TRUE(PumpUntil([&] { return ReceiverIdle(*b); }));
        EXPECT_TRUE(b->senden->isEnabled());
        EXPECT_FALSE(b->ProgressWindow()->isVisible());
        EXPECT_NE(Last(*b).find(T("timed out", "kam nicht voran")), std::string::npos) << Last(*b);
        EXPECT_TRUE(Entries(files.path()).isEmpty());
        // The port is closed again, and the next offer is asked about.
        RawPeer late(filePort);
        ASSERT_TRUE(PumpUntil([&] { return late.errors > 0 || late.closed; }));
        // A connection is ruled out just for the round in which nobody had come; in the other
        // round it is enough that the late caller is closed or refused.
        EXPECT_FALSE(late.connected && !comes) << "nobody listens";
    }
    chat.received.clear();
    ASSERT_TRUE(Accepted("1", Path("next.txt")));
    EXPECT_EQ(driver->shown, 1);
}

TEST(ProposedSavePath, OnlyTheLastComponentWithoutControlCharacters) {
    struct Case {
        std::string offered;
        std::string proposed;
    };
    // Both slash styles and a drive prefix are cut off, and names that leave nothing or only dots
    // become "received-file". The byte E4 passes unchanged as an ANSI character. One literal is
    // split after \x01 because the letter c that follows would otherwise be read as a further hex
    // digit.
    const std::vector<Case> cases = {
        {"report.doc", "/home/u/report.doc"},
        {"C:\\chat\\report.doc", "/home/u/report.doc"},
        {"../../.bashrc", "/home/u/.bashrc"},
        {"D:evil", "/home/u/evil"},
        {"a\tb\x01"
         "c\x7F.txt",
         "/home/u/abc.txt"},
        {"", "/home/u/received-file"},
        {"..", "/home/u/received-file"},
        {"x\\.", "/home/u/received-file"},
        {"dir/", "/home/u/received-file"},
        {"\xE4rger.txt", "/home/u/\xE4rger.txt"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(ProposedSavePath("/home/u", c.offered)), c.proposed) << c.offered;
        // The same folder with a trailing slash must give the same path, without a doubled slash.
        EXPECT_EQ(Text(ProposedSavePath("/home/u/", c.offered)), c.proposed) << c.offered;
    }
}

TEST(FileTransferPort, TheEnvironmentMovesItElse1974) {
    struct Case {
        const char* env;
        std::string port;
    };
    // A null pointer stands for an unset variable. Empty text, letters and 70000, which is above
    // the highest port 65535, all fall back to 1974.
    const std::vector<Case> cases = {
        {nullptr, "1974"}, {"4321", "4321"}, {"", "1974"}, {"x", "1974"}, {"70000", "1974"}};
    for (const Case& c : cases) {
        if (c.env) setenv("BRAMBIX_FILE_PORT", c.env, 1);
        else unsetenv("BRAMBIX_FILE_PORT");
        EXPECT_EQ(FileTransferPort(), c.port) << (c.env ? c.env : "(unset)");
    }
    unsetenv("BRAMBIX_FILE_PORT");
}

// ------------------------------------------------------------ the sender's side on the wire

class Sender : public FileTransfer {
protected:
    ScriptedServer chat;
    std::unique_ptr<TForm1> a;
    // The receiver's data port, as the test serves it.
    TTCPServer data;
    win::SOCKET peer = win::INVALID_SOCKET;
    std::string got;
    // The listener comes first, since its port is known only after Listen. SetFilePort then
    // replaces the one chosen by the base class, and the client made after that dials this test.
    void SetUp() override {
        FileTransfer::SetUp();
        data.Port = "0";
        data.OnAccept = [this](TSocketBase*, win::SOCKET s) { peer = s; };
        data.OnData = [this](TSocketBase*, win::SOCKET s) {
            char buf[65536];
            const int n = data.ReceiveBuf(s, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<size_t>(n));
        };
        data.Listen();
        SetFilePort(data.BoundPort());
        a = Client(chat.Port(), "alice");
        a->Connect1->trigger();
        ASSERT_TRUE(chat.WaitReceived("rep_identify|7|alice"));
        chat.received.clear();
        // Bob exists as a name in this scripted list and nowhere else; the test itself gives his
        // answers.
        chat.Send("cmd_names|alice,bob,");
        ASSERT_TRUE(PumpUntil([&] { return HasNick(*a, "bob"); }));
    }
    void TearDown() override {
        a.reset();
        FileTransfer::TearDown();
    }
    // Offers source to bob and answers yes; true once the data connection is up.
    bool Started(const QString& source, const std::string& offer) {
        Offer(*a, "bob", source);
        if (!chat.WaitReceived(offer)) return false;
        chat.Send("req_oksend|127.0.0.1");
        return PumpUntil([&] { return peer != win::INVALID_SOCKET && got.size() >= 512; });
    }
    // For a chat message that must change nothing: a marker message after
    // it, shown once the client has handled both.
    void SayQuietly(const std::string& text) {
        const std::string mark = "0mark" + std::to_string(marker++);
        chat.Send(text);
        // The first message must have been read before the marker is sent, because the client
        // takes two messages read together as one. The running number keeps an older marker from
        // satisfying the wait.
        ASSERT_TRUE(chat.ReadByClient());
        chat.Send("cmd_message|" + mark);
        ASSERT_TRUE(PumpUntil([&] { return Last(*a) == mark; })) << text;
    }
    size_t marker = 0;
};

TEST_F(Sender, AnOfferNoAnswerCanComeForEndsAndFreesSendFile) {
    WriteFile(Path("w.bin"), RandomBytes(100, 4));
    struct Case {
        const char* name;
        std::function<void()> happen;
    } cases[] = {
        {"the target leaves", [&] { chat.Send("cmd_userleft|bob"); }},
        {"the target changes its nick", [&] { chat.Send("cmd_changenick|bob|robert"); }},
        {"the offerer changes its nick", [&] { chat.Send("cmd_changenick|alice|ann"); }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        chat.received.clear();
        // The last case renames the offerer, so the name in the expected offer is taken from the
        // client itself.
        const std::string me = a->Nick;
        // The first two cases remove bob from the list, by leaving and by renaming, so the next
        // round has to bring him back before he can be selected.
        if (!HasNick(*a, "bob")) {
            chat.Send("cmd_newuser|bob");
            ASSERT_TRUE(PumpUntil([&] { return HasNick(*a, "bob"); }));
        }
        Offer(*a, "bob", Path("w.bin"));
        ASSERT_TRUE(chat.WaitReceived("cmd_sendfile|bob|" + me + "|100|w.bin"));
        EXPECT_FALSE(a->senden->isEnabled());
        c.happen();
        EXPECT_TRUE(PumpUntil([&] { return SenderIdle(*a); }));
    }
}

TEST_F(Sender, SendsWholePacketsAndTakesJoinedAcksAsOne) {
    const std::string bytes = RandomBytes(1300, 2);
    WriteFile(Path("s.bin"), bytes);
    ASSERT_TRUE(Started(Path("s.bin"), "cmd_sendfile|bob|alice|1300|s.bin"));
    EXPECT_TRUE(a->ProgressWindow()->isVisible());
    PumpFor(30);
    ASSERT_EQ(got.size(), 512u) << "one packet until it is acknowledged";
    EXPECT_EQ(Text(a->ProgressWindow()->byte->text()), "512");
    // 512 * 100 / 1300 is 39.38, shown as 39.
    EXPECT_EQ(a->ProgressWindow()->bar->value(), 39);
    // Two acknowledgements of one packet, arriving together: one more packet.
    data.SendString(peer, "okok");
    ASSERT_TRUE(PumpUntil([&] { return got.size() >= 1024; }));
    PumpFor(30);
    EXPECT_EQ(got.size(), 1024u);
    data.SendString(peer, "ok");
    ASSERT_TRUE(PumpUntil([&] { return got.size() >= 1536; }));
    // Three packets are 1536 bytes on the wire, but the label counts file bytes and stops at 1300.
    EXPECT_EQ(Text(a->ProgressWindow()->byte->text()), "1300");
    EXPECT_TRUE(got.substr(0, 1300) == bytes);
    // A receiver that acknowledges the last data itself gets a filler packet.
    data.SendString(peer, "ok");
    ASSERT_TRUE(PumpUntil([&] { return got.size() >= 2048; }));
    data.SendString(peer, "ende");
    ASSERT_TRUE(PumpUntil([&] { return SenderIdle(*a); }));
    EXPECT_FALSE(a->ProgressWindow()->isVisible());
}

TEST_F(Sender, AnswersCutInTransitAreJoined) {
    const std::string bytes = RandomBytes(600, 7);
    WriteFile(Path("cut.bin"), bytes);
    ASSERT_TRUE(Started(Path("cut.bin"), "cmd_sendfile|bob|alice|600|cut.bin"));
    // Half an answer must neither release the next packet nor count as a wrong one. The sender
    // keeps it until the "k" arrives, and the same holds for "en" and "de" below.
    data.SendString(peer, "o");
    PumpFor(30);
    EXPECT_EQ(a->SendState(), TForm1::TSendState::Sending);
    EXPECT_EQ(got.size(), 512u);
    data.SendString(peer, "k");
    ASSERT_TRUE(PumpUntil([&] { return got.size() >= 1024; }));
    EXPECT_TRUE(got.substr(0, 600) == bytes);
    data.SendString(peer, "en");
    PumpFor(30);
    EXPECT_EQ(a->SendState(), TForm1::TSendState::Sending);
    const size_t lines = LineCount(*a);
    data.SendString(peer, "de");
    ASSERT_TRUE(PumpUntil([&] { return SenderIdle(*a); }));
    EXPECT_EQ(LineCount(*a), lines) << "a whole transfer ends without a line: " << Last(*a);
}

TEST_F(Sender, AnAnswerThatIsNeitherEndsTheSendingWithALine) {
    WriteFile(Path("odd.bin"), RandomBytes(2000, 8));
    ASSERT_TRUE(Started(Path("odd.bin"), "cmd_sendfile|bob|alice|2000|odd.bin"));
    // As long as "ende" but neither of the two known answers, so waiting for more bytes cannot
    // make it valid.
    data.SendString(peer, "nope");
    ASSERT_TRUE(PumpUntil([&] { return SenderIdle(*a); }));
    EXPECT_NE(Last(*a).find(T("broken off", "abgebrochen")), std::string::npos) << Last(*a);
    EXPECT_FALSE(a->ProgressWindow()->isVisible());
}

TEST_F(Sender, AFileThatShrinksIsNotPaddedWithFiller) {
    const std::string bytes = RandomBytes(2000, 4);
    WriteFile(Path("shrinks.bin"), bytes);
    ASSERT_TRUE(Started(Path("shrinks.bin"), "cmd_sendfile|bob|alice|2000|shrinks.bin"));
    // Cut after the offer: the file now holds less than announced.
    ASSERT_TRUE(QFile::resize(Path("shrinks.bin"), 700));
    data.SendString(peer, "ok");
    ASSERT_TRUE(PumpUntil([&] { return SenderIdle(*a); }));
    PumpFor(50);
    EXPECT_EQ(got.size(), 512u) << "the short packet was not sent";
    EXPECT_NE(Last(*a).find("shrinks.bin"), std::string::npos) << Last(*a);
}

TEST_F(Sender, TheReceiverGoingAwayEndsTheSending) {
    const std::string bytes = RandomBytes(5000, 6);
    WriteFile(Path("gone.bin"), bytes);
    ASSERT_TRUE(Started(Path("gone.bin"), "cmd_sendfile|bob|alice|5000|gone.bin"));
    data.Close();  // without a word
    ASSERT_TRUE(PumpUntil([&] { return SenderIdle(*a); }));
    EXPECT_FALSE(a->ProgressWindow()->isVisible());
    EXPECT_FALSE(a->FileSender->Fileclient->State == ssConnected);
}

TEST_F(Sender, OnlyOneAcceptanceWhileTheOfferWaits) {
    // Three bytes fit into the first packet together with its filler, which is why "ende" may
    // follow with no "ok" before it.
    WriteFile(Path("once.bin"), "abc");
    ASSERT_TRUE(Started(Path("once.bin"), "cmd_sendfile|bob|alice|3|once.bin"));
    // A second acceptance (a repeat, or pointing elsewhere) changes nothing.
    SayQuietly("req_oksend|10.0.0.1");
    EXPECT_EQ(a->SendState(), TForm1::TSendState::Sending);
    // The connection's target has to stay the one from the first acceptance, not the host named in
    // the second.
    EXPECT_EQ(a->FileSender->Fileclient->Host, "127.0.0.1");
    data.SendString(peer, "ende");
    ASSERT_TRUE(PumpUntil([&] { return SenderIdle(*a); }));
    // Answers with no offer out are not acted on either.
    const size_t lines = LineCount(*a);
    SayQuietly("req_nosend|bob");
    EXPECT_EQ(LineCount(*a), lines + 1) << "only the marker's line";
    EXPECT_TRUE(SenderIdle(*a));
}

TEST_F(Sender, ClosingTheProgressWindowEndsTheSending) {
    WriteFile(Path("c.bin"), RandomBytes(5000, 1));
    ASSERT_TRUE(Started(Path("c.bin"), "cmd_sendfile|bob|alice|5000|c.bin"));
    a->ProgressWindow()->close();
    ASSERT_TRUE(PumpUntil([&] { return SenderIdle(*a); }));
    EXPECT_NE(Last(*a).find(T("cancelled", "abgebrochen")), std::string::npos) << Last(*a);
    EXPECT_FALSE(a->FileSender->Fileclient->State == ssConnected);
}

class QuickSender : public Sender {
protected:
    void SetUp() override {
        setenv("BRAMBIX_FILE_TIMEOUT_MS", "300", 1);
        Sender::SetUp();
    }
    void TearDown() override {
        Sender::TearDown();
        unsetenv("BRAMBIX_FILE_TIMEOUT_MS");
    }
};

TEST_F(QuickSender, AReceiverThatFallsSilentEndsTheSending) {
    WriteFile(Path("q.bin"), RandomBytes(5000, 2));
    ASSERT_TRUE(Started(Path("q.bin"), "cmd_sendfile|bob|alice|5000|q.bin"));
    // One good answer first, so that the time-out is seen to work in the middle of a transfer and
    // not just at its beginning.
    data.SendString(peer, "ok");
    ASSERT_TRUE(PumpUntil([&] { return got.size() >= 1024; }));
    // No answer to the second packet.
    ASSERT_TRUE(PumpUntil([&] { return SenderIdle(*a); }));
    EXPECT_NE(Last(*a).find(T("timed out", "kam nicht voran")), std::string::npos) << Last(*a);
    EXPECT_FALSE(a->ProgressWindow()->isVisible());
    EXPECT_FALSE(a->FileSender->Fileclient->State == ssConnected);
}

TEST_F(Sender, FilesOf2GBAndMoreAreNotOffered) {
    QFile big(Path("huge.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 2147483648 is one more than a signed 32-bit number can hold, the same limit the receiver
    // applies. Growing the file by resize writes no data; where the file system cannot do that,
    // the test is skipped.
    if (!big.resize(2147483648LL)) GTEST_SKIP() << "no sparse file of 2 GB here";
    big.close();
    Offer(*a, "bob", Path("huge.bin"));
    // Waits until everything the client has sent is in. Looking earlier could miss an offer that
    // is still on its way.
    ASSERT_TRUE(chat.AllArrivedFrom(*a->TCPClient1));
    EXPECT_EQ(chat.received.find("cmd_sendfile"), std::string::npos);
    EXPECT_TRUE(SenderIdle(*a));
    EXPECT_NE(Last(*a).find("huge.bin"), std::string::npos) << Last(*a);
}

TEST_F(Sender, SendFileWithoutANickBeepsAndOffersNothing) {
    a->Nicklist->clearSelection();
    bool asked = false;
    a->OpenDialog1 = [&] {
        asked = true;
        return QString();
    };
    // The missing selection has to be noticed before the file dialog is opened, so the user is not
    // asked for a file that could go to nobody.
    a->senden->trigger();
    ASSERT_TRUE(chat.AllArrivedFrom(*a->TCPClient1));
    EXPECT_FALSE(asked);
    EXPECT_TRUE(chat.received.empty());
    EXPECT_TRUE(SenderIdle(*a));
}

}  // namespace

namespace {

// The progress window is 82 high and at least 198 wide, wide enough that a
// title bar shows its whole caption; label and bar span its width.
TEST(ProgressWindow, TheCaptionFitsItsTitleBar) {
    TForm8 f;
    // The literal is split after \xDC because the b and e that follow are hex digits and would be
    // read as part of the character code.
    EXPECT_EQ(win::QStringToAnsi(f.windowTitle()), win::kGerman ? "\xDC"
                                                                  "bertragung..."
                                                                : "Transfer progress..");
    EXPECT_EQ(f.height(), 82);
    EXPECT_GE(f.width(), 198);
    // The caption differs with the language and its width with the font, so 198 is just the lower
    // bound and the window has to grow when the text needs more.
    EXPECT_GE(f.width(), f.CaptionWidth());
    // The bar takes the bottom 16 of the 82 rows, so it begins at row 66 and runs from edge to
    // edge.
    EXPECT_EQ(f.bar->geometry(), QRect(0, 82 - 16, f.width(), 16));
    EXPECT_LE(f.byte->geometry().right(), f.width());
    // Equal margins on both sides mean that twice the left margin and the label's own width add up
    // to the width of the window.
    EXPECT_EQ(f.byte->x() * 2 + f.byte->width(), f.width()) << "centred";
}

}  // namespace
