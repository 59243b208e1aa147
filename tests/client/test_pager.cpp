// Paging and private messages: chat windows through the real server program,
// and against a scripted server where the exact wire text or an unanswerable
// flood of pages matters. The dialogs are driven from a timer while their
// modal loops run; rings are watched through the sound recorder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTimer>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/clientmain.h"
#include "client/clientpager.h"
#include "client/clientpriv.h"
#include "client/clienttray.h"
#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/lang.h"
#include "platform/shell.h"
#include "platform/sound.h"
#include "platform/sysutils.h"
#include "tests/common/dialogs.h"
#include "tests/common/scriptedserver.h"
#include "tests/common/serverprocess.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

using Strings = std::vector<std::string>;

// Both wordings stay in each build and win::kGerman picks one, so the same expected texts serve
// the English and the German program.
const char* T(const char* eng, const char* ger) { return win::kGerman ? ger : eng; }
std::string ServerProgram() { return win::kGerman ? "harbeck-ger" : "harbeck-eng"; }
// The leading 0 is the line's colour character, which the list box keeps in front of the text. For
// bob the English line is "0bob wants to talk to you."
std::string Accepted(const std::string& n) { return "0" + n + " " + T("wants to talk to you.", "nimmt Anruf an."); }
std::string Refused(const std::string& n) {
    return "0" + n + " " + T("doesn't want to talk to you!", "nimmt Anruf nicht an!");
}
std::string PagerOffLine(const std::string& n) {
    return "0" + n + " " + T("has turned his pager off!", "hat seinen Pager ausgeschaltet!");
}

// An empty list gives an empty string, so a wait can poll this before the first line has come
// without calling back() on an empty vector.
std::string Last(const TForm1& f) { return f.Listbox1->Count() ? f.Listbox1->Lines().back() : std::string(); }
size_t LineCount(const TForm1& f) { return f.Listbox1->Lines().size(); }
std::string Text(const QString& s) { return win::QStringToAnsi(s); }

// A subset test: further nicks in the list do not matter, and neither does the order. Waits for
// one newcomer can therefore name just that nick.
bool HasNicks(const TForm1& f, const Strings& wanted) {
    for (const std::string& n : wanted) {
        bool found = false;
        for (int i = 0; i < f.Nicklist->count(); ++i) found = found || Text(f.Nicklist->item(i)->text()) == n;
        if (!found) return false;
    }
    return true;
}

// Takes the first row whose text matches, and makes it both current and selected. A nick that is
// missing is reported as a failure, but the test runs on with the selection as it was.
void Select(TForm1& f, const std::string& nick) {
    for (int i = 0; i < f.Nicklist->count(); ++i)
        if (Text(f.Nicklist->item(i)->text()) == nick) {
            f.Nicklist->setCurrentRow(i);
            f.Nicklist->item(i)->setSelected(true);
            return;
        }
    ADD_FAILURE() << "no " << nick << " in the nick list";
}

// The tones heard. Switching the speaker gate on before the new count is
// loaded sounds the previous count for no time at all, as the chip does;
// such a blip is no tone. It lasts as long as two port writes, which on a
// busy machine may still cross a tick of the clock, so anything far shorter
// than the alert's 150-ms tones counts as a blip.
std::vector<double> Tones(const win::SoundRecorder& rec) {
    constexpr unsigned long kBlipMs = 50;
    std::vector<double> out;
    const auto& ev = rec.events;
    for (size_t i = 0; i < ev.size(); ++i) {
        if (ev[i].kind != win::TSoundEvent::ToneOn) continue;
        // Just a ToneOff that is the very next event can make a blip. On at 1000 and off at 1001
        // is 1 ms and is dropped; on at 1000 and off at 1150 is kept. A ToneOn that is still the
        // last event counts as a tone, so a tone is seen from its start, which the timers below
        // rely on.
        const bool blip =
            i + 1 < ev.size() && ev[i + 1].kind == win::TSoundEvent::ToneOff && ev[i + 1].at - ev[i].at < kBlipMs;
        if (!blip) out.push_back(ev[i].frequency);
    }
    return out;
}

// The tones of the page alert, as the timer chip makes them (1193181 / divisor).
void ExpectAlertTones(const std::vector<double>& tones, size_t alerts) {
    // Each alert is three tones, 1000, 700 and 1000 Hz, so two alerts must give six. The assertion
    // leaves just this helper; the calling test goes on.
    ASSERT_EQ(tones.size(), 3 * alerts);
    // The middle tone of each three has i % 3 == 1. The tolerance covers whole divisors: 1193181 /
    // 1193 is about 1000.15 Hz, and 1193181 / 1704 about 700.2 Hz.
    for (size_t i = 0; i < tones.size(); ++i) EXPECT_NEAR(tones[i], i % 3 == 1 ? 700 : 1000, 1.0) << "tone " << i;
}

// Acts on a dialog while its modal loop runs: each time the dialog comes up,
// step is called on every tick until it says it is done with this showing.
// A dialog still up 5 s after it came up is closed, so no test hangs.
class DialogDriver {
public:
    using Step = std::function<bool(QDialog&)>;
    DialogDriver(QDialog* dialog, Step step) : dialog_(dialog), step_(std::move(step)) {
        // The lambda holds this, which is sound because the timer is a member: the connection ends
        // with the driver.
        QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
        timer_.start(5);
    }
    int shown = 0;
    bool timedOut = false;
    unsigned long shownAt = 0;  // GetTickCount when it last came up
    size_t soundsAtShow = 0;    // sound events recorded before it last came up
    // Set it before the dialog can come up. While it is null, soundsAtShow stays 0.
    const win::SoundRecorder* recorder = nullptr;

private:
    void Tick() {
        // Seeing the dialog hidden arms the driver again, so the next showing is counted and gets
        // its own calls of step.
        if (!dialog_->isVisible()) {
            visible_ = false;
            return;
        }
        // The first tick of a showing. The time and the sound count are taken here, before step
        // can act, and the 5 s limit starts anew.
        if (!visible_) {
            visible_ = true;
            handled_ = false;
            ++shown;
            shownAt = win::GetTickCount();
            soundsAtShow = recorder ? recorder->events.size() : 0;
            clock_.start();
        }
        // Once step returns true it is left alone until the dialog has been hidden and shown
        // again. Returning false asks for another call on the next tick, about 5 ms later.
        if (!handled_ && step_) handled_ = step_(*dialog_);
        // Visibility is asked again because step has usually just closed the dialog. One that is
        // still up is ended as rejected, and timedOut lets the test tell this from a real answer.
        if (dialog_->isVisible() && clock_.elapsed() > 5000) {
            timedOut = true;
            dialog_->done(QDialog::Rejected);
        }
    }
    QDialog* dialog_;
    Step step_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool visible_ = false;
    bool handled_ = false;
};

// The next widget that Tab moves to.
QWidget* NextTabStop(QWidget* w) {
    // The focus chain is a ring that also holds labels and other widgets Tab passes over, so the
    // walk filters by focus policy and stops when it is back at w. With no other tab stop the
    // result is null.
    for (QWidget* n = w->nextInFocusChain(); n && n != w; n = n->nextInFocusChain())
        if (n->focusPolicy() & Qt::TabFocus) return n;
    return nullptr;
}

// Focuses w in its active window and presses the key where Qt sends it.
void PressKey(QWidget* w, int key, const QString& text = QString()) { EXPECT_TRUE(UserKey(w, key, text)); }

class Pager : public ::testing::Test {
protected:
    TempWinDir dir;
    RecordedDialogs boxes;
    Strings savedArgs;

    void SetUp() override {
        // ParamCount leaves out the program's own name, which is parameter 0, hence the <=. Two
        // arguments after the name mean three strings saved.
        for (int i = 0; i <= win::ParamCount(); ++i) savedArgs.push_back(win::ParamStr(i));
        // Leaves a program name and no parameters, so the test runner's own options do not reach
        // the windows under test.
        SetArgs({"wendlow"});
    }
    void TearDown() override {
        SetArgs(savedArgs);
        // A message box that a test did not take out of the record fails it here. front() is
        // evaluated just when the check fails, so it is never called on an empty list.
        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front();
    }
    // Taken by value because argv needs writable characters. The pointers lead into this copy and
    // are good only until the function returns.
    static void SetArgs(Strings args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        win::SetCommandLine(static_cast<int>(argv.size()), argv.data());
    }
    // A chat window on these settings, the about box off.
    std::unique_ptr<TForm1> Client(int port, const std::string& nick, const std::string& extra = "") {
        // extra goes in straight after Nick and so belongs to [Config0]; "Pager=1\r\n" becomes a
        // key there. Each call writes client.ini again, so a second window must be made after the
        // first one's Create.
        dir.write("client.ini", "[About0]\r\nShow=0\r\n[Config0]\r\nHost=127.0.0.1\r\nPort=" + std::to_string(port) +
                                    "\r\nNick=" + nick + "\r\n" + extra);
        auto f = std::make_unique<TForm1>();
        f->Create();
        return f;
    }
    // Connected is less than logged in: the names list comes later, so tests against the real
    // server wait for the nick lists as well.
    static bool Connect(TForm1& f) {
        f.Connect1->trigger();
        return PumpUntil([&] { return f.IsConnected; });
    }
    // A chat window logged in at a scripted server, which has read the login.
    std::unique_ptr<TForm1> ScriptedClient(ScriptedServer& server, const std::string& nick,
                                           const std::string& extra = "") {
        auto f = Client(server.Port(), nick, extra);
        // These are EXPECTs because a fatal assertion cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(Connect(*f));
        EXPECT_TRUE(server.WaitReceived("rep_identify|7|" + nick));
        // Drops the login, so that later checks can compare the whole of received with the one
        // message they expect.
        server.received.clear();
        return f;
    }
};

// ------------------------------------------------------------ paging

TEST_F(Pager, APageRingsAndItsAnswerReachesThePager) {
    ServerProcess server;
    ASSERT_TRUE(server.StartListening(ServerProgram(), FreePort())) << server.StdErr();
    auto a = Client(server.Port(), "alice");
    auto b = Client(server.Port(), "bob", "Pager=1\r\n");
    ASSERT_TRUE(Connect(*a));
    // Logged in with its names list before the next one comes: messages for
    // one client that arrive together are taken as one.
    ASSERT_TRUE(PumpUntil([&] { return a->Nicklist->count() == 1; }));
    ASSERT_TRUE(Connect(*b));
    ASSERT_TRUE(PumpUntil([&] { return HasNicks(*a, {"alice", "bob"}) && HasNicks(*b, {"alice", "bob"}); }));
    EXPECT_TRUE(b->Pager);
    Select(*a, "bob");

    struct Case {
        const char* name;
        bool speaker;
        std::function<void(TForm3&)> answer;
        std::string line;
    };
    // The expected lines alternate between accepted and refused. That matters for the wait on
    // alice's last line: if two neighbours expected the same line, the one left from the case
    // before would end the wait at once.
    const std::vector<Case> cases = {
        {"Accept, wave file", false, [](TForm3& d) { d.Button1->click(); }, Accepted("bob")},
        {"Ignore, speaker", true, [](TForm3& d) { d.Button2->click(); }, Refused("bob")},
        {"close box counts as Accept", false, [](TForm3& d) { d.close(); }, Accepted("bob")},
        {"Enter on the focused Ignore", false,
         [](TForm3& d) {
             d.Button2->setFocus();
             PressKey(d.Button2, Qt::Key_Return);
         },
         Refused("bob")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        b->Speaker = c.speaker;
        win::SoundRecorder rec;
        TForm3* dialog = b->PageDialog();
        std::string shownNick;
        bool openWhileShown = false;
        // The nick and the open flag are read before the answer is given, since answering ends the
        // dialog and PageDialogOpen is expected to be false afterwards.
        DialogDriver driver(dialog, [&](QDialog&) {
            shownNick = Text(dialog->pagenick->text());
            openWhileShown = b->PageDialogOpen;
            c.answer(*dialog);
            return true;
        });
        driver.recorder = &rec;
        const size_t aLines = LineCount(*a);
        const size_t bLines = LineCount(*b);
        // Does not wait for bob: the dialog comes up in his window while the PumpUntil below runs,
        // and the answer arrives there too.
        a->Nickanpagen1->trigger();
        EXPECT_EQ(LineCount(*a), aLines) << "paging shows nothing locally";
        ASSERT_TRUE(PumpUntil([&] { return Last(*a) == c.line; }));
        EXPECT_EQ(LineCount(*a), aLines + 1);
        EXPECT_EQ(LineCount(*b), bLines) << "the paged side shows no line";
        EXPECT_EQ(driver.shown, 1);
        EXPECT_FALSE(driver.timedOut);
        EXPECT_EQ(shownNick, "alice");
        EXPECT_TRUE(openWhileShown);
        EXPECT_FALSE(b->PageDialogOpen);
        EXPECT_FALSE(dialog->isVisible());
        if (c.speaker) {
            EXPECT_EQ(rec.Count(win::TSoundEvent::Wave), 0);
            ExpectAlertTones(Tones(rec), 1);
            // The whole alert, its last pause too, comes before the dialog.
            EXPECT_EQ(driver.soundsAtShow, rec.events.size());
            ASSERT_FALSE(rec.events.empty());
            // Three 150-ms tones alone make 450 ms. At least 500 ms from the first sound event to
            // the dialog shows that the pauses were waited out as well.
            EXPECT_GE(driver.shownAt - rec.events.front().at, 500u);
        } else {
            ASSERT_EQ(rec.Count(win::TSoundEvent::Wave), 1);
            for (const win::TSoundEvent& e : rec.events)
                if (e.kind == win::TSoundEvent::Wave) {
                    EXPECT_EQ(e.name, "pager.wav");
                }
            EXPECT_TRUE(Tones(rec).empty());
        }
    }
}

TEST_F(Pager, PagerOffAnswersAtOnceWithoutASound) {
    ServerProcess server;
    ASSERT_TRUE(server.StartListening(ServerProgram(), FreePort())) << server.StdErr();
    auto a = Client(server.Port(), "alice");
    // Speaker is on although the pager is off, so a ring by mistake would leave tones in the
    // record.
    auto b = Client(server.Port(), "bob", "Pager=0\r\nSpeaker=1\r\n");
    ASSERT_TRUE(Connect(*a));
    // Logged in with its names list before the next one comes: messages for
    // one client that arrive together are taken as one.
    ASSERT_TRUE(PumpUntil([&] { return a->Nicklist->count() == 1; }));
    ASSERT_TRUE(Connect(*b));
    // bob too is through his login (greeting and names list): a page that
    // came in one read with the greeting would be taken as part of it.
    ASSERT_TRUE(PumpUntil([&] { return HasNicks(*a, {"bob"}) && HasNicks(*b, {"alice", "bob"}); }));
    Select(*a, "bob");

    win::SoundRecorder rec;
    // Should the dialog come up after all, it is accepted at once, and the test fails on its
    // checks instead of standing in a modal loop.
    DialogDriver driver(b->PageDialog(), [](QDialog& d) {
        d.done(TForm3::mrOk);
        return true;
    });
    const size_t bLines = LineCount(*b);
    a->Nickanpagen1->trigger();
    ASSERT_TRUE(PumpUntil([&] { return Last(*a) == PagerOffLine("bob"); }));
    // The checks below are for things that must not happen, so late sounds or a late dialog get 50
    // ms to turn up first.
    PumpFor(50);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_EQ(driver.shown, 0);
    EXPECT_EQ(LineCount(*b), bLines);
    EXPECT_FALSE(b->PageDialogOpen);
}

TEST_F(Pager, PagesWhileTheDialogIsOpenOnlyRing) {
    ScriptedServer server;
    auto b = ScriptedClient(server, "bob", "Pager=1\r\n");
    win::SoundRecorder rec;
    TForm3* dialog = b->PageDialog();
    std::string nickAtAnswer;
    bool secondSent = false;
    // The first tick sends carol's page; the following ones return false until her ring is
    // recorded as the second wave. Only then is the dialog accepted, so the nick read is the one
    // shown after both pages.
    DialogDriver driver(dialog, [&](QDialog&) {
        if (!secondSent) {
            server.Send("cmd_page|carol");
            secondSent = true;
        }
        if (rec.Count(win::TSoundEvent::Wave) < 2) return false;
        nickAtAnswer = Text(dialog->pagenick->text());
        dialog->Button1->click();
        return true;
    });
    server.Send("cmd_page|alice");
    ASSERT_TRUE(server.WaitReceived("cmd_okpage|alice"));
    // Waiting for alice's answer is not enough to prove that carol got none. Once all the client
    // sent has arrived, a second answer would stand behind the first and break the comparison.
    ASSERT_TRUE(server.AllArrivedFrom(*b->TCPClient1));
    EXPECT_EQ(server.received, "cmd_okpage|alice") << "the second pager gets no answer";
    EXPECT_EQ(driver.shown, 1);
    EXPECT_FALSE(driver.timedOut);
    EXPECT_EQ(nickAtAnswer, "alice");
    EXPECT_EQ(rec.Count(win::TSoundEvent::Wave), 2);
    EXPECT_FALSE(b->PageDialogOpen);

    // The next page opens the dialog again.
    server.received.clear();
    // The recorder still holds the two earlier waves and secondSent is still true, so this time
    // step accepts on its first tick.
    server.Send("cmd_page|carol");
    ASSERT_TRUE(server.WaitReceived("cmd_okpage|carol"));
    EXPECT_EQ(driver.shown, 2);
}

TEST_F(Pager, PagesDuringTheTonesDoNotNestAlerts) {
    ScriptedServer server;
    auto b = ScriptedClient(server, "bob", "Pager=1\r\nSpeaker=1\r\n");
    win::SoundRecorder rec;
    // A second page as soon as the first alert sounds: it arrives inside the
    // alert's own waits.
    bool duringSent = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The flag keeps this to one page, although the timer goes on firing every millisecond
        // through all of the alert.
        if (!duringSent && !Tones(rec).empty()) {
            server.Send("cmd_page|carol");
            duringSent = true;
        }
    });
    watch.start(1);
    TForm3* dialog = b->PageDialog();
    size_t tonesAtShow = 0;
    bool thirdSent = false;
    // Three pages, two alerts: alice's rings before the dialog, carol's falls into those tones and
    // adds none, and dave's, sent from here, rings with the dialog up. That is 3 tones at showing
    // and 6 at the end.
    DialogDriver driver(dialog, [&](QDialog&) {
        if (!thirdSent) {
            tonesAtShow = Tones(rec).size();
            server.Send("cmd_page|dave");
            thirdSent = true;
        }
        // A page while the dialog is up rings a whole alert of its own.
        if (Tones(rec).size() < 6) return false;
        // The sixth tone counts from its start, so this click can come while dave's alert is still
        // sounding. The pause after the answer gives it time to finish before the speaker is
        // checked.
        dialog->Button2->click();
        return true;
    });
    server.Send("cmd_page|alice");
    ASSERT_TRUE(server.WaitReceived("cmd_nopage|alice"));
    PumpFor(100);
    EXPECT_TRUE(duringSent);
    EXPECT_EQ(tonesAtShow, 3u) << "the page during the tones rang no alert inside the alert";
    ExpectAlertTones(Tones(rec), 2);
    EXPECT_EQ(server.received, "cmd_nopage|alice");
    EXPECT_EQ(driver.shown, 1);
    EXPECT_FALSE(driver.timedOut);
    EXPECT_FALSE(win::SpeakerState().sounding);
}

TEST_F(Pager, NoAddresseeBeepsAndSendsNothing) {
    ScriptedServer server;
    auto a = ScriptedClient(server, "alice");
    // Accepts the private message dialog if it opens by mistake; the check that it was shown 0
    // times comes after all the cases.
    DialogDriver driver(a->PrivateDialog(), [](QDialog& d) {
        d.done(TForm5::mrOk);
        return true;
    });
    struct Case {
        const char* name;
        Strings list;
        const char* select;  // null: nothing selected
    };
    const std::vector<Case> cases = {
        {"empty list", {}, nullptr},
        {"nothing selected", {"bob", "carol"}, nullptr},
        {"a nick with a bar", {"bob", "ca|rol"}, "ca|rol"},
        {"a nick ending in a bar", {"bob|"}, "bob|"},
    };
    for (const Case& c : cases) {
        // Paging and private messages must refuse in the same way, so each case runs through both
        // menu items.
        for (QAction* item : {a->Nickanpagen1, a->Privatenachricht1}) {
            SCOPED_TRACE(std::string(c.name) + ", " + Text(item->text()));
            a->Nicklist->clear();
            for (const std::string& n : c.list) a->Nicklist->addItem(win::AnsiToQString(n));
            if (c.select) Select(*a, c.select);
            win::SoundRecorder rec;
            const size_t lines = LineCount(*a);
            item->trigger();
            ASSERT_TRUE(server.AllArrivedFrom(*a->TCPClient1));
            // received is never cleared between the cases, so anything sent by an earlier one
            // would show here too.
            EXPECT_EQ(server.received, "");
            EXPECT_EQ(rec.Count(win::TSoundEvent::Beep), 1);
            EXPECT_EQ(LineCount(*a), lines);
        }
    }
    EXPECT_EQ(driver.shown, 0);
    // The bar separates the fields on the wire: "cmd_page|ca|rol" would read as a page to ca with
    // a further field. An empty nick passes this check, so it is not what catches a missing
    // selection.
    EXPECT_FALSE(AddressableNick("a|b"));
    EXPECT_TRUE(AddressableNick("") && AddressableNick("bob"));
}

// ------------------------------------------------------------ private messages

TEST_F(Pager, APrivateMessageReachesItsAddresseeAndIsEchoed) {
    ServerProcess server;
    ASSERT_TRUE(server.StartListening(ServerProgram(), FreePort())) << server.StdErr();
    auto a = Client(server.Port(), "alice", "Farbe=3\r\n");
    auto b = Client(server.Port(), "bob");
    ASSERT_TRUE(Connect(*a));
    // Logged in with its names list before the next one comes: messages for
    // one client that arrive together are taken as one.
    ASSERT_TRUE(PumpUntil([&] { return a->Nicklist->count() == 1; }));
    ASSERT_TRUE(Connect(*b));
    ASSERT_TRUE(PumpUntil([&] { return HasNicks(*a, {"alice", "bob"}) && HasNicks(*b, {"alice", "bob"}); }));
    Select(*a, "bob");

    struct Case {
        const char* name;
        std::string text;
        bool enter;  // Enter in the text field instead of the OK button
    };
    // The first text has a bar, markup and a byte above 127, all of which must arrive unchanged.
    // The bars can stay because the text is the last field of the message.
    for (const Case& c : {Case{"OK", "hi | there <b>x</b> \xE9", false}, Case{"Enter", "by key", true},
                          Case{"empty text", "", false}}) {
        SCOPED_TRACE(c.name);
        TForm5* dialog = a->PrivateDialog();
        std::string addressee;
        DialogDriver driver(dialog, [&](QDialog&) {
            addressee = Text(dialog->nick->text());
            dialog->messy->setText(win::AnsiToQString(c.text));
            if (c.enter) PressKey(dialog->messy, Qt::Key_Return);
            else dialog->ok->click();
            return true;
        });
        // Returns only after the modal dialog has ended, so the echo can be checked without
        // pumping. Just bob's copy, which goes through the server, has to be waited for.
        a->Privatenachricht1->trigger();
        EXPECT_EQ(driver.shown, 1);
        EXPECT_EQ(addressee, "bob");
        EXPECT_EQ(Last(*a), "3--> bob: " + c.text);
        EXPECT_TRUE(dialog->messy->text().isEmpty());
        ASSERT_TRUE(PumpUntil([&] { return Last(*b) == "3alice--> " + c.text; }));
    }
}

TEST_F(Pager, HowThePrivateMessageDialogEnds) {
    ScriptedServer server;
    auto a = ScriptedClient(server, "alice");
    // The scripted server sends no names list here, so the nick is put in by hand.
    a->Nicklist->addItem("bob");
    Select(*a, "bob");

    struct Case {
        const char* name;
        std::string farbe;
        std::string text;
        std::function<void(TForm5&)> end;
        std::string wire;  // empty: nothing is sent and nothing shown
        std::string echo;
    };
    auto okButton = [](TForm5& d) { d.ok->click(); };
    const std::vector<Case> cases = {
        {"OK", "3", "hello", okButton, "cmd_privmsg|bob|3hello", "3--> bob: hello"},
        {"Enter in the text", "3", "hello", [](TForm5& d) { PressKey(d.messy, Qt::Key_Return); },
         "cmd_privmsg|bob|3hello", "3--> bob: hello"},
        {"Enter as the handler sees it", "3", "x", [](TForm5& d) { d.messyKeyDown(13); }, "cmd_privmsg|bob|3x",
         "3--> bob: x"},
        {"other keys stay with the edit", "3", "ab",
         [](TForm5& d) {
             // 65 is the code of the letter A. The handler must ignore it and add nothing, so that
             // "ab" and the C key typed after it give "abc".
             d.messyKeyDown(65);
             PressKey(d.messy, Qt::Key_C, "c");
             EXPECT_TRUE(d.isVisible());
             d.ok->click();
         },
         "cmd_privmsg|bob|3abc", "3--> bob: abc"},
        {"Cancel", "3", "hello", [](TForm5& d) { d.abbruch->click(); }, "", ""},
        {"Esc in the text", "3", "hello", [](TForm5& d) { PressKey(d.messy, Qt::Key_Escape); }, "", ""},
        {"close box", "3", "hello", [](TForm5& d) { d.close(); }, "", ""},
        {"empty text is sent", "3", "", okButton, "cmd_privmsg|bob|3", "3--> bob: "},
        {"empty colour: 0", "", "hello", okButton, "cmd_privmsg|bob|0hello", "0--> bob: hello"},
        {"long colour: its first character", "7x", "xyz", okButton, "cmd_privmsg|bob|7xyz", "7--> bob: xyz"},
        {"empty colour, empty text", "", "", okButton, "cmd_privmsg|bob|0", "0--> bob: "},
    };
    TForm5* dialog = a->PrivateDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set on the living window: the colour is taken anew for each message, with no reconnect
        // in between.
        a->Farbe = c.farbe;
        server.received.clear();
        const size_t lines = LineCount(*a);
        bool startedBlank = false;
        int result = -1;
        // The dialog is reused by all the cases while result belongs to one. Without the single
        // shot, the lambdas of earlier cases would run again and write to variables that are gone.
        QObject::connect(
            dialog, &QDialog::finished, dialog, [&](int r) { result = r; }, Qt::SingleShotConnection);
        DialogDriver driver(dialog, [&](QDialog&) {
            // Read before the text is set, so it shows whether the case before left anything in
            // the field.
            startedBlank = dialog->messy->text().isEmpty();
            dialog->messy->setText(win::AnsiToQString(c.text));
            c.end(*dialog);
            return true;
        });
        a->Privatenachricht1->trigger();
        EXPECT_EQ(driver.shown, 1);
        EXPECT_FALSE(driver.timedOut);
        EXPECT_TRUE(startedBlank);
        // An empty wire text marks the cases that must end as cancelled. An empty message is no
        // cancel: it still sends "cmd_privmsg|bob|3".
        EXPECT_EQ(result, c.wire.empty() ? TForm5::mrCancel : TForm5::mrOk);
        EXPECT_TRUE(dialog->messy->text().isEmpty()) << "emptied in every case";
        if (c.wire.empty()) {
            ASSERT_TRUE(server.AllArrivedFrom(*a->TCPClient1));
            EXPECT_EQ(server.received, "");
            EXPECT_EQ(LineCount(*a), lines);
        } else {
            ASSERT_TRUE(server.WaitReceived(c.wire));
            ASSERT_TRUE(server.AllArrivedFrom(*a->TCPClient1));
            // The comparison is for the whole of received, so a key that triggered both the
            // handler and the default button would show up as the message twice.
            EXPECT_EQ(server.received, c.wire) << "sent once";
            EXPECT_EQ(LineCount(*a), lines + 1);
            EXPECT_EQ(Last(*a), c.echo);
        }
    }
}

TEST_F(Pager, ChatLinesCarryOneColourCharacter) {
    ScriptedServer server;
    auto a = ScriptedClient(server, "alice");
    struct Case {
        std::string farbe;
        std::string wire;
    };
    for (const Case& c :
         {Case{"2", "cmd_write|2|alice| hi"}, Case{"", "cmd_write|0|alice| hi"}, Case{"7x", "cmd_write|7|alice| hi"}}) {
        SCOPED_TRACE("Farbe '" + c.farbe + "'");
        a->Farbe = c.farbe;
        server.received.clear();
        a->nachricht->setEditText("hi");
        // 13 is Enter, handed straight to the handler. The colour is a field of its own here,
        // while in a private message it stands directly before the text.
        a->nachrichtKeyUp(13);
        ASSERT_TRUE(server.WaitReceived(c.wire));
        EXPECT_EQ(server.received, c.wire);
        // Shortening "7x" to 7 and filling in 0 for an empty colour are done for the message alone
        // and must not be written back.
        EXPECT_EQ(a->Farbe, c.farbe) << "the setting itself is kept as it is";
    }
}

// ------------------------------------------------------------ the dialogs as built

TEST_F(Pager, TheDialogsAsBuilt) {
    TForm3 page;
    EXPECT_EQ(Text(page.windowTitle()), "Pager");
    EXPECT_EQ(page.size(), QSize(200, 90));
    EXPECT_TRUE(page.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(Text(page.Label1->text()), T("You received a call from", "Du hast einen Anruf bekommen von:"));
    EXPECT_EQ(page.Label1->font().pixelSize(), 16);
    EXPECT_EQ(Text(page.Button1->text()), T("Accept", "Annehmen"));
    EXPECT_EQ(Text(page.Button2->text()), T("Ignore", "Ignorieren"));
    EXPECT_EQ(NextTabStop(page.Button1), page.Button2);
    // Nicks come from peers: markup in one is shown as it is.
    EXPECT_EQ(page.pagenick->textFormat(), Qt::PlainText);

    // Shown centred; Esc does not end it (neither button cancels).
    int pageResult = -1;
    QPoint at;
    bool upAfterEsc = false;
    {
        // The block ends the driver, and with it its timer, before the next dialog is tested.
        DialogDriver driver(&page, [&](QDialog&) {
            at = page.pos();
            PressKey(page.Button1, Qt::Key_Escape);
            // A plain QDialog rejects on Esc, so this holds only if the page dialog keeps the key
            // from doing so. In the private message dialog Esc does cancel.
            upAfterEsc = page.isVisible();
            page.Button1->click();
            return true;
        });
        pageResult = page.exec();
        EXPECT_FALSE(driver.timedOut);
    }
    // On a screen of 1024 by 768 this is (1024 - 200) / 2 = 412 and (768 - 90) / 2 = 339.
    EXPECT_EQ(at, QPoint((win::ScreenWidth() - 200) / 2, (win::ScreenHeight() - 90) / 2));
    EXPECT_TRUE(upAfterEsc);
    EXPECT_EQ(pageResult, TForm3::mrOk);

    TForm5 priv;
    EXPECT_EQ(Text(priv.windowTitle()), T("Send private message", "private Nachricht senden"));
    EXPECT_EQ(priv.size(), QSize(435, 129));
    EXPECT_EQ(Text(priv.Label2->text()), T("private message to:", "private Nachricht an:"));
    EXPECT_EQ(Text(priv.ok->text()), "OK");
    EXPECT_EQ(Text(priv.abbruch->text()), T("Cancel", "Abbruch"));
    EXPECT_EQ(priv.nick->textFormat(), Qt::PlainText);
    EXPECT_EQ(NextTabStop(priv.messy), priv.ok);
    EXPECT_EQ(NextTabStop(priv.ok), priv.abbruch);
    bool messyFocused = false;
    {
        DialogDriver driver(&priv, [&](QDialog&) {
            at = priv.pos();
            // Asked while the dialog is up, as the user would find it: typing can start without a
            // click into the field.
            messyFocused = priv.focusWidget() == priv.messy;
            priv.abbruch->click();
            return true;
        });
        EXPECT_EQ(priv.exec(), TForm5::mrCancel);
    }
    EXPECT_EQ(at, QPoint((win::ScreenWidth() - 435) / 2, (win::ScreenHeight() - 129) / 2));
    EXPECT_TRUE(messyFocused);
}

TEST_F(Pager, TheProgramMakesBothDialogsAtStartAndKeepsThem) {
    win::ShellRecorder shell;
    dir.write("client.ini", "[About0]\r\nShow=0\r\n");
    TClientProgram program;
    ASSERT_TRUE(program.Start());
    // Plain pointers to look at; Form1 keeps the dialogs, so these are good only as long as
    // program is.
    TForm3* page = program.Form1->Form3.get();
    TForm5* priv = program.Form1->Form5.get();
    ASSERT_NE(page, nullptr);
    ASSERT_NE(priv, nullptr);
    EXPECT_FALSE(page->isVisible());
    EXPECT_FALSE(priv->isVisible());
    // The accessors must hand out the dialogs made at start. A second one made on demand would
    // have another address and fail here.
    EXPECT_EQ(program.Form1->PageDialog(), page);
    EXPECT_EQ(program.Form1->PrivateDialog(), priv);
    EXPECT_FALSE(program.Form1->PageDialogOpen);
    EXPECT_FALSE(program.Form1->snd->isVisible());
    EXPECT_EQ(program.Form1->snd->Wavedatei(), "pager.wav");
}

}  // namespace
