// The client's setup dialog: its form, the colour lists, and the whole
// exchange of the chat window's Setup with client.ini, a scripted server,
// the real server and the tray.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCheckBox>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/WSockets.h"
#include "client/clientmain.h"
#include "client/clientsetup.h"
#include "client/clienttray.h"
#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/graphics.h"
#include "platform/lang.h"
#include "platform/shell.h"
#include "platform/sysutils.h"
#include "tests/common/dialogs.h"
#include "tests/common/scriptedserver.h"
#include "tests/common/serverprocess.h"
#include "tests/common/testing.h"
#include "tests/e2e/settingsfile.h"

using namespace testing_support;

namespace {

using Strings = std::vector<std::string>;

// Both texts stand at the call, English first, so one expectation serves either language build;
// win::kGerman picks which of them is returned.
const char* T(const char* eng, const char* ger) { return win::kGerman ? ger : eng; }
// Brings dialog texts to the single-byte form the ini file and the expected strings use, so both
// sides of a comparison are plain bytes.
std::string A(const QString& s) { return win::QStringToAnsi(s); }
std::string Title(const std::string& nick) { return "Brambix-Client V1.7 - " + nick; }
// The leading 0 is part of the line kept in the chat list, in the same way as a message sent as
// "0still here" appears there with its 0.
std::string Exists(const std::string& n) {
    return "0" + n + " " + T("already exists! - try again.", "gibt es schon. nochmal versuchen.");
}
// The escape \xDF is one ANSI byte; it ends before the t because t is not a hex digit, so the
// literal needs no splitting.
std::string KnownAs(const std::string& a, const std::string& b) {
    return "0" + a + " " + T("is now known as", "hei\xDFt jetzt") + " " + b + ".";
}
// An empty list gives an empty string. The polling conditions call this before any line has
// arrived, when back() on an empty vector would be undefined.
std::string Last(const TForm1& f) { return f.Listbox1->Count() ? f.Listbox1->Lines().back() : std::string(); }
std::string ServerProgram() { return win::kGerman ? "harbeck-ger" : "harbeck-eng"; }

// Stands in for the tray form behind a chat window and records what the window asks of it, in call
// order. One complete Setup is expected to leave false, then true, in menuStates. The about box
// call does nothing, so no modal box can hold up a test.
class SetupShell : public TClientShell {
public:
    Strings toolTips;
    // One entry per call. The entries pile up over all clients that use this shell, so a test that
    // runs several clients clears them before comparing the whole list.
    std::vector<bool> menuStates;
    void SetToolTip(const std::string& t) override { toolTips.push_back(t); }
    void SetMenuItemsEnabled(bool e) override { menuStates.push_back(e); }
    void ShowAboutBox() override {}
};

// What a test does while the dialog is open; it says how the dialog ends.
enum class End { Ok, Cancel, CloseBox, Nothing };
using Fill = std::function<End(TForm2&)>;

// Gives a test its own settings folder, recorded message boxes and a recording shell. The chat
// windows hold a pointer to shell, so they have to be destroyed before the fixture; the tests keep
// them as locals or reset them in TearDown.
class SetupTest : public ::testing::Test {
protected:
    TempWinDir dir;
    RecordedDialogs boxes;
    SetupShell shell;
    // The command line of the test process as it was found, with the program name at index 0.
    Strings savedArgs;
    // Set when the dialog was still visible after the chosen ending had been tried. A test that
    // expects a button to close the dialog checks that this stayed false.
    bool dialogLeftOpen = false;

    void SetUp() override {
        // ParamCount leaves out the program name, which is ParamStr(0), so the loop runs up to and
        // including the count.
        for (int i = 0; i <= win::ParamCount(); ++i) savedArgs.push_back(win::ParamStr(i));
        // With a program name and no parameter the client works on the Config0 section. A test for
        // another profile sets its own arguments before it creates the window.
        SetArgs({"wendlow"});
    }
    void TearDown() override {
        // The hook is static and its lambda refers to this fixture and to locals of the test. A
        // failed ASSERT can leave a test before the hook is cleared, so it is cleared here again.
        TForm2::OnShown = nullptr;
        SetArgs(savedArgs);
    }
    // Takes the strings by value because argv needs writable characters. The pointers lead into
    // this local copy and end with the call.
    static void SetArgs(Strings args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        win::SetCommandLine(static_cast<int>(argv.size()), argv.data());
    }
    std::string Ini() const { return dir.read("client.ini"); }
    // Reads the file anew at every call, so it shows what is on disk now and not what a client
    // holds in memory. A key that is not there comes back as "<missing>".
    std::string Config(const std::string& key) const { return IniValue(Ini(), "Config0", key); }

    // A chat window on these Config0 lines, the about box off.
    std::unique_ptr<TForm1> Client(const std::string& config) {
        // Replaces the whole file, including what an earlier client saved. It must be written
        // before Create, which takes the settings from it.
        dir.write("client.ini", "[About0]\r\nShow=0\r\n[Config0]\r\n" + config);
        auto f = std::make_unique<TForm1>(&shell);
        f->Create();
        return f;
    }
    static std::string Server(int port, const std::string& nick) {
        return "Host=127.0.0.1\r\nPort=" + std::to_string(port) + "\r\nNick=" + nick + "\r\n";
    }
    bool Connect(TForm1& f) {
        // The same menu item disconnects a connected client, so this is for a client that is not
        // connected. The result is false when the connection does not come up in time.
        f.Connect1->trigger();
        return PumpUntil([&] { return f.IsConnected; });
    }

    // Arms the dialog's hook: fill runs inside the modal loop; a dialog the
    // test did not end is cancelled, so nothing ever hangs.
    void Arm(Fill fill) {
        // Each arming starts afresh, so the flag speaks for the latest dialog and not for an
        // earlier one in the same test.
        dialogLeftOpen = false;
        // fill is copied into the hook because the parameter is gone when the dialog opens. What
        // fill itself captures by reference has to live until the modal loop has ended.
        TForm2::OnShown = [this, fill](TForm2& d) {
            const End end = fill(d);
            // The endings go through the real buttons and the real close event, so the dialog's
            // own handling decides the result instead of a value set by the test.
            if (end == End::Ok) d.ok->click();
            else if (end == End::Cancel) d.Button1->click();
            else if (end == End::CloseBox) d.close();
            // Reached with the dialog visible when End::Nothing was returned and nothing else
            // closed it, or when a button had no effect. Without this the modal loop would keep
            // running and the test would hang.
            if (d.isVisible()) {
                dialogLeftOpen = true;
                d.done(QDialog::Rejected);
            }
        };
    }
    // The chat window's menu item Setup, as the user chooses it.
    void RunSetup(TForm1& f, Fill fill) {
        Arm(std::move(fill));
        // Returns only after the dialog has ended, since the modal loop runs inside the trigger.
        // Checks placed after RunSetup therefore see the finished exchange, while checks on the
        // open dialog belong in fill.
        f.Setup->trigger();
        // fill usually captures locals of the caller, so the hook must not outlive this call.
        TForm2::OnShown = nullptr;
    }
};

// Focuses w in its active window and presses the key where Qt sends it.
void Press(QWidget* w, int key, const QString& text = QString()) { EXPECT_TRUE(UserKey(w, key, text)); }

// ------------------------------------------------------------ the form

TEST_F(SetupTest, FormControlsPlacesTabOrderAndTextsOfTheBuild) {
    // Built without a chat window, so the texts checked here are those the form has before any
    // settings are filled in.
    TForm2 d;
    EXPECT_EQ(A(d.windowTitle()), "Setup");
    EXPECT_EQ(d.size(), QSize(297, 320));
    EXPECT_FALSE(d.windowIcon().isNull());
    // A window of fixed size would have equal minimum and maximum sizes.
    EXPECT_NE(d.minimumSize(), d.maximumSize()) << "sizeable";

    // A null eng marks a control whose text is not compared, as for the two colour lists.
    struct Control {
        QWidget* w;
        QRect place;
        const char* eng;
        const char* ger;
    };
    // The order of the rows is the expected tab order and not the layout: ok comes before
    // ComboBox1, and Button1 before pager. Sorting the rows by position would break the focus
    // check below.
    const std::vector<Control> focusable = {
        {d.Host, {15, 25, 121, 21}, "127.0.0.1", "127.0.0.1"},
        {d.Port, {160, 25, 121, 21}, "1007", "1007"},
        {d.nick, {15, 75, 121, 21}, "??", "??"},
        {d.ok, {70, 259, 75, 25}, "ok", "ok"},
        {d.ComboBox1, {160, 75, 121, 22}, nullptr, nullptr},
        {d.onstartconnect, {20, 125, 136, 17}, "connect on Startup", "beim Start verbinden"},
        {d.ontop, {20, 145, 136, 17}, "always on top", "immer im Vordergrund"},
        {d.pop, {20, 165, 136, 17}, "on message pop up", "bei Nachricht aufpopen"},
        {d.ComboBox2, {170, 140, 111, 22}, nullptr, nullptr},
        {d.Button1, {160, 259, 75, 25}, "Cancel", "Abbruch"},
        {d.pager, {20, 185, 153, 17}, "pager on", "Pager an"},
        {d.speaker, {20, 205, 177, 17}, "use internal speaker", "internen Lautsprecher verwenden"},
        {d.filerequest, {20, 228, 177, 17}, "accept Filerequests", "Dateianfragen annehmen"},
    };
    // Check boxes and push buttons share QAbstractButton, so one cast serves both. Other widgets
    // yield an empty string.
    auto textOf = [](QWidget* w) -> std::string {
        if (auto* e = qobject_cast<QLineEdit*>(w)) return A(e->text());
        if (auto* b = qobject_cast<QAbstractButton*>(w)) return A(b->text());
        return {};
    };
    for (size_t i = 0; i < focusable.size(); ++i) {
        const Control& c = focusable[i];
        SCOPED_TRACE("control " + std::to_string(i));
        if (qobject_cast<QCheckBox*>(c.w)) {
            // A check box keeps its place and grows only as far as its text needs.
            EXPECT_EQ(c.w->pos(), c.place.topLeft());
            EXPECT_EQ(c.w->height(), c.place.height());
            EXPECT_GE(c.w->width(), c.place.width());
            // The width may exceed the table only up to the size hint. A box listed at 136 whose
            // hint is 150 may be 136 to 150 wide; with a hint of 120 it must be exactly 136.
            EXPECT_LE(c.w->width(), std::max(c.place.width(), c.w->sizeHint().width()));
            EXPECT_LE(c.w->geometry().right(), d.width());
        } else {
            EXPECT_EQ(c.w->geometry(), c.place);
        }
        if (c.eng) {
            EXPECT_EQ(textOf(c.w), T(c.eng, c.ger));
        }
    }
    // Tab order: each control's next focusable one is the next in the table.
    for (size_t i = 0; i + 1 < focusable.size(); ++i) {
        // Qt's focus chain also holds widgets that take no focus, such as the labels, so those are
        // skipped before comparing. The loop stops one short of the end because the chain is
        // circular and the last control has no successor in the table.
        QWidget* next = focusable[i].w->nextInFocusChain();
        while (next && next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
        EXPECT_EQ(next, focusable[i + 1].w) << "after control " << i;
    }

    // Only the top left corner is compared, not the size, because a label's extent can depend on
    // the font.
    struct Label {
        QLabel* l;
        QPoint at;
        const char* eng;
        const char* ger;
    };
    for (const Label& l :
         {Label{d.Label1, {15, 10}, "Server-Adress:", "Server-Adresse:"},
          Label{d.Label2, {160, 10}, "Server-Port:", "Server-Port:"}, Label{d.Label3, {15, 60}, "Nick:", "Nick:"},
          Label{d.Label4, {160, 60}, "Textcolor:", "Schriftfarbe:"},
          Label{d.Label5, {170, 125}, "Backgroundcolor:", "Hintergrundfarbe:"}}) {
        EXPECT_EQ(A(l.l->text()), T(l.eng, l.ger));
        EXPECT_EQ(l.l->pos(), l.at) << l.eng;
        EXPECT_EQ(l.l->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_EQ(d.Bevel1->geometry(), QRect(15, 105, 266, 16));
    EXPECT_EQ(d.Bevel1->focusPolicy(), Qt::NoFocus);

    EXPECT_EQ(d.nick->maxLength(), 20);
    for (QPushButton* b : {d.ok, d.Button1}) {
        // In a QDialog, Enter presses the default button, and a focused button with autoDefault
        // takes that role. Both properties have to be off, or the Enter cases of the next test
        // would close the dialog.
        EXPECT_FALSE(b->isDefault());
        EXPECT_FALSE(b->autoDefault());
    }
    for (TOwnerDrawList* list : {d.ComboBox1, d.ComboBox2}) {
        EXPECT_FALSE(list->isEditable());
        // Stops the test on a wrong count, since the loop below reads rows 0 to 9 by index.
        ASSERT_EQ(list->count(), 10);
        // An item's text is the digit of its own row, so row 7 reads "7" and index and stored
        // colour value are interchangeable.
        for (int i = 0; i < 10; ++i) EXPECT_EQ(A(list->itemText(i)), std::string(1, char('0' + i)));
        EXPECT_EQ(list->itemDelegate()->sizeHint(QStyleOptionViewItem(), list->model()->index(0, 0)).height(), 16);
    }
}

TEST_F(SetupTest, ShownCentredEnterAndEscPressNothingAndTheCloseBoxCancels) {
    // result is compared only for cases that close the dialog; in the rows with stillOpen set it
    // is a filler.
    struct Case {
        const char* name;
        std::function<void(TForm2&)> act;
        bool stillOpen;
        int result;
    };
    const std::vector<Case> cases = {
        {"Esc in the nick edit",
         [](TForm2& d) {
             d.nick->setFocus();
             Press(d.nick, Qt::Key_Escape);
         },
         true, 0},
        {"Enter in the nick edit",
         [](TForm2& d) {
             d.nick->setFocus();
             Press(d.nick, Qt::Key_Return);
         },
         true, 0},
        {"Enter on the focused ok",
         [](TForm2& d) {
             d.ok->setFocus();
             Press(d.ok, Qt::Key_Return);
         },
         true, 0},
        {"Esc on the focused Cancel",
         [](TForm2& d) {
             d.Button1->setFocus();
             Press(d.Button1, Qt::Key_Escape);
         },
         true, 0},
        {"the close box", [](TForm2& d) { d.close(); }, false, QDialog::Rejected},
        {"ok", [](TForm2& d) { d.ok->click(); }, false, QDialog::Accepted},
        {"Cancel", [](TForm2& d) { d.Button1->click(); }, false, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets a new dialog, so neither focus nor a result carries over from the case
        // before.
        TForm2 d;
        bool open = false;
        QPoint at;
        TForm2::OnShown = [&](TForm2& dlg) {
            // The position is read before the action, while the dialog is certainly on the screen.
            at = dlg.pos();
            c.act(dlg);
            // Visibility tells whether the action ended the dialog. If it did not, the test has to
            // end the loop itself, and the result then comes from the test and says nothing about
            // the key.
            open = dlg.isVisible();
            if (open) dlg.done(QDialog::Rejected);
        };
        const int result = d.ShowModal();
        // The lambda refers to at, open and c of this pass, which are gone in the next one.
        TForm2::OnShown = nullptr;
        EXPECT_EQ(open, c.stillOpen);
        if (!c.stillOpen) {
            EXPECT_EQ(result, c.result);
        }
        // Integer division drops the odd pixel: on a 1024 by 768 screen the corner is at 727 / 2 =
        // 363 and 448 / 2 = 224.
        EXPECT_EQ(at, QPoint((win::ScreenWidth() - 297) / 2, (win::ScreenHeight() - 320) / 2));
    }
}

TEST_F(SetupTest, TheNickEditStopsAtTwentyCharactersTypedOrPasted) {
    TForm2 d;
    const QString twenty(20, 'n');
    d.nick->setText(twenty);
    EXPECT_EQ(d.nick->text(), twenty) << "twenty are taken whole";

    d.nick->clear();
    d.nick->setFocus();
    // Twenty-five key presses against a limit of twenty: the last five must leave the text as it
    // is.
    for (int i = 0; i < 25; ++i) Press(d.nick, Qt::Key_A, "a");
    EXPECT_EQ(d.nick->text(), QString(20, 'a'));

    d.nick->clear();
    QGuiApplication::clipboard()->setText(QString(25, 'p'));
    // Makes sure the clipboard really holds the 25 characters, so that a failure after the paste
    // points at the edit and not at the clipboard.
    ASSERT_EQ(QGuiApplication::clipboard()->text(), QString(25, 'p'));
    d.nick->paste();
    EXPECT_EQ(d.nick->text(), QString(20, 'p'));
    d.nick->setText(QString(10, 'x'));
    // Puts the cursor at the end without a selection, so the insert adds to the ten x and replaces
    // nothing. Of the fifteen y, ten fit before the limit of twenty.
    d.nick->end(false);
    d.nick->insert(QString(15, 'y'));
    EXPECT_EQ(d.nick->text(), QString(10, 'x') + QString(10, 'y'));
}

// ------------------------------------------------------------ the colour lists

QColor Digit(bool background, int digit) {
    // Indexed by the stored digit, so the caller must keep to 0 to 9; there is no range check.
    static const QColor text[10] = {QColor(0, 0, 0),   QColor(0, 128, 0),   QColor(255, 0, 0),     QColor(255, 255, 0),
                                    QColor(0, 0, 128), QColor(128, 0, 128), QColor(128, 128, 128), QColor(0, 255, 255),
                                    QColor(0, 255, 0), QColor(0, 0, 255)};
    // The two lists differ in one digit only: 0 is black as text colour and white as background.
    if (background && digit == 0) return QColor(255, 255, 255);
    return text[digit];
}

// Compares single pixels inside and outside the bar, once through the item delegate and once on a
// picture of the closed list. The sample points are derived from the font's measurements, so the
// test does not depend on a particular font size.
TEST_F(SetupTest, ItemsAndTheClosedFieldDrawABarOfTheDigitsColourAsWideAsTheWordSetup) {
    TForm2 d;
    d.show();
    for (bool background : {false, true}) {
        TOwnerDrawList* list = background ? d.ComboBox2 : d.ComboBox1;
        const QFontMetrics fm(list->font());
        const int barW = fm.horizontalAdvance("Setup");
        const int barH = fm.height();
        // The font must leave something to sample: a bar wide enough to look inside near its right
        // edge, and lower than the 16 pixel item so that fill can show below it.
        ASSERT_GT(barW, 4);
        ASSERT_LT(barH, 16);
        const QColor base = list->palette().color(QPalette::Base);
        const QColor highlight = list->palette().color(QPalette::Highlight);
        for (int digit = 0; digit < 10; ++digit) {
            SCOPED_TRACE((background ? "background " : "text ") + std::to_string(digit));
            const QColor want = Digit(background, digit);
            // One item of the open list, selected and not.
            for (bool selected : {false, true}) {
                QImage img(list->width(), 16, QImage::Format_RGB32);
                // Magenta is none of the digit colours, so a pixel the delegate leaves unpainted
                // does not pass for a bar.
                img.fill(Qt::magenta);
                QPainter p(&img);
                QStyleOptionViewItem opt;
                opt.rect = QRect(0, 0, list->width(), 16);
                opt.palette = list->palette();
                opt.state = QStyle::State_Enabled | (selected ? QStyle::State_Selected : QStyle::State_None);
                list->itemDelegate()->paint(&p, opt, list->model()->index(digit, 0));
                // Painting has to be finished before the image is read.
                p.end();
                const QColor fill = selected ? highlight : base;
                EXPECT_EQ(img.pixelColor(1, 1), want);
                // With a bar of 30 by 13 pixels the points are (1, 1) and (28, 11) inside it, (33,
                // 2) to its right and (1, 14) below it. Together they fix both the colour and the
                // extent.
                EXPECT_EQ(img.pixelColor(barW - 2, barH - 2), want);
                EXPECT_EQ(img.pixelColor(barW + 3, 2), fill) << "the rest keeps the item's fill";
                EXPECT_EQ(img.pixelColor(1, barH + 1), fill) << "one line high";
            }
            // The closed field shows the selected item the same way.
            list->SetItemIndex(digit);
            const QImage shot = list->grab().toImage();
            // The grabbed picture shows the whole control with its frame and arrow, so the points
            // are taken relative to the field's own rectangle.
            const QRect field = list->FieldRect();
            EXPECT_EQ(shot.pixelColor(field.left() + 1, field.top() + 1), want);
            // The closed field is expected on the base colour, even though its item is the
            // selected one.
            EXPECT_EQ(shot.pixelColor(field.left() + barW + 3, field.top() + 2), base);
        }
        list->SetItemIndex(-1);
        const QImage none = list->grab().toImage();
        const QRect field = list->FieldRect();
        EXPECT_EQ(none.pixelColor(field.left() + 1, field.top() + 1), base) << "no selection, no bar";
    }
}

TEST_F(SetupTest, AnIndexOutsideTheDigitsSelectsNothing) {
    TForm2 d;
    for (int i : {-1, 10, 72, -48}) {
        // Selecting row 3 first proves that the invalid index clears the selection. Without it a
        // call that was simply ignored could pass.
        d.ComboBox1->SetItemIndex(3);
        d.ComboBox1->SetItemIndex(i);
        EXPECT_EQ(d.ComboBox1->ItemIndex(), -1) << i;
        EXPECT_EQ(d.ComboBox1->SelectedText(), QString());
    }
}

// ------------------------------------------------------------ the exchange

const char* const kConfigOrder[] = {"Host",  "Port",  "Nick",  "Farbe",   "Backcol",    "Onstartconnect",
                                    "Ontop", "Popup", "Pager", "Speaker", "Filerequest"};

TEST_F(SetupTest, OkWithoutChangesWritesEveryConfigKeyInOrderWithTheSameValues) {
    // No Config keys yet: the defaults are shown and written, in order.
    auto f = Client("");
    bool itemsDisabled = false;
    RunSetup(*f, [&](TForm2& d) {
        // Read inside the open dialog, because the list has a second entry once Setup has
        // returned. Exactly one call, with false, must have come by now.
        itemsDisabled = shell.menuStates == std::vector<bool>{false};
        EXPECT_EQ(A(d.Host->text()), "localhost");
        EXPECT_EQ(A(d.Port->text()), "1007");
        EXPECT_EQ(A(d.nick->text()), "??");
        EXPECT_EQ(d.ComboBox1->ItemIndex(), 0);
        EXPECT_EQ(d.ComboBox2->ItemIndex(), 0);
        for (QCheckBox* c : {d.onstartconnect, d.ontop, d.pop, d.pager, d.speaker, d.filerequest})
            EXPECT_FALSE(c->isChecked());
        return End::Ok;
    });
    EXPECT_FALSE(dialogLeftOpen);
    EXPECT_TRUE(itemsDisabled);
    // The items are switched off before the dialog and on after it, once each.
    EXPECT_EQ(shell.menuStates, (std::vector<bool>{false, true}));
    EXPECT_EQ(TForm2::Current(), nullptr) << "freed";
    // A sequence of key and value pairs, so this comparison covers the order in the file as well
    // as the values. It also fails on an extra key.
    IniKeys want;
    const char* values[] = {"localhost", "1007", "??", "0", "0", "0", "0", "0", "0", "0", "0"};
    // The values stand in the order of kConfigOrder, one for each key; a box without a tick is
    // written as 0.
    for (size_t i = 0; i < std::size(kConfigOrder); ++i) want.emplace_back(kConfigOrder[i], values[i]);
    EXPECT_EQ(SectionKeys(Ini(), "Config0"), want);

    // Every option on, odd colours: the dialog shows them and writes them back.
    auto g = Client(
        "Host=chat.example\r\nPort=4711\r\nNick=Zed\r\nFarbe=4\r\nBackcol=9\r\nOnstartconnect=0\r\n"
        "Ontop=1\r\nPopup=5\r\nPager=1\r\nSpeaker=1\r\nFilerequest=1\r\n");
    RunSetup(*g, [&](TForm2& d) {
        EXPECT_EQ(d.ComboBox1->ItemIndex(), 4);
        EXPECT_EQ(d.ComboBox2->ItemIndex(), 9);
        EXPECT_FALSE(d.onstartconnect->isChecked());
        // Popup=5 must show as ticked: a value other than 0 or 1 still counts as on here.
        for (QCheckBox* c : {d.ontop, d.pop, d.pager, d.speaker, d.filerequest}) EXPECT_TRUE(c->isChecked());
        return End::Ok;
    });
    // A map ignores order, which the first half has covered. Popup went in as 5 and comes out as
    // 1, because the dialog keeps just the tick.
    const std::map<std::string, std::string> expected = {{"Host", "chat.example"}, {"Port", "4711"},
                                                         {"Nick", "Zed"},          {"Farbe", "4"},
                                                         {"Backcol", "9"},         {"Onstartconnect", "0"},
                                                         {"Ontop", "1"},           {"Popup", "1"},
                                                         {"Pager", "1"},           {"Speaker", "1"},
                                                         {"Filerequest", "1"}};
    EXPECT_EQ(SectionMap(Ini(), "Config0"), expected);
    EXPECT_EQ(g->Nick, "Zed");
    EXPECT_TRUE(g->Ontop);
    EXPECT_TRUE(g->windowFlags() & Qt::WindowStaysOnTopHint) << "Formupdate ran";
    EXPECT_EQ(g->Listbox1->Color(), win::clBlue);
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(SetupTest, ChangesAreWrittenAndAppliedForTheRunningProfile) {
    // The parameter b7 selects profile b, whose settings are in the section Configb.
    SetArgs({"wendlow", "b7"});
    auto f = Client("");
    // The section is added to the file the first client left, and a second client is then created,
    // because settings are read in Create.
    dir.write("client.ini", Ini() + "[Configb]\r\nNick=bee\r\n");
    f = std::make_unique<TForm1>(&shell);
    f->Create();
    ASSERT_EQ(f->Nick, "bee");
    // Taken before the dialog because changing the on-top flag of a Qt window hides it and sets it
    // up again, which could move or resize it.
    const QRect place = f->geometry();
    RunSetup(*f, [](TForm2& d) {
        d.Host->setText("10.0.0.9");
        d.Port->setText("nonsense");
        d.nick->setText("Bea");
        d.ComboBox1->SetItemIndex(2);
        d.ComboBox2->SetItemIndex(3);
        for (QCheckBox* c : {d.onstartconnect, d.ontop, d.pop, d.pager, d.speaker, d.filerequest}) c->setChecked(true);
        return End::Ok;
    });
    EXPECT_EQ(IniValue(Ini(), "Configb", "Nick"), "Bea");
    EXPECT_EQ(IniValue(Ini(), "Configb", "Port"), "nonsense") << "nothing is validated";
    EXPECT_EQ(IniValue(Ini(), "Config0", "Nick"), "<missing>") << "another profile's section is untouched";
    // Host and port reach the socket at once, though no connection is opened.
    EXPECT_EQ(f->TCPClient1->Host, "10.0.0.9");
    EXPECT_EQ(f->TCPClient1->Port, "nonsense");
    EXPECT_EQ(f->Nick, "Bea");
    EXPECT_EQ(A(f->windowTitle()), Title("Bea"));
    EXPECT_EQ(f->Farbe, "2");
    EXPECT_EQ(f->Backcol, "3");
    EXPECT_TRUE(f->Onstartconnect && f->Ontop && f->Popup && f->Pager && f->Speaker && f->Filerequest);
    // Backcol 3 means yellow, the same digit table as in the colour lists.
    EXPECT_EQ(f->Listbox1->Color(), win::clYellow);
    EXPECT_EQ(f->geometry(), place) << "on top keeps the window's size and place";
    EXPECT_TRUE(shell.toolTips.empty() || shell.toolTips.back() == "Brambix-Client V1.7 - Port 1007")
        << "the tip follows only the next connect";
}

TEST_F(SetupTest, ChangedSettingsSurviveARestartOfTheClient) {
    auto f = Client("");
    RunSetup(*f, [](TForm2& d) {
        d.Host->setText("chat.example");
        d.Port->setText("2345");
        d.nick->setText("newname");
        d.ComboBox1->SetItemIndex(5);
        d.ComboBox2->SetItemIndex(9);
        d.ontop->setChecked(true);
        d.filerequest->setChecked(true);
        return End::Ok;
    });
    // The first client is gone before the second one starts, so the values below can have
    // travelled only through the file.
    f.reset();
    TForm1 again(&shell);
    again.Create();
    EXPECT_EQ(again.TCPClient1->Host, "chat.example");
    EXPECT_EQ(again.TCPClient1->Port, "2345");
    EXPECT_EQ(again.Nick, "newname");
    EXPECT_EQ(again.Farbe, "5");
    EXPECT_EQ(again.Backcol, "9");
    EXPECT_TRUE(again.Ontop && again.Filerequest);
    EXPECT_FALSE(again.Onstartconnect || again.Popup || again.Pager || again.Speaker);
}

TEST_F(SetupTest, ColourDigitsThatAreNoDigitsOpenWithoutSelection) {
    // index1 and index2 are the selections seen in the dialog, written1 and written2 the strings
    // in the file after ok. backAfter is the client's Backcol in memory, which can differ from the
    // file.
    struct Case {
        const char* farbe;
        const char* backcol;
        int index1;
        int index2;
        const char* written1;
        const char* written2;
        const char* backAfter;
        win::TColor colour;
    };
    // The first character decides: "7x" selects row 7 and is written back as "7". "x" selects
    // nothing, so "" goes to the file, and afterwards the client holds "0" with a white list. The
    // byte \xE9 covers a character outside ASCII, which is negative where char is signed.
    for (const Case& c :
         {Case{"7x", "3", 7, 3, "7", "3", "3", win::clYellow}, Case{"5", "x", 5, -1, "5", "", "0", win::clWhite},
          // An empty Backcol was made "0" at start-up already.
          Case{"", "", -1, 0, "", "0", "0", win::clWhite}, Case{"\xE9", "9z", -1, 9, "", "9", "9", win::clBlue}}) {
        SCOPED_TRACE(std::string(c.farbe) + "/" + c.backcol);
        auto f = Client(std::string("Farbe=") + c.farbe + "\r\nBackcol=" + c.backcol + "\r\n");
        RunSetup(*f, [&](TForm2& d) {
            EXPECT_EQ(d.ComboBox1->ItemIndex(), c.index1);
            EXPECT_EQ(d.ComboBox2->ItemIndex(), c.index2);
            return End::Ok;
        });
        EXPECT_EQ(Config("Farbe"), c.written1);
        EXPECT_EQ(Config("Backcol"), c.written2);
        // Farbe has no such replacement: an empty value stays empty in memory too, and only
        // Backcol falls back to 0.
        EXPECT_EQ(f->Farbe, c.written1);
        EXPECT_EQ(f->Backcol, c.backAfter) << "Formupdate turns an empty one into 0";
        EXPECT_EQ(f->Listbox1->Color(), c.colour);
    }
}

// Without a connection there is no server to ask, so the new nick counts as soon as the dialog
// closes. The empty nick, the full twenty characters and a change of case alone are taken like any
// other.
TEST_F(SetupTest, NickChangeWhileNotConnectedIsTakenAtOnce) {
    for (const std::string& nick : {std::string("newbie"), std::string(), std::string(20, 'z'), std::string("Me")}) {
        SCOPED_TRACE("nick '" + nick + "'");
        auto f = Client("Nick=me\r\n");
        RunSetup(*f, [&](TForm2& d) {
            d.nick->setText(win::AnsiToQString(nick));
            return End::Ok;
        });
        EXPECT_EQ(f->Nick, nick);
        // No request is outstanding, so no pending nick may be left behind for a later answer to
        // pick up.
        EXPECT_EQ(f->PendingNick, "");
        EXPECT_EQ(A(f->windowTitle()), Title(nick));
        EXPECT_EQ(Config("Nick"), nick);
    }
}

TEST_F(SetupTest, CancelAfterChangesWritesAndAppliesNothing) {
    for (End end : {End::Cancel, End::CloseBox}) {
        auto f = Client("Host=127.0.0.1\r\nPort=1007\r\nNick=me\r\nFarbe=1\r\nBackcol=2\r\n");
        // Taken after the client has started, so a difference found later can come only from the
        // dialog.
        const std::string before = Ini();
        // The shell is shared by both passes; clearing it lets the comparison below cover this
        // dialog alone.
        shell.menuStates.clear();
        RunSetup(*f, [&](TForm2& d) {
            d.Host->setText("elsewhere");
            d.Port->setText("1");
            d.nick->setText("other");
            d.ComboBox1->SetItemIndex(5);
            d.ComboBox2->SetItemIndex(-1);
            for (QCheckBox* c : {d.onstartconnect, d.ontop, d.pop, d.pager, d.speaker, d.filerequest})
                c->setChecked(true);
            return end;
        });
        EXPECT_FALSE(dialogLeftOpen);
        // Compares the whole file, so rewriting the same values in another form would fail as
        // well.
        EXPECT_EQ(Ini(), before);
        EXPECT_EQ(f->TCPClient1->Host, "127.0.0.1");
        EXPECT_EQ(f->TCPClient1->Port, "1007");
        EXPECT_EQ(f->Nick, "me");
        EXPECT_EQ(f->Farbe, "1");
        EXPECT_EQ(f->Backcol, "2");
        EXPECT_FALSE(f->Onstartconnect || f->Ontop || f->Popup || f->Pager || f->Speaker || f->Filerequest);
        EXPECT_EQ(A(f->windowTitle()), Title("me"));
        EXPECT_EQ(shell.menuStates, (std::vector<bool>{false, true}));
        EXPECT_EQ(TForm2::Current(), nullptr);
    }
}

TEST_F(SetupTest, AFailedWriteIsShownAndTheTrayItemsComeBack) {
    auto f = Client("Nick=me\r\n");
    // A settings folder that cannot exist: its place is taken by a file.
    dir.write("blocker", "x");
    // Copied into a string because setenv may invalidate the pointer getenv returned. The variable
    // has to be set already, since a string cannot be built from a null pointer.
    const std::string old = std::getenv("BRAMBIX_WINDIR");
    // Switched only after the client has read its settings, so the write at the end of the dialog
    // is the operation that meets the bad folder.
    setenv("BRAMBIX_WINDIR", dir.file("blocker").c_str(), 1);
    RunSetup(*f, [](TForm2& d) {
        d.nick->setText("other");
        return End::Ok;
    });
    // Put back before the next ASSERT, which could leave the test and keep the bad folder for
    // those that follow.
    setenv("BRAMBIX_WINDIR", old.c_str(), 1);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].find("client.ini"), std::string::npos) << boxes.shown[0];
    // The failure must not skip the step that enables the tray items again; otherwise they would
    // stay grey after one failed write.
    EXPECT_EQ(shell.menuStates, (std::vector<bool>{false, true}));
    EXPECT_EQ(TForm2::Current(), nullptr);
    EXPECT_EQ(f->Nick, "me") << "the operation ended at the failed write";
}

// ------------------------------------------------------------ while connected

class ConnectedSetup : public SetupTest {
protected:
    // Declared before f and therefore destroyed after it, so the client never outlives the server
    // it is connected to.
    ScriptedServer s;
    std::unique_ptr<TForm1> f;
    void SetUp() override {
        SetupTest::SetUp();
        f = Client(Server(s.Port(), "me"));
        ASSERT_TRUE(Connect(*f));
        // Waits for the login to finish and then empties the log, so the tests see only what Setup
        // causes. If one of these steps fails, the test body is not run.
        ASSERT_TRUE(s.WaitReceived("rep_identify|7|me"));
        s.received.clear();
    }
    void TearDown() override {
        // The client goes first, while the server, the shell and the settings folder are all still
        // there.
        f.reset();
        SetupTest::TearDown();
    }
    // Everything the client has sent by the time a marker comes back.
    std::string SentAfterSetup() {
        // TCP keeps the order, so whatever Setup sent stands before the marker. This shows that
        // nothing was sent without waiting for a fixed time.
        f->TCPClient1->SendString("marker");
        EXPECT_TRUE(s.WaitReceived("marker"));
        // From "cmd_changenick|me|youmarker" this keeps "cmd_changenick|me|you"; a log that starts
        // with the marker gives an empty string.
        std::string got = s.received.substr(0, s.received.find("marker"));
        s.received.clear();
        return got;
    }
};

// All cases share one connection and the server leaves every request unanswered, so the own nick
// stays "me" and each case starts from it. "Me" counts as a change, while "me" sends nothing.
TEST_F(ConnectedSetup, AChangedNickIsAskedForOnceAndTakenOnlyWhenTheServerSaysSo) {
    struct Case {
        std::string nick;
        std::string sent;
    };
    const std::string twenty(20, 'T');
    for (const Case& c : {Case{"you", "cmd_changenick|me|you"}, Case{"me", ""}, Case{"Me", "cmd_changenick|me|Me"},
                          Case{"", "cmd_changenick|me|"}, Case{twenty, "cmd_changenick|me|" + twenty}}) {
        SCOPED_TRACE("nick '" + c.nick + "'");
        RunSetup(*f, [&](TForm2& d) {
            EXPECT_EQ(A(d.nick->text()), "me") << "the old nick while a change is pending";
            d.nick->setText(win::AnsiToQString(c.nick));
            return End::Ok;
        });
        // Compares everything sent, so a request that went out twice fails as well.
        EXPECT_EQ(SentAfterSetup(), c.sent);
        EXPECT_EQ(f->Nick, "me");
        EXPECT_EQ(A(f->windowTitle()), Title("me"));
        EXPECT_EQ(Config("Nick"), c.nick) << "the file holds the requested nick at once";
        if (!c.sent.empty()) {
            EXPECT_EQ(f->PendingNick, c.nick);
        }
        EXPECT_TRUE(f->IsConnected);
    }
    // The server refuses the last request: the line names the pending nick.
    s.Send("cmd_nochange|");
    // The refusal carries no nick, so the name in the line can come only from the pending one, the
    // last that was asked for.
    EXPECT_TRUE(PumpUntil([&] { return Last(*f) == Exists(twenty); })) << Last(*f);
    EXPECT_EQ(f->Nick, "me");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(ConnectedSetup, ANewHostAndPortLeaveTheConnectionAndServeTheNextConnect) {
    ScriptedServer next;
    // Only the count is kept; an unchanged count later shows that Setup itself set no new tip.
    const size_t tips = shell.toolTips.size();
    RunSetup(*f, [&](TForm2& d) {
        EXPECT_EQ(A(d.Port->text()), std::to_string(s.Port()));
        d.Host->setText("localhost");
        d.Port->setText(win::AnsiToQString(std::to_string(next.Port())));
        return End::Ok;
    });
    EXPECT_TRUE(f->IsConnected);
    EXPECT_EQ(SentAfterSetup(), "");
    // A message over the old connection proves that it still works, which the flag alone would not
    // show.
    s.Send("cmd_message|0still here");
    EXPECT_TRUE(PumpUntil([&] { return Last(*f) == "0still here"; }));
    EXPECT_EQ(shell.toolTips.size(), tips) << "the tip keeps the old port";

    f->Connect1->trigger();  // Disconnect
    EXPECT_FALSE(f->IsConnected);
    // This connect takes the new host and port, and with it the tray tip changes to the new port.
    ASSERT_TRUE(Connect(*f));
    EXPECT_TRUE(next.WaitReceived("rep_identify|7|me"));
    EXPECT_EQ(shell.toolTips.back(), "Brambix-Client V1.7 - Port " + std::to_string(next.Port()));
}

TEST_F(ConnectedSetup, AServerAnswerDuringTheOpenDialogIsHandled) {
    // The dialog's loop runs the connection: an answer to an earlier request
    // arrives while it is open.
    f->PendingNick = "early";
    RunSetup(*f, [&](TForm2& d) {
        s.Send("cmd_changenick|me|early");
        // Pumps events from within the modal loop, so the client handles the answer while the
        // dialog is still open.
        EXPECT_TRUE(PumpUntil([&] { return f->Nick == "early"; }));
        EXPECT_EQ(A(d.nick->text()), "me") << "filled before the answer";
        return End::Ok;
    });
    // The dialog still held "me", which now differs from the own nick.
    EXPECT_EQ(SentAfterSetup(), "cmd_changenick|early|me");
    // The request to go back to "me" has been sent but not answered, so the nick the server
    // granted stays in use.
    EXPECT_EQ(f->Nick, "early");
    EXPECT_EQ(A(f->windowTitle()), Title("early"));
}

// Two clients on a real server: one change is granted and one refused. In both cases the file
// takes the wish at once, while nick and title wait for the answer.
TEST_F(SetupTest, AgainstTheRealServerTheAnswerDecidesTheNick) {
    ServerProcess server;
    ASSERT_TRUE(server.StartListening(ServerProgram(), FreePort())) << server.StdErr();
    auto a = Client(Server(server.Port(), "alice"));
    // Creating b replaces the file that a was started from. When a later runs Setup it writes its
    // own settings, so Config then reads what a has saved.
    auto b = Client(Server(server.Port(), "bob"));
    ASSERT_TRUE(Connect(*a));
    // Logged in with its names list before the next one comes: messages for
    // one client that arrive together are taken as one.
    ASSERT_TRUE(PumpUntil([&] { return a->Nicklist->count() == 1; }));
    ASSERT_TRUE(Connect(*b));
    ASSERT_TRUE(PumpUntil([&] { return a->Nicklist->count() == 2 && b->Nicklist->count() == 2; }));

    RunSetup(*a, [](TForm2& d) {
        d.nick->setText("carol");
        return End::Ok;
    });
    // The test pumps no events between the dialog and this check, so the server's answer cannot
    // have been handled here yet.
    EXPECT_EQ(a->Nick, "alice") << "until the server answers";
    EXPECT_EQ(A(a->windowTitle()), Title("alice"));
    EXPECT_EQ(Config("Nick"), "carol");
    ASSERT_TRUE(PumpUntil([&] { return a->Nick == "carol"; }));
    EXPECT_EQ(A(a->windowTitle()), Title("carol"));
    // The other client hears of the change from the server, which shows that it reached everyone
    // and not just the one who asked.
    EXPECT_TRUE(PumpUntil([&] { return Last(*b) == KnownAs("alice", "carol"); }));

    // A nick someone has: refused, the own nick stays, the file keeps the wish.
    RunSetup(*a, [](TForm2& d) {
        d.nick->setText("bob");
        return End::Ok;
    });
    ASSERT_TRUE(PumpUntil([&] { return Last(*a) == Exists("bob"); })) << Last(*a);
    EXPECT_EQ(a->Nick, "carol");
    EXPECT_EQ(A(a->windowTitle()), Title("carol"));
    // File and running client now disagree on purpose: this session goes on as carol, while a
    // restart would read bob.
    EXPECT_EQ(Config("Nick"), "bob");
    EXPECT_TRUE(a->IsConnected);
    EXPECT_TRUE(boxes.shown.empty());
}

// ------------------------------------------------------------ from the tray

TEST_F(SetupTest, TheTraysSetupDisablesItsFirstThreeItemsAndExitCancelsTheDialog) {
    // Set up before the program starts, so that its tray calls go to the recorder from the first
    // one on.
    win::ShellRecorder tray;
    dir.write("client.ini", "[About0]\r\nShow=0\r\n[Config0]\r\nNick=me\r\n");
    TClientProgram program;
    ASSERT_TRUE(program.Start());
    TForm4& t = *program.Form4;

    bool disabled = false;
    // The hook is armed directly and not through RunSetup, because here the tray's menu item opens
    // the dialog.
    Arm([&](TForm2& d) {
        // Exit has to stay usable while the dialog is open; the second half of the test depends on
        // it.
        disabled =
            !t.Chatscreen1->isEnabled() && !t.Setup1->isEnabled() && !t.About1->isEnabled() && t.Exit1->isEnabled();
        EXPECT_TRUE(d.isModal());
        return End::Ok;
    });
    t.Setup1->trigger();
    EXPECT_TRUE(disabled);
    for (QAction* a : {t.Chatscreen1, t.Setup1, t.About1}) EXPECT_TRUE(a->isEnabled());

    // The first dialog ended with ok and wrote all keys, so this is the full section the cancelled
    // dialog must leave alone.
    const std::string before = Ini();
    bool ended = false;
    Arm([&](TForm2& d) {
        d.nick->setText("changed");
        d.ComboBox1->SetItemIndex(6);
        // Exit is chosen from inside the dialog's modal loop, so it has to end that loop before
        // the program can finish.
        t.Exit1->trigger();
        ended = !d.isVisible();
        // No button is pressed for the test, so only Exit can have closed the dialog. If it had
        // not, the hook would set dialogLeftOpen.
        return End::Nothing;
    });
    t.Setup1->trigger();
    TForm2::OnShown = nullptr;
    EXPECT_TRUE(ended) << "Exit ends the dialog itself";
    EXPECT_FALSE(dialogLeftOpen);
    EXPECT_TRUE(t.Ending());
    EXPECT_EQ(TForm2::Current(), nullptr);
    EXPECT_EQ(program.Form1->Nick, "me");
    EXPECT_EQ(IniValue(Ini(), "Config0", "Nick"), "me") << "nothing of the dialog is written";
    // Only Config0 is compared, because Exit itself writes the window geometry to the same file.
    EXPECT_EQ(SectionKeys(Ini(), "Config0"), SectionKeys(before, "Config0"));
    EXPECT_NE(IniValue(Ini(), "Windows0", "xpos"), "<missing>") << "the exit saved the geometry";
}

}  // namespace
