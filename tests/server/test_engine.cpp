// The chat protocol as the server speaks it, over real sockets.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/server/serverfixture.h"

using namespace testing_support;

namespace {

class Engine : public ServerTest {
protected:
    void SetUp() override {
        Start();
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs against
        // a server that is not listening.
        ASSERT_GT(port, 0);
    }
    // Logs a client in and forgets the greeting.
    void In(RawClient& c, const std::string& nick) {
        // ASSERT_TRUE leaves this helper but not the calling test, which goes on with the failure
        // recorded. Emptying the buffer lets later checks compare whole texts.
        std::string greeting;
        ASSERT_TRUE(Login(c, port, nick, &greeting)) << nick;
        c.TakeReceived();
    }
    // Nothing arrives at c for a moment.
    static bool Quiet(RawClient& c, int ms = 150) {
        // Always waits the full time, since silence cannot be seen earlier. Text that arrived
        // before the call and was not taken counts as noise as well, so callers first take what
        // they expected.
        PumpFor(ms);
        c.Poll();
        return c.Received().empty();
    }
};

TEST_F(Engine, LoginGreetsCountsAndAnnounces) {
    RawClient a, b, c;
    std::string greeting;
    ASSERT_TRUE(Login(a, port, "alice", &greeting));
    EXPECT_EQ(greeting, Greeting(1));
    a.TakeReceived();
    ASSERT_TRUE(c.Connect(port));  // stays logged out
    // The server must have counted c before bob logs in, otherwise his greeting could name two
    // users instead of three.
    ASSERT_TRUE(WaitUsers(2));
    ASSERT_TRUE(Login(b, port, "bob", &greeting));
    EXPECT_EQ(greeting, Greeting(3)) << "the count holds every open connection";
    EXPECT_TRUE(a.WaitFor("cmd_newuser|bob"));
    EXPECT_TRUE(c.WaitFor("cmd_newuser|bob")) << "connections not logged in hear of arrivals too";

    b.TakeReceived();
    b.SendMessage("cmd_getnames|");
    EXPECT_TRUE(b.WaitFor("@"));
    // Names come in list order, which is the order of connecting: alice, then c under its
    // placeholder, then bob. The closing "@" marks the end of the answer, which is why the wait
    // above looks for it.
    EXPECT_EQ(b.Received(), "cmd_names|alice,@@nix,bob@");
}

TEST_F(Engine, ChatLineReachesEveryLoggedInConnectionUnchanged) {
    RawClient a, b, idle;
    In(a, "alice");
    In(b, "bob");
    a.TakeReceived();
    ASSERT_TRUE(idle.Connect(port));
    ASSERT_TRUE(WaitUsers(3));
    // Just the command word changes on the way, from cmd_write to cmd_message. The spaces, the
    // inner bar and the trailing bar must come through as they were sent.
    a.SendMessage("cmd_write|3|alice| hi | there|");
    const std::string line = "cmd_message|3|alice| hi | there|";
    EXPECT_TRUE(a.WaitFor(line)) << "the sender sees its own line come back";
    EXPECT_TRUE(b.WaitFor(line));
    EXPECT_EQ(b.Received(), line);
    EXPECT_TRUE(Quiet(idle)) << "a connection that has not logged in gets no chat";
}

TEST_F(Engine, ChatLineWithAnotherNickDisconnectsTheSender) {
    RawClient a, b;
    In(a, "alice");
    In(b, "bob");
    a.TakeReceived();
    // The nick field has to equal the nick registered for the connection. Here bob writes as
    // alice, so the server closes him and relays nothing.
    b.Send("cmd_write|1|alice| forged");
    EXPECT_TRUE(b.WaitClosed());
    EXPECT_TRUE(a.WaitFor("cmd_userleft|bob"));
    EXPECT_EQ(a.Received(), "cmd_userleft|bob") << "nobody gets the line";
    EXPECT_TRUE(WaitUsers(1));
}

struct Refusal {
    const char* name;
    void (*setup)(TForm1&);  // admission settings, made after "taken" logged in
    std::string login;       // what the refused client sends
    std::string expected;    // what it gets before the close
};

// The framework finds this by argument-dependent lookup and uses it when it prints a parameter;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class Refusals : public Engine, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, RefusedWithItsTextThenClosedAndUncounted) {
    RawClient holder;
    In(holder, "taken");
    // The settings are changed after the holder is in because some would refuse the holder too:
    // DenyLoopback covers both clients, which connect from 127.0.0.1. It also shows that the
    // server reads them at login, without a restart.
    GetParam().setup(*form);
    int before = Users();
    RawClient c;
    ASSERT_TRUE(c.Connect(port));
    // Waits for the raised count first, so that the later return to the old value is a real
    // decrease and not the value from before the connect.
    ASSERT_TRUE(WaitUsers(before + 1));
    c.Send(GetParam().login);
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(c.Received(), GetParam().expected);
    EXPECT_TRUE(WaitUsers(before));
    EXPECT_TRUE(Quiet(holder)) << "a refused login is never announced";
}

void NoSettings(TForm1&) {}
// The holder and the newcomer make two open connections, and with a limit of 2 the newcomer is
// already refused. The connection asking to log in is part of the count.
void LimitTwo(TForm1& f) {
    f.begrenzen->setChecked(true);
    f.begrenzen_auf->setText("2");
}
// An accept list that is switched on but empty admits nobody, the reverse of an empty deny list,
// which denies nobody.
void AcceptEmpty(TForm1& f) { f.accept->setChecked(true); }
void AcceptOther(TForm1& f) {
    f.accept->setChecked(true);
    f.accept_box->addItem("10.*.*.*");
}
// The loopback address fits the second pattern but not the first, so the search has to go on past
// an entry that does not match.
void DenyLoopback(TForm1& f) {
    f.deny->setChecked(true);
    f.deny_box->addItem("10.0.0.1");
    f.deny_box->addItem("127.*.*.*");
}

// The name of a row becomes part of the test's name, so it must be unique and made of letters and
// digits. "rep_identify|7" carries an accepted version but lacks the second bar, and gets the
// version text all the same.
INSTANTIATE_TEST_SUITE_P(
    Login, Refusals,
    ::testing::Values(Refusal{"WrongVersion", NoSettings, "rep_identify|6|carol", VersionRefusal()},
                      Refusal{"NoSecondBar", NoSettings, "rep_identify|7", VersionRefusal()},
                      Refusal{"EmptyRest", NoSettings, "rep_identify|", VersionRefusal()},
                      Refusal{"UserLimit", LimitTwo, "rep_identify|7|carol", LimitRefusal()},
                      Refusal{"AcceptListOnAndEmpty", AcceptEmpty, "rep_identify|7|carol", AddressRefusal()},
                      Refusal{"AcceptListWithoutLoopback", AcceptOther, "rep_identify|7|carol", AddressRefusal()},
                      Refusal{"DenyList", DenyLoopback, "rep_identify|7|carol", AddressRefusal()},
                      Refusal{"NickInUse", NoSettings, "rep_identify|7|taken", "cmd_nickinuse|"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Engine, AdmissionListsThatLetTheClientIn) {
    RawClient a;
    form->accept->setChecked(true);
    form->accept_box->addItem("127.0.*.*");
    form->deny->setChecked(true);  // on, but empty: denies nobody
    std::string greeting;
    EXPECT_TRUE(Login(a, port, "alice", &greeting));
    EXPECT_EQ(greeting, Greeting(1));
}

TEST_F(Engine, ANickDifferingOnlyInCaseIsFree) {
    RawClient a, b;
    In(a, "Bob");
    std::string greeting;
    EXPECT_TRUE(Login(b, port, "bob", &greeting));
    EXPECT_EQ(greeting, Greeting(2));
}

TEST_F(Engine, LoginTakesTheNickWholeAndTheFirstVersionCharacterOnly) {
    RawClient a;
    ASSERT_TRUE(a.Connect(port));
    // The text between the first two bars is "7.9", of which the 7 decides, so the version passes.
    // The nick is all that follows the second bar, including a further bar. Login does not shorten
    // it, while a nick change stores 20 characters at most.
    a.Send("rep_identify|7.9|a nick longer than twenty | with bar");
    ASSERT_TRUE(a.WaitFor("cmd_greet|"));
    EXPECT_EQ(Nicks(), "a nick longer than twenty | with bar");
}

TEST_F(Engine, UserLimitThatIsNotANumberLimitsNobodyAndSaysSo) {
    form->begrenzen->setChecked(true);
    // A limit that cannot be read counts as no limit, and limitState tells the operator so. A
    // typing error in the field therefore lets clients in and does not lock them out.
    form->begrenzen_auf->setText("ten");
    RawClient a;
    std::string greeting;
    EXPECT_TRUE(Login(a, port, "alice", &greeting));
    EXPECT_EQ(greeting, Greeting(1));
    EXPECT_FALSE(form->limitState->text().isEmpty());
    // The next login reads the field afresh. Alice stays connected although the limit of 1 is now
    // reached: the limit is applied at login and throws nobody out. A readable number also clears
    // the notice.
    form->begrenzen_auf->setText("1");
    RawClient b;
    ASSERT_TRUE(b.Connect(port));
    b.Send("rep_identify|7|bob");
    EXPECT_TRUE(b.WaitClosed());
    EXPECT_EQ(b.Received(), LimitRefusal());
    EXPECT_TRUE(form->limitState->text().isEmpty());
}

TEST_F(Engine, UnknownCommandsEndTheConnection) {
    RawClient a, b, quiet;
    In(a, "alice");
    In(b, "bob");
    a.TakeReceived();
    ASSERT_TRUE(quiet.Connect(port));
    ASSERT_TRUE(WaitUsers(3));

    b.Send("cmd_bogus|x");
    EXPECT_TRUE(b.WaitClosed());
    EXPECT_TRUE(a.WaitFor("cmd_userleft|bob"));
    EXPECT_TRUE(WaitUsers(2)) << "counted down exactly once";

    a.TakeReceived();
    // A text without a bar is handled like an unknown command, and this holds for a connection
    // that has not logged in as well.
    quiet.Send("no bar at all");
    EXPECT_TRUE(quiet.WaitClosed());
    EXPECT_TRUE(WaitUsers(1));
    EXPECT_TRUE(Quiet(a)) << "a connection that never logged in leaves unannounced";
}

TEST_F(Engine, LoggedOutConnectionsAreServedOnlyTheirLogin) {
    RawClient a, c;
    In(a, "alice");
    ASSERT_TRUE(c.Connect(port));
    // All of these are known commands, so they are ignored and the connection stays open, unlike
    // an unknown one. Two of them name "@@nix" as the sender, which equals the placeholder
    // registered for c. A comparison of nicks alone would let them through, so the login state has
    // to be checked too.
    for (const char* m : {"cmd_getnames|", "cmd_write|1|@@nix| hi", "cmd_page|alice", "cmd_privmsg|alice|1hi",
                          "cmd_changenick|@@nix|carl", "cmd_quit|x"})
        c.SendMessage(m);
    EXPECT_TRUE(Quiet(a));
    EXPECT_TRUE(Quiet(c));
    EXPECT_FALSE(c.Closed());
    EXPECT_EQ(Nicks(), "alice,@@nix");
}

TEST_F(Engine, PrivateMessagesGoToTheTargetOnly) {
    RawClient a, b, c;
    In(a, "alice");
    In(b, "bob");
    In(c, "carl");
    a.TakeReceived();
    b.TakeReceived();
    // The first character after the target's bar is carried to the front: "4psst | ok" from alice
    // becomes "4", "alice", "--> " and "psst | ok". Bars in the text are kept.
    a.SendMessage("cmd_privmsg|bob|4psst | ok");
    EXPECT_TRUE(b.WaitFor("cmd_message|4alice--> psst | ok"));
    a.SendMessage("cmd_privmsg|alice|2note to self");
    EXPECT_TRUE(a.WaitFor("cmd_message|2alice--> note to self"));
    // A target that is not there, and the placeholder as a target, lead to nothing: no error text,
    // no delivery to a third client and no disconnect.
    a.SendMessage("cmd_privmsg|nobody|1lost");
    a.SendMessage("cmd_privmsg|@@nix|1lost");
    EXPECT_TRUE(Quiet(c));
    EXPECT_FALSE(a.Closed());
}

TEST_F(Engine, PagesAndTheirAnswersAreRelayedWithTheRegisteredNick) {
    RawClient a, b;
    In(a, "alice");
    In(b, "bob");
    a.TakeReceived();
    // The sender names the target, and the target receives the same command with the sender's nick
    // in its place. That nick comes from the server's list, as the message does not contain it.
    struct Case {
        RawClient* from;
        RawClient* to;
        std::string sent, got;
    } cases[] = {
        {&a, &b, "cmd_page|bob", "cmd_page|alice"},
        {&b, &a, "cmd_offpager|alice", "cmd_offpager|bob"},
        {&b, &a, "cmd_nopage|alice", "cmd_nopage|bob"},
        {&b, &a, "cmd_okpage|alice", "cmd_okpage|bob"},
    };
    for (Case& k : cases) {
        k.from->SendMessage(k.sent);
        EXPECT_TRUE(k.to->WaitFor(k.got)) << k.sent;
        // Taking the text checks that nothing else came with it and leaves the buffer empty for
        // the next row.
        EXPECT_EQ(k.to->TakeReceived(), k.got);
    }
    a.SendMessage("cmd_page|nobody");
    EXPECT_TRUE(Quiet(b));
    EXPECT_FALSE(a.Closed());
}

TEST_F(Engine, NickChanges) {
    RawClient a, b, idle;
    In(a, "alice");
    In(b, "bob");
    a.TakeReceived();
    ASSERT_TRUE(idle.Connect(port));

    a.SendMessage("cmd_changenick|alice|bob");
    EXPECT_TRUE(a.WaitFor("cmd_nochange|"));
    a.TakeReceived();
    a.SendMessage("cmd_changenick|alice|alice");
    EXPECT_TRUE(a.WaitFor("cmd_nochange|")) << "the own nick is held";
    a.TakeReceived();
    a.SendMessage("cmd_changenick|alice|@@nix");
    EXPECT_TRUE(a.WaitFor("cmd_nochange|")) << "the placeholder is never granted";
    a.TakeReceived();
    // Bob gives alice's nick as the old one. The request is ignored without a reply, and he stays
    // connected, as the broadcast he receives below shows; a forged chat line would have cost him
    // the connection.
    b.SendMessage("cmd_changenick|alice|zed");
    EXPECT_TRUE(Quiet(a)) << "only the holder may rename itself";

    const std::string longer = "abcdefghijklmnopqrstuvwxyz";
    a.SendMessage("cmd_changenick|alice|" + longer);
    const std::string broadcast = "cmd_changenick|alice|" + longer;
    EXPECT_TRUE(a.WaitFor(broadcast));
    EXPECT_TRUE(b.WaitFor(broadcast)) << "the broadcast carries the nick as sent";
    EXPECT_EQ(Nicks(), "abcdefghijklmnopqrst,bob,@@nix") << "the server stores it cut to 20";
    // Arrivals are told to connections that are not logged in, but nick changes are not.
    EXPECT_TRUE(Quiet(idle));
}

TEST_F(Engine, LoggingInAgain) {
    RawClient a, b;
    In(a, "alice");
    In(b, "bob");
    a.TakeReceived();
    // A second login on the same connection counts as a leave under the old nick followed by an
    // arrival under the new one. The connection stays open, so the greeting still says 2.
    b.SendMessage("rep_identify|7|robert");
    EXPECT_TRUE(b.WaitFor(Greeting(2)));
    EXPECT_TRUE(a.WaitFor("cmd_newuser|robert"));
    // Messages carry no end mark on the wire, so two of them read as one joined text. Comparing
    // the whole text checks their order as well.
    EXPECT_EQ(a.TakeReceived(), "cmd_userleft|bobcmd_newuser|robert");

    // The nick is held by the very connection that asks for it, and that is enough to refuse and
    // close it. The others are then told that robert left.
    b.Send("rep_identify|7|robert");
    EXPECT_TRUE(b.WaitClosed());
    // "cmd_nickinuse|" has 14 characters. The end of the buffer is compared because the greeting
    // of the second login still stands before it, which also makes the buffer long enough for the
    // subtraction.
    EXPECT_EQ(b.Received().substr(b.Received().size() - 14), "cmd_nickinuse|");
    EXPECT_TRUE(a.WaitFor("cmd_userleft|robert"));
    EXPECT_TRUE(WaitUsers(1));
}

TEST_F(Engine, FileOfferAnswersOnlyAnswerAnOpenOffer) {
    RawClient a, b, c;
    In(a, "alice");
    In(b, "bob");
    In(c, "carl");
    a.TakeReceived();
    b.TakeReceived();

    c.SendMessage("req_oksend|alice|6.6.6.6");
    EXPECT_TRUE(Quiet(a)) << "no offer from alice to carl is open";

    a.SendMessage("cmd_sendfile|bob|carl|10|x.txt");
    EXPECT_TRUE(Quiet(b)) << "an offer in another's name is ignored";
    // The relayed offer leaves out the target, so bob gets the sender, the size and the file name.
    // It also opens the offer from alice to bob that his answer has to match.
    a.SendMessage("cmd_sendfile|bob|alice|10|x.txt");
    EXPECT_TRUE(b.WaitFor("cmd_sendfile|alice|10|x.txt"));

    c.SendMessage("req_oksend|alice|6.6.6.6");
    EXPECT_TRUE(Quiet(a)) << "only the target may accept";
    b.SendMessage("req_nosend|alice|carl");
    EXPECT_TRUE(Quiet(a)) << "an answer in another's name is ignored";
    // The first valid answer is passed on without its target field and uses the offer up, so the
    // second one below is dropped.
    b.SendMessage("req_oksend|alice|127.0.0.1");
    EXPECT_TRUE(a.WaitFor("req_oksend|127.0.0.1"));
    a.TakeReceived();
    b.SendMessage("req_oksend|alice|127.0.0.2");
    EXPECT_TRUE(Quiet(a)) << "the answer closed the offer";

    a.SendMessage("cmd_sendfile|bob|alice|5|y");
    ASSERT_TRUE(b.WaitFor("cmd_sendfile|alice|5|y"));
    // A busy answer has to name the answering client correctly, here bob, just as the refusal
    // above was ignored for naming carl.
    b.SendMessage("req_busysend|alice|bob");
    EXPECT_TRUE(a.WaitFor("req_busysend|bob"));
    a.TakeReceived();

    a.SendMessage("cmd_sendfile|bob|alice|5|z");
    ASSERT_TRUE(b.WaitFor("cmd_sendfile|alice|5|z"));
    a.SendMessage("cmd_changenick|alice|ann");
    ASSERT_TRUE(b.WaitFor("cmd_changenick|alice|ann"));
    a.TakeReceived();
    // The answer uses the new nick, so it does find a connection. Silence therefore means that the
    // offer is gone and not merely that the nick is unknown.
    b.SendMessage("req_oksend|ann|127.0.0.1");
    EXPECT_TRUE(Quiet(a)) << "a nick change withdraws the offer";
}

TEST_F(Engine, EachAnswerMatchesOneOfSeveralOffersToTheSameTarget) {
    RawClient a, b;
    In(a, "alice");
    In(b, "bob");
    a.TakeReceived();
    // Offers between the same two clients are counted, not merged. Two are open here: the busy
    // answer leaves one, the accepting answer leaves none, and a third answer is ignored.
    a.SendMessage("cmd_sendfile|bob|alice|1|one");
    a.SendMessage("cmd_sendfile|bob|alice|2|two");
    ASSERT_TRUE(b.WaitFor("cmd_sendfile|alice|2|two"));
    b.SendMessage("req_busysend|alice|bob");
    ASSERT_TRUE(a.WaitFor("req_busysend|bob"));
    a.TakeReceived();
    b.SendMessage("req_oksend|alice|127.0.0.1");
    EXPECT_TRUE(a.WaitFor("req_oksend|127.0.0.1")) << "the second offer still waited for its answer";
    a.TakeReceived();
    b.SendMessage("req_oksend|alice|127.0.0.1");
    EXPECT_TRUE(Quiet(a)) << "two offers, two answers";
}

TEST_F(Engine, NobodyLogsInAsThePlaceholder) {
    RawClient a, b, c;
    In(a, "alice");
    In(b, "bob");
    a.TakeReceived();
    // Logged in, then again as the placeholder: refused, and the leave told.
    b.Send("rep_identify|7|@@nix");
    EXPECT_TRUE(b.WaitClosed());
    EXPECT_NE(b.Received().find("cmd_nickinuse|"), std::string::npos) << b.Received();
    EXPECT_TRUE(a.WaitFor("cmd_userleft|bob"));
    // A fresh connection cannot take it either.
    ASSERT_TRUE(c.Connect(port));
    c.Send("rep_identify|7|@@nix");
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(c.Received(), "cmd_nickinuse|");
    EXPECT_TRUE(WaitUsers(1));
    // The refused connection c must not have been announced to alice at any point, neither before
    // nor after its close.
    EXPECT_EQ(a.Received().find("cmd_newuser|@@nix"), std::string::npos) << a.Received();
}

TEST_F(Engine, ANewcomerIsGreetedFirstAndGetsTheRestInOrder) {
    RawClient a, b, c;
    In(a, "alice");
    ASSERT_TRUE(b.Connect(port));
    b.Send("rep_identify|7|bob");
    ASSERT_TRUE(b.WaitFor(Greeting(2)));
    // The greeting has to arrive alone. What follows is held back until the newcomer asks for the
    // names or some time has passed, so a client can deal with its greeting first.
    EXPECT_EQ(b.TakeReceived(), Greeting(2));
    a.SendMessage("cmd_write|0|alice| one");
    a.SendMessage("cmd_page|bob");
    b.Send("cmd_getnames|");
    ASSERT_TRUE(b.WaitFor("@"));
    // The held chat line and page come out in the order they were sent, and the answer to
    // cmd_getnames follows them. The texts run together because nothing separates messages on the
    // wire.
    EXPECT_EQ(b.TakeReceived(), "cmd_message|0|alice| onecmd_page|alicecmd_names|alice,bob@");
    a.SendMessage("cmd_write|0|alice| two");
    // The short time limit is the point here: once the names were asked for, nothing is held back
    // any more.
    EXPECT_TRUE(b.WaitFor("cmd_message|0|alice| two", 100)) << "and then at once again";

    // A newcomer that never asks for the names gets what comes all the same.
    ASSERT_TRUE(c.Connect(port));
    c.Send("rep_identify|7|carl");
    ASSERT_TRUE(c.WaitFor(Greeting(3)));
    c.TakeReceived();
    a.SendMessage("cmd_write|0|alice| three");
    b.SendMessage("cmd_write|0|bob| four");
    // The longer limit leaves room for the holding time to run out by itself.
    EXPECT_TRUE(c.WaitFor("four", 1000));
    EXPECT_EQ(c.TakeReceived(), "cmd_message|0|alice| threecmd_message|0|bob| four");

    // What comes before a login waits behind the greeting.
    RawClient d, e;
    ASSERT_TRUE(d.Connect(port));
    // Makes sure d is counted fourth before emil connects. The greeting of d then says 5, and dora
    // stands before emil in the names although she logs in after him.
    ASSERT_TRUE(WaitUsers(4));
    In(e, "emil");
    d.Send("rep_identify|7|dora");
    ASSERT_TRUE(d.WaitFor("cmd_greet|"));
    EXPECT_EQ(d.Received().substr(0, Greeting(5).size()), Greeting(5));
    d.Send("cmd_getnames|");
    ASSERT_TRUE(d.WaitFor("@"));
    EXPECT_EQ(d.TakeReceived(), Greeting(5) + "cmd_newuser|emilcmd_names|alice,bob,carl,dora,emil@");
}

TEST_F(Engine, LeavingClientsAreAnnouncedOnce) {
    RawClient a, b, c;
    In(a, "alice");
    In(b, "bob");
    a.TakeReceived();
    ASSERT_TRUE(c.Connect(port));
    ASSERT_TRUE(WaitUsers(3));
    c.Close();
    // Lets the logged-out connection leave completely before bob does, so that a wrong notice
    // about it would show up in the exact comparison at the end.
    EXPECT_TRUE(WaitUsers(2));
    b.Reset();
    EXPECT_TRUE(a.WaitFor("cmd_userleft|bob"));
    EXPECT_TRUE(WaitUsers(1));
    EXPECT_EQ(a.TakeReceived(), "cmd_userleft|bob");
}

TEST_F(Engine, GarbageAndFloodsNeverStopTheOthers) {
    RawClient a, b;
    In(a, "alice");
    In(b, "bob");
    a.TakeReceived();

    RawClient g;
    ASSERT_TRUE(g.Connect(port));
    // The length is passed because the text starts with a zero byte, where a string built without
    // a length would end at once.
    g.Send(std::string("\0\x01\xff|\x80garbage\0", 12));
    EXPECT_TRUE(g.WaitClosed());

    // Many connections that come and go, some with a reset. (Paced a little:
    // the listen backlog is short, and a dropped connect waits a second.)
    for (int i = 0; i < 300; ++i) {
        RawClient t;
        ASSERT_TRUE(t.Connect(port));
        PumpFor(1);
        // Odd rounds end with a reset, even ones just let the client go out of scope, so both ways
        // of leaving are covered.
        if (i % 2) t.Reset();
    }
    // All 300 connections must be off the count again, which leaves alice and bob.
    ASSERT_TRUE(WaitUsers(2));

    // A huge chat line from a logged-in client: framing cuts it into pieces,
    // the first is relayed, a later piece is no command and ends the sender.
    std::string huge = "cmd_write|1|bob| " + std::string(16 << 20, 'x');
    // 16 << 20 makes 16 MiB of text, far more than one read takes, hence the long time limits
    // below.
    b.Send(huge);
    EXPECT_TRUE(b.WaitClosed(20000));
    EXPECT_TRUE(a.WaitFor("cmd_userleft|bob", 20000));
    a.TakeReceived();
    a.SendMessage("cmd_write|1|alice| still here");
    EXPECT_TRUE(a.WaitFor("cmd_message|1|alice| still here"));
    EXPECT_FALSE(a.Closed());
}

TEST_F(Engine, AStalledReaderIsDroppedAndCostsTheOthersNothing) {
    RawClient a, b, stalled;
    In(a, "alice");
    In(b, "bob");
    // The stalled one never reads; a small receive buffer makes it fill fast.
    ASSERT_TRUE(stalled.Connect(port, "127.0.0.1", 4096));
    stalled.Send("rep_identify|7|stall");
    // Watches the server's list and not the client, since reading from the stalled client would
    // empty the buffer that has to fill.
    ASSERT_TRUE(PumpUntil([&] { return Nicks().find("stall") != std::string::npos; }));
    const auto& clients = *form->TcpServer1->Clients;
    // The socket is looked up while the nick is listed, because no entry leads to it after the
    // drop. The loop asks for its backlog only while the nick is still there.
    const win::SOCKET toStalled = clients.GetSocket(clients.IndexOfNick("stall"));
    a.TakeReceived();
    b.TakeReceived();
    const std::string text(4000, 'y');
    std::size_t mostWaiting = 0;  // the stalled reader's largest backlog at the server
    std::string relayed;          // what every reader is owed, in order
    int sent = 0;
    bool dropped = false;
    // Closed loop, as a chat client does: the next line after the last came
    // back. Each line differs, so a lost or reordered one shows.
    for (; sent < 5000 && !dropped; ++sent) {
        const std::string line = std::to_string(sent) + ":" + text;
        a.Send("cmd_write|1|alice| " + line);
        // Waiting for the own line keeps alice's messages apart and her backlog small, so the
        // growing backlog belongs to the stalled reader.
        ASSERT_TRUE(a.WaitFor(line, 5000));
        a.TakeReceived();
        relayed += "cmd_message|1|alice| " + line;
        dropped = Nicks().find("stall") == std::string::npos;
        if (!dropped) mostWaiting = std::max(mostWaiting, form->TcpServer1->Unwritten(toStalled));
    }
    EXPECT_TRUE(dropped) << "the stalled reader was never dropped after " << sent << " lines";
    // Dropped for passing the server's one limit (the last line may have
    // gone before it was looked at), not at some smaller queue on the way,
    // nor with a second one holding more.
    EXPECT_GE(mostWaiting + 2 * relayed.size() / static_cast<std::size_t>(sent), THarbeck::kMaxBacklog);
    // The quotient is the mean length of a relayed line, about 4025 bytes: 21 of prefix, the
    // number with its colon, and 4000 of text. The backlog may pass the limit by one such line.
    // The loop runs at least once, so sent is not zero.
    EXPECT_LE(mostWaiting, THarbeck::kMaxBacklog + relayed.size() / static_cast<std::size_t>(sent));
    a.SendMessage("cmd_write|1|alice| after");
    relayed += "cmd_message|1|alice| after";
    ASSERT_TRUE(b.WaitFor("cmd_message|1|alice| after", 20000));
    std::string got = b.TakeReceived();
    const std::string left = "cmd_userleft|stall";
    // The leave notice stands at some point between the lines that cannot be foretold. It is cut
    // out once; a second find shows that it came a single time, and the rest can then be compared
    // with the relayed lines byte for byte.
    const auto at = got.find(left);
    ASSERT_NE(at, std::string::npos);
    got.erase(at, left.size());
    EXPECT_EQ(got.find(left), std::string::npos);
    // The other reader got every byte of every line, in order.
    EXPECT_EQ(got.size(), relayed.size());
    EXPECT_TRUE(got == relayed);
}

TEST(IpMatches, PatternsMatchPartByPart) {
    struct Case {
        const char* address;
        std::vector<std::string> patterns;
        bool match;
    } cases[] = {
        {"123.34.12.12", {}, false},
        {"123.34.12.12", {"*.*.*.*"}, true},
        {"123.34.12.12", {"123.34.12.12"}, true},
        {"123.34.12.12", {"123.34.12.1"}, false},
        {"123.34.12.12", {"123.034.12.12"}, false},
        {"192.168.1.7", {"192.168.*"}, false},
        {"192.168.1.7", {"192.168.*.*"}, true},
        {"192.168.1.7", {"10.*.*.*", "192.168.1.*"}, true},
        {"192.168.1.7", {"10.*.*.*", "192.169.1.*"}, false},
        {"1.2.3.4.5", {"1.2.3.*"}, true},
        {"1.2.3.4", {"1.2.3.4.5"}, false},
        {"123456789.1.1.1", {"12345678.1.1.1"}, true},  // parts count to 8 characters
    };
    // Parts are compared as text, so "034" does not equal "34". A star covers one part, so
    // "192.168.*" misses the fourth and fails. "123456789" matches "12345678" because their first
    // eight characters agree. An empty pattern list matches nothing.
    for (const Case& c : cases)
        EXPECT_EQ(TForm1::IpMatches(c.address, c.patterns), c.match) << c.address << " " << c.patterns.size();
}

}  // namespace
