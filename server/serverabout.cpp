#include "server/serverabout.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/graphics.h"
#include "platform/lang.h"

using win::TLangText;

namespace {

constexpr const char* kProgramName = "Brambix-Server V1.7";
// Stored with the form and the same in both builds.
constexpr const char* kUpdateAddress = "http://brambix.example/updates/";

constexpr TLangText kAuthor{"Written by the Brambix developers",
                            "Geschrieben von den Brambix-Entwicklern"};
constexpr TLangText kRelease{"Release V1.7 on 17.03.1998", "Release V1.7 am 17.03.1998"};
constexpr TLangText kUpdates{"Updates under:", "Updates unter:"};
constexpr TLangText kNotice1{"This program is free to use and to pass on.",
                             "Dieses Programm darf frei benutzt und weitergegeben werden."};
constexpr TLangText kNotice2{"Use it at your own risk.", "Die Benutzung erfolgt auf eigene Gefahr."};

QFont PixelFont(const char* family, int pixels, bool bold) {
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// A plain label of the form: transparent on the black form, plain text, and
// its clicks stay with it (they must not reach the form, which closes on one).
QLabel* MakeLabel(QWidget* parent, const QRect& bounds, const QFont& font, win::TColor colour) {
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

TForm6::TForm6(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    InstallFontSubstitutes();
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
    StarField1->OnClick = [this] { StarField1Click(); };

    Label1 = MakeLabel(this, QRect(35, 15, 331, 46), PixelFont("Times New Roman", 40, false),
                       win::clYellow);
    SetLabelText(Label1, kProgramName);

    Label3D1 = MakeLabel3D(this, QPoint(80, 160), 16, win::clOlive);
    Label3D2 = MakeLabel3D(this, QPoint(105, 185), 16, win::clOlive);
    Label3D3 = MakeLabel3D(this, QPoint(10, 220), 16, win::clOlive);
    Label3D4 = MakeLabel3D(this, QPoint(65, 245), 17, win::clTeal);
    Label3D4->SetCaption(kUpdateAddress);

    const QFont notice = PixelFont("MS Sans Serif", 11, false);
    Label2 = MakeLabel(this, QRect(20, 275, 377, 13), notice, win::clRed);
    Label3 = MakeLabel(this, QRect(20, 290, 377, 13), notice, win::clRed);

    Timer1 = new win::TTimer(this);
    Timer1->SetInterval(5);
    Timer1->OnTimer = [this] { Timer1Timer(); };

    FormCreate();
}

TForm6::~TForm6() {
    // No tick may reach a half-destroyed form.
    Timer1->OnTimer = nullptr;
    Timer1->SetEnabled(false);
}

void TForm6::FormCreate() {
    Label3D1->SetCaption(kAuthor.get());
    Label3D2->SetCaption(kRelease.get());
    Label3D3->SetCaption(kUpdates.get());
    SetLabelText(Label2, kNotice1.get());
    SetLabelText(Label3, kNotice2.get());
}

void TForm6::FormShow() { Timer1->SetEnabled(true); }

void TForm6::FormHide() { Timer1->SetEnabled(false); }

void TForm6::Timer1Timer() {
    StarField1->MoveStars(1, 1, -20);
    StarField1->RotateStars(0, 0, 2);
    StarField1->Redraw();
}

void TForm6::FormClick() { done(1); }

void TForm6::StarField1Click() { done(1); }

void TForm6::setVisible(bool visible) {
    if (visible && !isVisible()) {
        // In the middle of the screen, whatever the owner.
        move((win::ScreenWidth() - width()) / 2, (win::ScreenHeight() - height()) / 2);
    }
    QDialog::setVisible(visible);
}

void TForm6::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) FormShow();
}

void TForm6::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) FormHide();
}

void TForm6::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) clicked_ = true;
    event->accept();
}

void TForm6::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void TForm6::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = event->button() == Qt::LeftButton && clicked_ &&
                       rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton) clicked_ = false;
    event->accept();
    if (click) FormClick();
}

void TForm6::keyPressEvent(QKeyEvent* event) {
    // The box has no buttons: Esc and Enter do not close it.
    event->ignore();
}
