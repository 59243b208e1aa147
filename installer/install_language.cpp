/*
 * Builds the frame shared by the wizard's pages, and the language page on top of it. A click on a
 * page's button ends its modal loop with that button's number, which ShowModal returns to the
 * caller to choose the next step. The language page registers itself in a file-level pointer while
 * it lives. Pages built after it copy its picture through that pointer, and draw a new one when it
 * is null.
 */
#include "installer/install_language.h"

#include <QFont>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "platform/ansi.h"
#include "platform/application.h"

namespace {

// Not an owner: set by the page's constructor and reset by its destructor.
Tlangfrm* g_langfrm = nullptr;

constexpr int kPageWidth = 463;
constexpr int kPageHeight = 244;

// Sizes are in pixels, so the text keeps to the fixed pixel layout whatever the screen's
// resolution setting.
QFont HeadingFont() {
    QFont f("Times New Roman");
    f.setPixelSize(19);
    f.setBold(true);
    f.setItalic(true);
    return f;
}

QFont PageFont() {
    QFont f("MS Sans Serif");
    f.setPixelSize(11);
    return f;
}

}  // namespace

TBevelPanel::TBevelPanel(QWidget* parent) : QFrame(parent) {}

void TBevelPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.color(QPalette::Button));
    const QColor light = pal.color(QPalette::Light);
    const QColor dark = pal.color(QPalette::Dark);
    // Outer bevel raised, inner bevel lowered, 3 pixels each.
    auto bevel = [&](QRect r, const QColor& topLeft, const QColor& bottomRight) {
        // Each pass draws a one-pixel frame and shrinks the rectangle by one on every side. After
        // three passes 463 x 244 has become 457 x 238, where the inner bevel starts.
        for (int i = 0; i < 3; ++i) {
            p.setPen(topLeft);
            p.drawLine(r.left(), r.top(), r.right(), r.top());
            p.drawLine(r.left(), r.top(), r.left(), r.bottom());
            p.setPen(bottomRight);
            p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            p.drawLine(r.right(), r.top(), r.right(), r.bottom());
            r.adjust(1, 1, -1, -1);
        }
        return r;
    };
    QRect inner = bevel(rect(), light, dark);
    bevel(inner, dark, light);
}

// Qt::Widget is 0, so it adds no flag when the page need not stay on top.
TWizardPage::TWizardPage(QWidget* owner, bool stayOnTop)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint | (stayOnTop ? Qt::WindowStaysOnTopHint : Qt::Widget)) {
    setFont(PageFont());
    setFixedSize(kPageWidth, kPageHeight);
    Panel1 = new TBevelPanel(this);
    Panel1->setGeometry(0, 0, kPageWidth, kPageHeight);
    Image1 = new QLabel(Panel1);
    // The two bevels take 3 + 3 = 6 pixels, so the picture starts just inside them, and 6 + 232 +
    // 6 fills the height of 244.
    Image1->setGeometry(6, 6, 119, 232);
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1 = new QLabel(Panel1);
    Label1->setFont(HeadingFont());
    Label1->move(150, 16);
    QPalette black = Label1->palette();
    black.setColor(QPalette::WindowText, Qt::black);
    Label1->setPalette(black);
}

QPushButton* TWizardPage::MakeButton(int x, int modalResult, const std::string& caption) {
    auto* b = new QPushButton(win::AnsiToQString(caption), Panel1);
    b->setGeometry(x, 200, 90, 25);
    b->setAutoDefault(true);
    // Next is the page's default: Enter means Next wherever the focus is,
    // unless the user has moved it onto another button. Without a default
    // Qt would make the last focused button (Cancel) take Enter.
    if (modalResult == mrOk) b->setDefault(true);
    // The order of the calls matters: showEvent gives the focus to whichever button was made
    // first.
    if (!first_) first_ = b;
    connect(b, &QPushButton::clicked, this, [this, modalResult] { done(modalResult); });
    return b;
}

void TWizardPage::SetButtonCaptions(const std::string& language, QPushButton* prev, QPushButton* cancel,
                                    QPushButton* next) {
    const bool german = language == "deutsch";
    // The literal is split because a \x escape takes in every hex digit that follows, and the "c"
    // of "ck" is one.
    prev->setText(win::AnsiToQString(german ? "<< Zur\xFC"
                                              "ck"
                                            : "<< Prev"));
    cancel->setText(win::AnsiToQString(german ? "Abbruch" : "Cancel"));
    next->setText(win::AnsiToQString(german ? "Weiter >>" : "Next >>"));
}

int TWizardPage::ShowModal() {
    // On a 1024 x 768 screen this gives (280, 262).
    move((win::ScreenWidth() - kPageWidth) / 2, (win::ScreenHeight() - kPageHeight) / 2);
    // The same page is shown again after Prev, so its earlier answer is cleared.
    setResult(mrNone);
    return exec();
}

void TWizardPage::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    activateWindow();
    // The first control of the tab order, Next, has the focus.
    if (first_) first_->setFocus(Qt::TabFocusReason);
}

void TWizardPage::keyPressEvent(QKeyEvent* event) {
    // Escape closes the page without a button: that counts as Cancel.
    if (event->key() == Qt::Key_Escape) {
        // The main window's switches send mrNone to the same default branch as mrCancel, which
        // aborts the setup.
        done(mrNone);
        return;
    }
    QDialog::keyPressEvent(event);
}

Tlangfrm::Tlangfrm(QWidget* owner) : TWizardPage(owner, true) {
    g_langfrm = this;
    setObjectName("langfrm");
    Image1->setPixmap(SidePicture());
    Label1->setText(win::AnsiToQString("Select Language / Sprache W\xE4hlen"));
    Label1->adjustSize();
    // Next comes first in the tab order, so it is made first.
    next = MakeButton(356, mrOk, "Next >>");
    Button1 = MakeButton(140, mrRetry, "<< Prev");
    Button1->setEnabled(false);
    Button2 = MakeButton(248, mrCancel, "Cancel");
    gruppe = new QGroupBox(Panel1);
    gruppe->setGeometry(196, 60, 185, 105);
    English = new QRadioButton(QStringLiteral("English"), gruppe);
    English->move(52, 32);
    English->adjustSize();
    // Untouched, the page thus answers English. The two buttons share a parent, so checking one
    // unchecks the other.
    English->setChecked(true);
    Deutsch = new QRadioButton(QStringLiteral("Deutsch"), gruppe);
    Deutsch->move(52, 64);
    Deutsch->adjustSize();
    setTabOrder(next, Button2);
    setTabOrder(Button2, English);
}

Tlangfrm::~Tlangfrm() {
    // The test keeps an older page's destruction from clearing a newer page's registration.
    if (g_langfrm == this) g_langfrm = nullptr;
}

QPixmap Tlangfrm::SidePicture() {
    // Our own picture: the backdrop's blue fading to black, a speech bubble
    // and the product's name written upwards.
    QImage img(120, 232, QImage::Format_RGB888);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, 232);
    g.setColorAt(0, QColor(0, 128, 192));
    g.setColorAt(1, QColor(0, 0, 0));
    // A new QImage has undefined pixels; this fill covers them all.
    p.fillRect(img.rect(), g);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(18, 22, 84, 52), 14, 14);
    QPolygonF tail;
    tail << QPointF(36, 70) << QPointF(30, 92) << QPointF(56, 72);
    bubble.addPolygon(tail);
    // Merges the tail with the box it overlaps. Under the path's default odd-even rule the overlap
    // would otherwise stay unpainted.
    bubble = bubble.simplified();
    p.fillPath(bubble, QColor(255, 255, 255));
    p.setPen(QPen(QColor(0, 128, 192), 5, Qt::SolidLine, Qt::RoundCap));
    // The dots lie at x = 42, 60 and 78, centred in the bubble; the round cap makes them discs.
    for (int i = 0; i < 3; ++i) p.drawPoint(QPointF(42 + i * 18, 48));
    QFont f = HeadingFont();
    f.setPixelSize(30);
    p.setFont(f);
    p.setPen(QColor(0, 255, 0));
    // Moving before turning puts the text's origin near the bottom edge; after the quarter turn
    // anticlockwise the baseline runs upwards along x = 78.
    p.translate(78, 222);
    p.rotate(-90);
    p.drawText(0, 0, QStringLiteral("Brambix"));
    // Painting has to end before the image is converted, as p itself lives until the function
    // returns.
    p.end();
    return QPixmap::fromImage(img);
}

Tlangfrm* langfrm() { return g_langfrm; }
