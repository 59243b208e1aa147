// The chat window as a display: the capped chat list, its colours, word
// wrapping and measuring, the layout, hiding and showing, and the chat
// list's menu (clear, save, copy).
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/clientmain.h"
#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/lang.h"
#include "platform/sysutils.h"
#include "tests/common/dialogs.h"
#include "tests/common/testing.h"

using namespace testing_support;

namespace {

// Drives a real TForm1 through its members and menu actions, then reads back geometry, line
// heights, pixels, files and the clipboard. For each windowed test the fixture sets the command
// line, writes client.ini into a temporary folder and only then creates the form. Lines enter
// through anzeigen, where the first character picks the colour and the rest is the text shown.
// Hooks on the form take the place of the save and replace dialogs, and shown errors are collected
// instead of displayed. The two WrapText tests use the drawing functions alone, with no window.
class ChatShell : public TClientShell {
public:
    std::vector<std::string> toolTips;
    void SetToolTip(const std::string& t) override { toolTips.push_back(t); }
    void SetMenuItemsEnabled(bool) override {}
    void ShowAboutBox() override {}
};

std::vector<std::string> Lines(const TForm1& f) { return f.Listbox1->Lines(); }

// The form is given a pointer to shell, so shell is declared before it and outlives it. The
// members are made anew for each test, so no window place, file or recorded error carries over.
class ChatWindow : public ::testing::Test {
protected:
    TempWinDir dir;
    RecordedDialogs dialogs;
    ChatShell shell;
    std::unique_ptr<TForm1> form;
    std::vector<std::string> savedArgs;

    void SetUp() override {
        // The bound is inclusive and starts at index 0: a ParamCount() of 2 saves three strings,
        // which TearDown puts back.
        for (int i = 0; i <= win::ParamCount(); ++i) savedArgs.push_back(win::ParamStr(i));
        // Leaves one entry on the command line, so the switches given to the test runner are not
        // there while the form is created.
        SetArgs({"wendlow"});
        // Must be on disk before Create: the xpos of 40 turns up again as RememberedLeft in the
        // start-up test.
        dir.write("client.ini", "[About0]\r\nShow=0\r\n[Windows0]\r\nxpos=40\r\nypos=30\r\n");
        form = std::make_unique<TForm1>(&shell);
        form->Create();
    }
    void TearDown() override {
        // The form goes first, while its shell, its folder and the test's command line are all
        // still in place.
        form.reset();
        SetArgs(savedArgs);
    }
    // Takes the strings by value because argv needs writable char pointers into them; args must
    // not change between filling argv and the call.
    static void SetArgs(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        win::SetCommandLine(static_cast<int>(argv.size()), argv.data());
    }
    // Replaces the whole list. Clearing first removes the "not connected" line that Create leaves,
    // so index 0 is the first line given here; Show({}) leaves an empty list.
    void Show(const std::vector<std::string>& lines) {
        form->Bufferlschen1Click();
        for (const std::string& l : lines) form->anzeigen(l);
    }
};

// ------------------------------------------------------------ the list

TEST_F(ChatWindow, LinesAddedWhileTheWindowIsStillHiddenAreMeasuredAtTheirWidth) {
    // A fresh window, never shown: its first line must not be measured at
    // the arbitrary size the window had before the settings placed it.
    form.reset();
    dir.write("client.ini", "[About0]\r\nShow=0\r\n[Windows0]\r\nwidth=560\r\nheight=300\r\n");
    TForm1 fresh(&shell);
    fresh.Create();
    fresh.anzeigen("1a short line");
    // Two lines: the "not connected" line from Create and the one just added.
    ASSERT_EQ(fresh.Listbox1->Count(), 2);
    // Both texts are short. Had the first been measured at a narrower width it would have wrapped
    // and come out taller than the second.
    EXPECT_EQ(fresh.Listbox1->ItemHeight(0), fresh.Listbox1->ItemHeight(1)) << "one row each";
}

TEST_F(ChatWindow, StartsWithTheNotConnectedLineParkedOffTheScreen) {
    EXPECT_EQ(Lines(*form),
              std::vector<std::string>{win::kGerman ? "0system> nicht verbuden." : "0system> not connected."});
    EXPECT_FALSE(form->isVisible()) << "parked for real: a window manager would leave a strip of it on the screen";
    // Hiding parks the window at x = -5000 while RememberedLeft keeps the place to return to, here
    // the 40 from client.ini.
    EXPECT_EQ(form->x(), -5000);
    EXPECT_TRUE(form->ChatHidden);
    EXPECT_EQ(form->RememberedLeft, 40);
    EXPECT_FALSE(form->nachricht->isEnabled());
    EXPECT_EQ(win::QStringToAnsi(form->windowTitle()), "Brambix-Client V1.7 - ??");
    EXPECT_TRUE(dialogs.errors.empty());
}

// ------------------------------------------------------------ the menus

// What the menus show: a separator as a line ("|" here), never as a "-".
std::vector<std::string> Captions(const QMenu* menu) {
    // A separator that still carries a caption comes out as "| with text", so it fails the
    // comparison instead of passing for a plain line.
    std::vector<std::string> out;
    for (QAction* a : menu->actions())
        out.push_back(a->isSeparator() ? (a->text().isEmpty() ? "|" : "| with text") : win::QStringToAnsi(a->text()));
    return out;
}

// Finds an item by its exact caption in the current build's language. ADD_FAILURE does not stop
// the test and the result is then null, so callers assert on it before they trigger it.
QAction* Item(const QMenu* menu, const char* eng, const char* ger) {
    const std::string caption = win::kGerman ? ger : eng;
    for (QAction* a : menu->actions())
        if (!a->isSeparator() && win::QStringToAnsi(a->text()) == caption) return a;
    ADD_FAILURE() << "no item " << caption;
    return nullptr;
}

TEST_F(ChatWindow, TheMenusShowTheBuildsCaptions) {
    // The umlauts are single ANSI bytes, matching what Captions returns. A hex escape runs on
    // through every following hex digit, so "\xF6" is only right here because the next letter,
    // "s", is none.
    const std::vector<std::string> popup =
        win::kGerman ? std::vector<std::string>{"Setup",      "Buffer l\xF6schen", "Buffer speichern",
                                                "minimieren", "Nick \xE4ndern",    "Text kopieren",
                                                "|",          "Connect",           "|",
                                                "Ende"}
                     : std::vector<std::string>{"Setup",       "Clear Buffer", "Save Buffer",
                                                "Hide Screen", "change Nick",  "Copy to clipboard",
                                                "|",           "Connect",      "|",
                                                "Exit"};
    const std::vector<std::string> nick =
        win::kGerman ? std::vector<std::string>{"Nick anpagen", "private Nachricht", "Datei senden"}
                     : std::vector<std::string>{"Page Nick", "Private Msg", "Send File"};
    EXPECT_EQ(Captions(form->popup), popup);
    EXPECT_EQ(Captions(form->nickpopup), nick);
}

TEST_F(ChatWindow, TheListsMenuItemsDoWhatTheySay) {
    Show({"1|bob| hi", "0system> x"});
    QClipboard* clip = QGuiApplication::clipboard();
    // A known text beforehand, so the comparison below can only hold if the copy really replaced
    // it.
    clip->setText("before");
    QAction* copy = Item(form->popup, "Copy to clipboard", "Text kopieren");
    ASSERT_TRUE(copy);
    copy->trigger();
    // The colour characters "1" and "0" are gone, and every line ends in CR LF, the last one too.
    EXPECT_EQ(win::QStringToAnsi(clip->text()), "|bob| hi\r\nsystem> x\r\n");

    const QString path = QString::fromStdString(dir.path()) + "/chat.txt";
    // Stands in for the save dialog. The lambda refers to path, so path has to live until the item
    // has been triggered.
    form->ChooseSavePath = [&] { return path; };
    QAction* save = Item(form->popup, "Save Buffer", "Buffer speichern");
    ASSERT_TRUE(save);
    save->trigger();
    QFile f(path);
    // Opened without the Text flag, so the CR LF pairs reach the comparison unchanged.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), "|bob| hi\r\nsystem> x\r\n");

    QAction* clear = Item(form->popup, "Clear Buffer", "Buffer l\xF6schen");
    ASSERT_TRUE(clear);
    // Comes after copying and saving, which both need the lines.
    clear->trigger();
    EXPECT_EQ(form->Listbox1->Count(), 0);

    form->ShowChatWindow();
    ASSERT_TRUE(form->isVisible());
    QAction* hide = Item(form->popup, "Hide Screen", "minimieren");
    ASSERT_TRUE(hide);
    hide->trigger();
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(form->ChatHidden);
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(ChatWindow, TheHundredAndFirstLineDropsTheOldestAndTheListShowsItsEnd) {
    Show({});
    for (int i = 1; i <= 101; ++i) form->anzeigen("0line " + std::to_string(i));
    const auto lines = Lines(*form);
    ASSERT_EQ(lines.size(), 100u);
    EXPECT_EQ(lines.front(), "0line 2");
    EXPECT_EQ(lines.back(), "0line 101");
    QScrollBar* bar = form->Listbox1->verticalScrollBar();
    // With nothing to scroll, value and maximum would both be 0 and the next check would prove
    // nothing.
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    const QRect last = form->Listbox1->ItemRect(99);
    // QRect::bottom() is the last pixel row inside the rectangle, so the lowest row in view is
    // height - 1.
    EXPECT_LE(last.bottom(), form->Listbox1->viewport()->height() - 1) << "the last line is in view";

    // Scrolled up by the user, the next line brings the end back.
    bar->setValue(0);
    form->anzeigen("0line 102");
    EXPECT_EQ(bar->value(), bar->maximum());
}

// The list scrolls by whole lines, as a list box does: whatever the lines'
// heights, the first line in view starts at the top, and at the end the last
// line is in view with as many whole lines above it as fit.
TEST_F(ChatWindow, TheChatListScrollsByWholeLines) {
    form->ShowChatWindow();
    // A low window, so that thirty lines overflow it and there is something to scroll.
    form->resize(513, 145);
    TWrapListbox* list = form->Listbox1;
    std::string wrapped = "1";
    for (int i = 0; i < 30; ++i) wrapped += "word ";
    Show({});
    // Every third line, from index 1 to 28, is the 150-character one, so scrolling meets lines of
    // different heights; the first and last lines are short.
    for (int i = 0; i < 30; ++i) form->anzeigen(i % 3 == 1 ? wrapped : "0line " + std::to_string(i));
    ASSERT_GT(list->ItemHeight(1), list->ItemHeight(0)) << "a wrapped line";
    const int view = list->viewport()->height();
    QScrollBar* bar = list->verticalScrollBar();
    auto firstLineStartsAtTheTop = [&](const char* when) {
        const int top = list->TopIndex();
        // ItemRect gives places relative to the viewport, so a top of 0 means the line is not cut
        // off at the upper edge.
        EXPECT_EQ(list->ItemRect(top).top(), 0) << when << ", first line " << top;
    };
    firstLineStartsAtTheTop("at the end");
    EXPECT_LE(list->ItemRect(29).bottom(), view - 1) << "the last line is in view";
    const int top = list->TopIndex();
    ASSERT_GT(top, 0);
    // Bringing in the line above the top one would push the last line down by that line's height,
    // past the lowest row in view.
    EXPECT_GT(list->ItemRect(29).bottom() + list->ItemHeight(top - 1), view - 1) << "no more whole lines fit";
    // One step of the scroll bar (a click on its arrow, the wheel) is one line.
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(list->TopIndex(), top - 1);
    firstLineStartsAtTheTop("a step up");
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    firstLineStartsAtTheTop("a page up");
    // Taken just before the list is narrowed. Long lines then grow taller, so keeping a pixel
    // offset instead of a line index could bring another line to the top.
    const int before = list->TopIndex();
    form->Header->resizeSection(0, 300);  // every line measured again
    EXPECT_EQ(list->TopIndex(), before) << "the first line in view stays";
    firstLineStartsAtTheTop("measured again");
}

TEST_F(ChatWindow, LineTextIsKeptAsBytesUpToANul) {
    // The length 6 is needed to get the NUL into the string at all; a plain literal would already
    // end at "0ab". The empty string still makes a line of its own.
    Show({std::string("1caf\xE9 <b>x</b>"), std::string("0ab\0cd", 6), ""});
    EXPECT_EQ(Lines(*form), (std::vector<std::string>{"1caf\xE9 <b>x</b>", "0ab", ""}));
}

// The pixels of each line: text in its digit's colour on the list colour.
TEST_F(ChatWindow, EachLineDrawsInTheColourOfItsFirstCharacter) {
    // Covers a red line, a black one, a first character that is no digit, two lines with nothing
    // after the digit, and an empty line.
    Show({"2hello", "0x", "Ax", "9", "7", ""});
    form->ShowChatWindow();
    const QImage img = form->Listbox1->viewport()->grab().toImage();
    auto count = [&](int index, const std::function<bool(QColor)>& pred) {
        // Clipped to the picture, so pixelColor is never asked for a point outside it; a line
        // wholly out of view would count 0 pixels.
        const QRect r = form->Listbox1->ItemRect(index).intersected(img.rect());
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += pred(img.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    // The limits accept only strongly coloured pixels: a letter edge blended half way to white has
    // too much green and blue to count as red.
    auto red = [](QColor c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; };
    auto dark = [](QColor c) { return c.red() < 80 && c.green() < 80 && c.blue() < 80; };
    auto notWhite = [](QColor c) { return c != QColor(255, 255, 255); };
    EXPECT_GT(count(0, red), 0) << "hello in red";
    EXPECT_EQ(count(0, dark), 0);
    EXPECT_GT(count(1, dark), 0) << "0x: x in black";
    EXPECT_GT(count(2, dark), 0) << "Ax: x in black";
    // The digit picks the colour but is not drawn itself, so a line of just "9" must leave its
    // rectangle white.
    EXPECT_EQ(count(3, notWhite), 0) << "9: only its background";
    EXPECT_EQ(count(4, notWhite), 0) << "7: only its background";
    EXPECT_EQ(count(5, notWhite), 0) << "empty line: only its background";
    // An item is its text height plus one pixel, so a height of 1 would mean that the text was
    // measured as nothing.
    EXPECT_GT(form->Listbox1->ItemHeight(0), 1);
}

// The first character decides: "4x" gives the colour of 4 and is kept whole, while "A" gives white
// and stays as it is. An empty setting gives white too but is rewritten to "0", which is what the
// after field checks.
TEST_F(ChatWindow, BackgroundDigitColoursTheListTheInputLineAndTheNickList) {
    struct Case {
        std::string backcol;
        QColor colour;
        std::string after;
    };
    const std::vector<Case> cases = {
        {"7", QColor(0, 255, 255), "7"},   {"4x", QColor(0, 0, 128), "4x"},  {"0", QColor(255, 255, 255), "0"},
        {"A", QColor(255, 255, 255), "A"}, {"", QColor(255, 255, 255), "0"},
    };
    for (const Case& c : cases) {
        // Setting the field changes nothing on screen; Formupdate carries it to the list, the
        // input line and the nick list.
        form->Backcol = c.backcol;
        form->Formupdate();
        EXPECT_EQ(win::ToQColor(form->Listbox1->Color()), c.colour) << c.backcol;
        EXPECT_EQ(form->nachricht->lineEdit()->palette().color(QPalette::Base), c.colour) << c.backcol;
        EXPECT_EQ(form->Nicklist->palette().color(QPalette::Base), c.colour) << c.backcol;
        EXPECT_EQ(form->Backcol, c.after);
    }
    form->Backcol = "7";
    form->Formupdate();
    const QImage img = form->Listbox1->viewport()->grab().toImage();
    // A pixel near the lower right corner, away from the text, shows that the colour is really
    // painted and not just stored.
    EXPECT_EQ(img.pixelColor(img.width() - 2, img.height() - 2), QColor(0, 255, 255)) << "the list paints it";
}

TEST_F(ChatWindow, CaptionIsTheProgramNameAndTheNick) {
    form->Nick = "bob\xE9";
    form->Formupdate();
    EXPECT_EQ(win::QStringToAnsi(form->windowTitle()), "Brambix-Client V1.7 - bob\xE9");
    // Caption() is the nick alone, whereas the window title puts the program's name in front of
    // it.
    EXPECT_EQ(form->Caption(), "bob\xE9");
}

// The gradient caption bar across the top: the program's name in bold, the
// nick behind it, black on aqua while the window is active, grey when not.
TEST_F(ChatWindow, CaptionBarShowsTheNameAndTheNickOnTheAquaGradient) {
    form->Nick = "amy";
    form->Formupdate();
    win::TMSOfficeCaption* bar = form->FCaption;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(win::QStringToAnsi(bar->Text()), "Brambix-Client V1.7 - amy");
    EXPECT_EQ(bar->AppNameText.Font, win::fkSystemB);
    EXPECT_EQ(bar->CaptionText.Font, win::fkSystem);
    EXPECT_EQ(bar->CompanyText.Font, win::fkSystemBI);
    EXPECT_TRUE(bar->CompanyText.Caption.empty());
    form->ShowChatWindow();
    form->resize(513, 145);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 513, win::TMSOfficeCaption::kHeight));
    // bottom() is the bar's own last row, so the first row free for the controls is one further
    // down.
    EXPECT_EQ(form->ClientArea->geometry().top(), bar->geometry().bottom() + 1) << "the controls start below it";

    // Returns the lowest grey value, 0 being black. Only the left half is looked at, so nothing
    // drawn in the right half can pass for the text.
    auto darkest = [](const QImage& img) {
        int d = 255;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width() / 2; ++x) d = std::min(d, qGray(img.pixel(x, y)));
        return d;
    };
    form->activateWindow();
    // The result is ignored on purpose of the check below: where the window does not become active
    // within two seconds, the black text is not tested.
    PumpUntil([&] { return form->isActiveWindow(); }, 2000);
    const QImage img = bar->grab().toImage();
    EXPECT_EQ(img.pixelColor(0, img.height() / 2), QColor(0, 255, 255)) << "aqua at its start";
    if (form->isActiveWindow()) {
        EXPECT_LT(darkest(img), 40) << "black text while active";
    }
    // The nick part is drawn too: a longer nick inks more of the bar.
    auto ink = [](const QImage& i) {
        // Counts pixels with a grey value under 150. Pure aqua has (16 * 255 + 5 * 255) / 32 =
        // 167, so the start of the gradient does not count as ink.
        int n = 0;
        for (int y = 0; y < i.height(); ++y)
            for (int x = 0; x < i.width(); ++x) n += qGray(i.pixel(x, y)) < 150 ? 1 : 0;
        return n;
    };
    form->Nick = "amy_with_a_long_nick";
    form->Formupdate();
    // img still holds the bar as drawn with "amy", so the two pictures differ by the longer nick.
    EXPECT_GT(ink(bar->grab().toImage()), ink(img));
}

TEST_F(ChatWindow, OnTopKeepsThePlaceAndSize) {
    form->ShowChatWindow();
    form->move(60, 70);
    // Qt hides a window when its flags change, so Formupdate has to show it again at the same
    // place; geometry and visibility are therefore checked after the switch.
    const QRect before = form->geometry();
    form->Ontop = true;
    form->Formupdate();
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->geometry(), before);
    form->Ontop = false;
    form->Formupdate();
    EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form->geometry(), before);
}

// ------------------------------------------------------------ text drawing

TEST(WrapText, RowsFollowBreaksBlanksAndMnemonics) {
    QFont font("Liberation Sans");
    font.setPointSize(8);
    // Expected heights are multiples of this one-row height, so the test does not depend on the
    // pixel size of the font found.
    const int row = QFontMetrics(font).height();
    const int wide = 10000;
    struct Case {
        std::string text;
        int width;
        int rows;
    };
    // CR LF counts as one break, while a lone CR or LF counts as one each: "a\rb\nc" takes three
    // rows. An empty text still takes one row.
    const std::vector<Case> cases = {
        {"", wide, 1},
        {"hello world", wide, 1},
        {"a\r\nb", wide, 2},
        {"a\rb\nc", wide, 3},
        {"a\n\nb", wide, 3},
        {"a&&b &c", wide, 1},
        {"one two three four five six", 1, 6},         // every word on a row of its own
        {"averyveryverylongwordwithoutblanks", 5, 1},  // a word is never split
        {"  lead", 1, 1},                              // leading blanks stay with the first word
    };
    for (const Case& c : cases) EXPECT_EQ(wraptext::Height(font, c.text, c.width), c.rows * row) << c.text;
    // "&" is not drawn: "a&b" is as wide as "ab", "a&&b" as "a&b".
    const QFontMetrics fm(font);
    // horizontalAdvance knows no mnemonics, so "a&b" is measured here with all three characters;
    // that is the width wraptext needs for "a&&b".
    const int ab = fm.horizontalAdvance("ab");
    const int amp = fm.horizontalAdvance("a&b");
    // Exactly two words and a blank wide. If "ab" took 10 pixels and a blank 3, the 23 here would
    // hold both words on one row, and the 19 of the next check would not.
    EXPECT_EQ(wraptext::Height(font, "a&b a&b", ab * 2 + fm.horizontalAdvance(' ')), row);
    EXPECT_EQ(wraptext::Height(font, "a&b a&b", ab * 2 - 1), 2 * row);
    EXPECT_EQ(wraptext::Height(font, "a&&b a&&b", amp * 2 + fm.horizontalAdvance(' ')), row);
    EXPECT_EQ(wraptext::Height(font, "a&&b a&&b", amp * 2 - 1), 2 * row);
}

TEST(WrapText, DrawsPlainTextWithTheMnemonicUnderlined) {
    QFont font("Liberation Sans");
    font.setPointSize(12);
    const QFontMetrics fm(font);
    auto render = [&](const std::string& text) {
        QImage img(200, fm.height() + 4, QImage::Format_RGB32);
        // A new QImage has undefined contents; without the fill, ink counts and picture
        // comparisons would depend on leftover memory.
        img.fill(Qt::white);
        QPainter p(&img);
        p.setFont(font);
        p.setPen(Qt::black);
        wraptext::Draw(p, QRect(0, 0, 200, fm.height() + 4), text);
        // The painter has to finish before the picture it draws on is returned.
        p.end();
        return img;
    };
    // Counts dark pixels from the second row under the baseline on. An "o" has no descender, so
    // ink down there comes from the underline.
    auto inkBelowBaseline = [&](const QImage& img) {
        int n = 0;
        for (int y = fm.ascent() + 1; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += img.pixelColor(x, y).red() < 128 ? 1 : 0;
        return n;
    };
    // The reference picture: drawText at a point interprets neither "&" nor tags. Size, format,
    // font and baseline match render, since the pictures are compared pixel by pixel.
    auto literal = [&](const QString& text) {
        QImage img(200, fm.height() + 4, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(0, fm.ascent(), text);
        p.end();
        return img;
    };
    EXPECT_EQ(inkBelowBaseline(render("oo")), 0);
    EXPECT_GT(inkBelowBaseline(render("&oo")), 0) << "the o after & is underlined";
    EXPECT_EQ(render("o&&o"), literal("o&o")) << "&& draws one &";
    EXPECT_EQ(render("<b>o</b>"), literal("<b>o</b>")) << "markup is drawn as text";
}

// ------------------------------------------------------------ layout

TEST_F(ChatWindow, LayoutFollowsTheWindowAndTheHeaderSection) {
    struct Case {
        int width, height, section;
        int listW, listH, inputTop, nickLeft, nickW, nickH;
    };
    // For 513 by 145 and a section of 430, the input line starts at 3 + 89 + 3 = 95 and the nick
    // list at 430 + 3 = 433. Its width of 75 ends it at 508, as 303 + 205 does with a section of
    // 300. At height 200 the list, the input line's top and the nick list all gain the extra 55.
    const std::vector<Case> cases = {
        {513, 145, 430, 430, 89, 95, 433, 75, 116},
        {513, 200, 430, 430, 144, 150, 433, 75, 171},
        {513, 145, 300, 300, 89, 95, 303, 205, 116},
    };
    form->ShowChatWindow();
    for (const Case& c : cases) {
        form->Header->resizeSection(0, c.section);
        form->resize(c.width, c.height);
        ASSERT_EQ(form->nachricht->height(), 21);
        EXPECT_EQ(form->Listbox1->geometry(), QRect(0, 3, c.listW, c.listH)) << c.height << "/" << c.section;
        EXPECT_EQ(form->nachricht->geometry(), QRect(0, c.inputTop, c.listW, 21));
        EXPECT_EQ(form->Nicklist->geometry(), QRect(c.nickLeft, 3, c.nickW, c.nickH));
    }
}

// The window's size is its outer size, caption bar included: the controls
// fill it down to a small margin and nothing is cut off, also at twice the
// scale (the layout is in device-independent pixels).
TEST_F(ChatWindow, ControlsFitTheWindowWithoutAnEmptyBand) {
    form->ShowChatWindow();
    for (const QSize size : {QSize(513, 145), QSize(513, 200), QSize(700, 400)}) {
        form->resize(size);
        const QRect area = form->ClientArea->geometry();
        EXPECT_EQ(area, QRect(0, win::TMSOfficeCaption::kHeight, size.width(),
                              size.height() - win::TMSOfficeCaption::kHeight));
        for (QWidget* w : std::initializer_list<QWidget*>{form->Listbox1, form->nachricht, form->Nicklist}) {
            // The controls' geometry is relative to ClientArea, so they are held against its size
            // at (0, 0) and not against its place in the window.
            EXPECT_TRUE(QRect(QPoint(0, 0), area.size()).contains(w->geometry())) << w->metaObject()->className();
        }
        // Rows left under the input line. At 513 by 145 it covers rows 95 to 115, which makes the
        // band area.height() - 116.
        const int band = area.height() - form->nachricht->geometry().bottom() - 1;
        EXPECT_GE(band, 0);
        EXPECT_LE(band, 10) << "no empty band under the input line";
    }
}

// A line that would fit one row at the list's outer width but needs two
// in the area it is drawn in gets the height of the two rows it draws: a
// line measured wider than it is drawn would lose its last row.
TEST_F(ChatWindow, ALineIsMeasuredAtTheWidthItIsDrawnAt) {
    form->ShowChatWindow();
    form->resize(513, 145);
    TWrapListbox* list = form->Listbox1;
    const QFont font = list->font();
    const int row = QFontMetrics(font).height();
    // The whole test rests on this difference: without it no text could fit one width and wrap at
    // the other.
    ASSERT_LT(list->ItemWidth(), list->width());
    // The loop adds words as long as the next one still fits at ItemWidth; one more is then added,
    // so the text is the shortest of its kind that needs two rows there.
    std::string text;
    while (wraptext::Height(font, text + " ab", list->ItemWidth()) == row) text += " ab";
    text += " ab";
    ASSERT_EQ(wraptext::Height(font, text, list->width()), row) << "one row at the outer width";
    Show({"2" + text});
    // Two rows and the one extra pixel that each item has. The "2" in front is neither measured
    // nor drawn.
    EXPECT_EQ(list->ItemHeight(0), 2 * row + 1);
    // Both rows are drawn inside the line's rectangle.
    const QImage img = list->viewport()->grab().toImage();
    const QRect r = list->ItemRect(0);
    // Counting starts one row below the item's top, so only red pixels of the second row are
    // found.
    int red = 0;
    for (int y = r.top() + row; y <= r.bottom() && y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) red += qRed(img.pixel(x, y)) > 200 && qGreen(img.pixel(x, y)) < 80;
    EXPECT_GT(red, 0) << "the second row shows";
}

// A right click opens the menu over the selection as it stands.
TEST_F(ChatWindow, OnlyALeftClickSelectsALine) {
    Show({"0one", "0two"});
    form->ShowChatWindow();
    QWidget* view = form->Listbox1->viewport();
    const QPoint second = form->Listbox1->ItemRect(1).center();
    // Sends press and release straight to the viewport, so the result can be checked at once. The
    // release names its button but reports none as held, as Qt does for a real one.
    auto click = [&](Qt::MouseButton b, QPoint at) {
        QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), b, b, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), b, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &press);
        QCoreApplication::sendEvent(view, &release);
    };
    click(Qt::RightButton, second);
    // Nothing has been selected yet, and -1 means no selection.
    EXPECT_EQ(form->Listbox1->ItemIndex(), -1);
    // The right click returns with the menu open, so it is closed before the next click.
    form->popup->hide();
    click(Qt::LeftButton, form->Listbox1->ItemRect(0).center());
    EXPECT_EQ(form->Listbox1->ItemIndex(), 0);
    click(Qt::RightButton, second);
    EXPECT_EQ(form->Listbox1->ItemIndex(), 0) << "the right click leaves the selection";
    form->popup->hide();
}

TEST_F(ChatWindow, DraggingTheHeaderSectionMeasuresEveryLineAgain) {
    form->ShowChatWindow();
    form->resize(513, 145);
    std::string longLine = "0";
    for (int i = 0; i < 40; ++i) longLine += "word" + std::to_string(i) + " ";
    Show({longLine, "1short", "2a\r\nb"});
    // Measured at the wider section; after narrowing to 300 the same forty words need more rows.
    const int before = form->Listbox1->ItemHeight(0);
    form->Header->resizeSection(0, 300);  // what a drag does
    EXPECT_EQ(form->Listbox1->width(), 300);
    EXPECT_GT(form->Listbox1->ItemHeight(0), before);
    // Recomputes each height from the text after the colour character. substr(1) would throw on an
    // empty line, so every line given above has at least one character.
    for (int i = 0; i < form->Listbox1->Count(); ++i)
        EXPECT_EQ(form->Listbox1->ItemHeight(i),
                  wraptext::Height(form->Listbox1->font(), form->Listbox1->Strings(i).substr(1),
                                   form->Listbox1->ItemWidth()) +
                      1)
            << i;
    EXPECT_EQ(form->Listbox1->Lines().size(), 3u);
}

// ------------------------------------------------------------ hiding

TEST_F(ChatWindow, HidingRemembersOnlyALeftEdgeOnScreen) {
    // The left edge is noted at the moment of hiding, so the move to 120 takes effect only with
    // the HideChatWindow that follows.
    form->ShowChatWindow();
    form->move(120, form->y());
    form->HideChatWindow();
    EXPECT_EQ(form->x(), -5000);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->RememberedLeft, 120);
    form->ShowChatWindow();
    EXPECT_EQ(form->x(), 120);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->ChatHidden);

    // Minimised through the window manager all the same: it comes back.
    form->showMinimized();
    ASSERT_TRUE(form->isMinimized());
    form->ShowChatWindow();
    EXPECT_FALSE(form->isMinimized());
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->x(), 120);

    // At the second call the window already stands at -5000. Being negative, that edge is not
    // noted, and 120 survives.
    form->HideChatWindow();
    form->HideChatWindow();
    EXPECT_EQ(form->RememberedLeft, 120) << "hidden twice";
    form->ShowChatWindow();
    EXPECT_EQ(form->x(), 120);

    // Partly off the left side counts as negative too, so the window comes back at 120 and not at
    // -30.
    form->move(-30, form->y());
    form->HideChatWindow();
    EXPECT_EQ(form->RememberedLeft, 120) << "a negative edge is not remembered";
    form->ShowChatWindow();
    EXPECT_EQ(form->x(), 120);
    const int top = form->y();
    form->ShowChatWindow();
    EXPECT_EQ(form->x(), 120) << "on screen, showing only raises it";
    EXPECT_EQ(form->y(), top);
}

TEST_F(ChatWindow, TheCloseBoxOnlyHidesTheWindow) {
    form->ShowChatWindow();
    form->move(80, 90);
    // close() returns false because the form refuses the close event and hides itself instead.
    EXPECT_FALSE(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->x(), -5000);
    // Only x is changed by parking; the height on the screen stays as the user left it.
    EXPECT_EQ(form->y(), 90);
    EXPECT_TRUE(form->ChatHidden);
    EXPECT_EQ(form->RememberedLeft, 80);
    // Triggered while the window is already hidden, it leaves it parked.
    form->minimieren1->trigger();  // "Hide Screen" does the same
    EXPECT_EQ(form->x(), -5000);
}

// ------------------------------------------------------------ Save Buffer

TEST_F(ChatWindow, SaveBufferAddsTxtOnlyWhereThePathHasNone) {
    // A folder with ".txt" in its own name, for the case that shows the whole path being looked at
    // and not just the file name.
    QDir(QString::fromStdString(dir.path())).mkpath("old.txt.d");
    struct Case {
        std::string chosen;
        std::string written;
    };
    // The test for ".txt" minds upper and lower case: "notes.TXT" gets a second ending.
    // "old.txt.d/chat" already has one in its folder's name and is written as chosen.
    const std::vector<Case> cases = {
        {"log", "log.txt"},
        {"notes.TXT", "notes.TXT.txt"},
        {"old.txt.d/chat", "old.txt.d/chat"},
        {"chat.txt", "chat.txt"},
    };
    // The middle line is a colour digit alone and must come out as an empty line in the file.
    Show({"1|bob| hi", "0", "0system> x"});
    for (const Case& c : cases) {
        const QString base = QString::fromStdString(dir.path()) + "/";
        form->ChooseSavePath = [&] { return base + QString::fromStdString(c.chosen); };
        form->SaveBuffer1->trigger();
        QFile f(base + QString::fromStdString(c.written));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.chosen;
        EXPECT_EQ(f.readAll().toStdString(), "|bob| hi\r\n\r\nsystem> x\r\n") << c.chosen;
        const QString written = base + QString::fromStdString(c.written);
        // After a successful save the folder is kept with its closing slash and the file name goes
        // back to the pattern: for "old.txt.d/chat" that is the old.txt.d folder and "*.txt".
        EXPECT_EQ(form->SaveDialogFolder, written.left(written.lastIndexOf('/') + 1));
        EXPECT_EQ(form->SaveDialogFileName, "*.txt");
    }
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir.path()) + "/log")) << "nothing under the bare name";
    EXPECT_TRUE(dialogs.errors.empty());
}

TEST_F(ChatWindow, SaveBufferAsksBeforeReplacingAFileTheUserDidNotName) {
    const QString base = QString::fromStdString(dir.path()) + "/";
    dir.write("log.txt", "keep");
    Show({"0new"});
    std::vector<QString> asked;
    bool answer = false;
    // answer is captured by reference, so setting it to true later changes what the same hook
    // replies.
    form->ConfirmReplace = [&](const QString& p) {
        asked.push_back(p);
        return answer;
    };
    form->ChooseSavePath = [&] { return base + "log"; };
    form->SaveBuffer1Click();
    // The user chose "log", and the program made "log.txt" of it. That file exists and the user
    // never named it, so the question carries the completed path.
    EXPECT_EQ(asked, std::vector<QString>{base + "log.txt"});
    EXPECT_EQ(dir.read("log.txt"), "keep");
    answer = true;
    form->SaveBuffer1Click();
    EXPECT_EQ(dir.read("log.txt"), "new\r\n");
    // A name the dialog already asked about is not asked about again.
    asked.clear();
    // Puts the old content back, so that "new" in the file proves this save and not the one
    // before.
    dir.write("log.txt", "keep");
    form->ChooseSavePath = [&] { return base + "log.txt"; };
    form->SaveBuffer1Click();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(dir.read("log.txt"), "new\r\n");
    // Cancelled: nothing happens.
    form->ChooseSavePath = [] { return QString(); };
    // An empty path means the dialog was cancelled; the file must still read "keep".
    dir.write("log.txt", "keep");
    form->SaveBuffer1Click();
    EXPECT_EQ(dir.read("log.txt"), "keep");
}

TEST_F(ChatWindow, SaveBufferToAFolderThatIsNotThereShowsAnErrorAndGoesOn) {
    const QString base = QString::fromStdString(dir.path()) + "/";
    form->ChooseSavePath = [&] { return base + "missing/log"; };
    form->SaveBuffer1->trigger();
    ASSERT_EQ(dialogs.errors.size(), 1u);
    // The message names the completed path, with ".txt" added, and not the one typed.
    EXPECT_NE(dialogs.errors[0].find("missing/log.txt"), std::string::npos) << dialogs.errors[0];
    EXPECT_EQ(form->SaveDialogProposal(), base + "missing/log.txt") << "the next dialog proposes the chosen path";
    form->anzeigen("0still here");
    EXPECT_EQ(Lines(*form).back(), "0still here");
    // Saved at last: the dialog proposes "*.txt" in that folder again.
    form->ChooseSavePath = [&] { return base + "log"; };
    form->SaveBuffer1->trigger();
    // Still the one error from the first attempt; the successful save adds none.
    EXPECT_EQ(dialogs.errors.size(), 1u);
    EXPECT_EQ(form->SaveDialogProposal(), base + "*.txt");
}

// ------------------------------------------------------------ Copy

TEST_F(ChatWindow, CopyPutsTheVisibleTextsOnTheClipboard) {
    QClipboard* clip = QGuiApplication::clipboard();
    Show({"0system> not connected.", "1|bob| hi \xE9"});
    form->copy1->trigger();
    // The byte \xE9 has to survive the way into the clipboard's Unicode text and back.
    EXPECT_EQ(win::QStringToAnsi(clip->text()), "system> not connected.\r\n|bob| hi \xE9\r\n");
    clip->setText("before");
    form->Bufferlschen1->trigger();
    EXPECT_EQ(form->Listbox1->Count(), 0);
    form->copy1->trigger();
    EXPECT_EQ(clip->text(), "before") << "an empty list leaves the clipboard alone";
}

TEST_F(ChatWindow, LosingTheFocusClearsTheSelection) {
    form->ShowChatWindow();
    form->activateWindow();
    Show({"0a", "0b"});
    form->Listbox1->setFocus();
    // The list must really hold the focus first; otherwise there would be none to lose and the
    // check at the end would say nothing.
    ASSERT_TRUE(PumpUntil([&] { return form->Listbox1->hasFocus(); }));
    form->Listbox1->SetItemIndex(1);
    form->Nicklist->setFocus();
    // The event loop is run while waiting, so the change of focus can reach the list.
    EXPECT_TRUE(PumpUntil([&] { return form->Listbox1->ItemIndex() == -1; }));
}

}  // namespace
