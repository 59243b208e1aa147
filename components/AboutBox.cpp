/*
 * Builds a frameless black dialog from a design record and animates a star field in it while it is
 * shown. The constructor creates the controls and then calls FormCreate, which fills in most
 * captions. Show and hide events switch the timer, and its ticks move the stars. A left click on
 * the form or a click on the star field ends the dialog with result 1.
 */
#include "components/AboutBox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/graphics.h"

namespace {

// Sizes are in pixels, to match the controls' fixed pixel positions whatever the screen's font
// scaling.
QFont PixelFont(const char* family, int pixels, bool bold) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// A plain label of the form: transparent on the black form, plain text, and
// its clicks stay with it (they must not reach the form, which closes on one).
QLabel* MakeLabel(QWidget* parent, const QRect& bounds, const QFont& font, win::TColor colour) {
    // The parent owns the label and deletes it.
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setAttribute(Qt::WA_NoMousePropagation);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setContentsMargins(0, 0, 0, 0);
    l->setFont(font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, win::ToQColor(colour));
    l->setPalette(pal);
    l->setGeometry(bounds);
    return l;
}

// Labels size themselves to their captions, from their stored place.
void SetLabelText(QLabel* label, const char* ansi) {
    label->setText(win::AnsiToQString(ansi));
    // resize keeps the top left corner, so of the design's bounds only the position outlasts the
    // first caption.
    label->resize(label->sizeHint());
}

TLabel3D* MakeLabel3D(QWidget* parent, QPoint at, int pixels, win::TColor colour) {
    auto* l = new TLabel3D(parent);
    l->move(at);
    l->SetFont(PixelFont("Arial", pixels, true));
    l->SetFontColor(colour);
    return l;
}

}  // namespace

TAboutBox::TAboutBox(const TAboutBoxDesign& design, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint), design_(design) {
    setWindowTitle("Form6");
    setFixedSize(kClientWidth, kClientHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);

    StarField1 = new TStarField(this);
    StarField1->setGeometry(15, 70, 396, 66);
    StarField1->SetNumStars(150);
    StarField1->SetZoomFactor(30);
    // The star field is a control of its own, so its clicks need their own way to close the box.
    StarField1->OnClick = [this] { StarField1Click(); };

    Label1 = MakeLabel(this, design_.programNameBounds, PixelFont("Times New Roman", 40, false), win::clYellow);
    SetLabelText(Label1, design_.programName);

    Label3D1 = MakeLabel3D(this, design_.authorAt, 16, win::clOlive);
    Label3D2 = MakeLabel3D(this, design_.releaseAt, 16, win::clOlive);
    UpdateHeading = MakeLabel3D(this, design_.updateHeadingAt, 16, win::clOlive);
    Label3D4 = MakeLabel3D(this, QPoint(65, 245), 17, win::clTeal);
    Label3D4->SetCaption(design_.updateAddress);

    const QFont notice = PixelFont("MS Sans Serif", 11, false);
    Label2 = MakeLabel(this, design_.notice1Bounds, notice, win::clRed);
    Notice2 = MakeLabel(this, design_.notice2Bounds, notice, win::clRed);

    Timer1 = new win::TTimer(this);
    Timer1->SetInterval(design_.timerInterval);
    // The handler is in place before FormCreate, which may already start the timer.
    Timer1->OnTimer = [this] { Timer1Timer(); };

    // Must come last: FormCreate uses the labels and the timer made above.
    FormCreate();
}

TAboutBox::~TAboutBox() {
    // No tick may reach a half-destroyed form.
    Timer1->OnTimer = nullptr;
    // The timer is a child object, deleted only by the base class destructor after this body has
    // run, so it has to be stopped here.
    Timer1->SetEnabled(false);
}

void TAboutBox::FormCreate() {
    // Some designs have the timer running before the box is first shown; for the others FormShow
    // starts it.
    if (design_.createEnablesTimer) Timer1->SetEnabled(true);
    Label3D1->SetCaption(design_.author);
    Label3D2->SetCaption(design_.release);
    UpdateHeading->SetCaption(design_.updateHeading);
    SetLabelText(Label2, design_.notice1);
    SetLabelText(Notice2, design_.notice2);
}

void TAboutBox::FormShow() { Timer1->SetEnabled(true); }

void TAboutBox::FormHide() { Timer1->SetEnabled(false); }

void TAboutBox::Timer1Timer() {
    StarField1->MoveStars(1, 1, -20);
    StarField1->RotateStars(0, 0, 2);
    // Both changes are made first, so one redraw per tick shows them together.
    StarField1->Redraw();
}

// done hides the dialog, and the hide event then stops the timer through FormHide.
void TAboutBox::FormClick() { done(1); }

void TAboutBox::StarField1Click() { done(1); }

void TAboutBox::setVisible(bool visible) {
    // Only a box that is not yet visible is centred, so showing it again while open does not move
    // it. On a screen 1920 wide, a box 400 wide would get x = 760.
    if (visible && !isVisible()) {
        // In the middle of the screen, whatever the owner.
        move((win::ScreenWidth() - width()) / 2, (win::ScreenHeight() - height()) / 2);
    }
    QDialog::setVisible(visible);
}

void TAboutBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous events come from the window system, for instance when a window is restored; only
    // the program's own show and hide switch the timer.
    if (!event->spontaneous()) FormShow();
}

void TAboutBox::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) FormHide();
}

void TAboutBox::mousePressEvent(QMouseEvent* event) {
    // Remembers that the press began on the form itself; the release needs this to count as a
    // click.
    if (event->button() == Qt::LeftButton) clicked_ = true;
    event->accept();
}

// The base handler would treat the second press as a new press and set clicked_ again. Without it,
// the release that follows a double click does nothing.
void TAboutBox::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void TAboutBox::mouseReleaseEvent(QMouseEvent* event) {
    // A click needs both press and release inside the form, so dragging out before letting go
    // cancels it. The flag is read here before the next line resets it.
    const bool click = event->button() == Qt::LeftButton && clicked_ && rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) clicked_ = false;
    event->accept();
    // Closing comes last, after the event and clicked_ have been dealt with.
    if (click) FormClick();
}

// QDialog's own handler is deliberately not called, as it would reject the dialog on Esc.
void TAboutBox::keyPressEvent(QKeyEvent* event) {
    // The box has no buttons: Esc and Enter do not close it.
    event->ignore();
}
