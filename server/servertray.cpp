/*
 * Puts the server in the tray and ties its windows together. TServerProgram creates the tray form
 * first, because the status window takes it as its shell, and the setup dialog last, because it
 * works on the status window. Icon clicks and menu choices act on the forms that Start has
 * attached to the tray form. Shutdown, closing the tray form and TServerProgram::Terminate all end
 * in TForm2::Close, whose flag also stops a start-up still under way.
 */
#include "server/servertray.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <memory>

#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/lang.h"
#include "platform/topwindows.h"
#include "server/serverabout.h"
#include "server/serversetup.h"

using namespace win;

namespace {
constexpr TLangText kShutdown{"Shutdown", "Herunterfahren"};

QImage DrawServerIcon(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Everything below is laid out on a 64-unit grid; at size 16 the scale is 0.25, so the 58-unit
    // disc comes out 14.5 pixels wide.
    p.scale(size / 64.0, size / 64.0);
    // A dark disc, the server, between two speech bubbles it relays.
    QRadialGradient g(QPointF(26, 22), 44);
    g.setColorAt(0, QColor(40, 140, 170));
    g.setColorAt(1, QColor(10, 50, 80));
    p.setPen(QPen(QColor(5, 30, 50), 2));
    p.setBrush(g);
    p.drawEllipse(QRectF(3, 3, 58, 58));
    // The tail starts one unit inside the bubble and its tip hangs 8 below: the first bubble ends
    // at y 31, so its tip lies at (12, 39).
    auto bubble = [&](QRectF r, bool tailLeft, QColor c) {
        QPainterPath path;
        path.addRoundedRect(r, 6, 6);
        QPolygonF tail;
        if (tailLeft)
            tail << QPointF(r.left() + 6, r.bottom() - 1) << QPointF(r.left() + 2, r.bottom() + 8)
                 << QPointF(r.left() + 14, r.bottom() - 1);
        else
            tail << QPointF(r.right() - 6, r.bottom() - 1) << QPointF(r.right() - 2, r.bottom() + 8)
                 << QPointF(r.right() - 14, r.bottom() - 1);
        path.addPolygon(tail);
        p.setPen(QPen(QColor(20, 20, 20), 1.5));
        p.setBrush(c);
        p.drawPath(path.simplified());
    };
    bubble(QRectF(10, 13, 28, 18), true, QColor(255, 230, 80));
    bubble(QRectF(26, 31, 28, 18), false, QColor(120, 230, 120));
    return img;
}
}  // namespace

QIcon ServerIcon() {
    // Drawn on the first call and shared afterwards. QPixmap needs the GUI application, so that
    // call must not come before it exists. Each size is drawn on its own, which keeps small icons
    // from being scaled down.
    static const QIcon icon = [] {
        QIcon i;
        for (int s : {16, 22, 24, 32, 48, 64}) i.addPixmap(QPixmap::fromImage(DrawServerIcon(s)));
        return i;
    }();
    return icon;
}

void ShowForm(QWidget* form) {
    if (form) BringToFront(form);
}

// ------------------------------------------------------------------ TForm2

TForm2::TForm2() {
    setWindowTitle(QString());
    setWindowIcon(ServerIcon());
    setGeometry(194, 671, 112, 58);

    PopupMenu1 = new QMenu(this);
    ffnen1 = PopupMenu1->addAction("Serverscreen");
    Setup1 = PopupMenu1->addAction("Setup");
    About1 = PopupMenu1->addAction("About");
    N1 = PopupMenu1->addSeparator();
    herunterfahren1 = PopupMenu1->addAction("Shutdown");
    connect(ffnen1, &QAction::triggered, this, [this] { Guarded([this] { ffnen1Click(); }); });
    connect(Setup1, &QAction::triggered, this, [this] { Guarded([this] { Setup1Click(); }); });
    connect(About1, &QAction::triggered, this, [this] { Guarded([this] { About1Click(); }); });
    connect(herunterfahren1, &QAction::triggered, this, [this] { Guarded([this] { herunterfahren1Click(); }); });

    // As the form loads its tray icon: shown at once (still without image
    // and tip), then the image, then the designed tip.
    TrayIcon1 = new TTrayIcon(this);
    TrayIcon1->SetActive(true);
    TrayIcon1->SetShowDesigning(false);
    TrayIcon1->Icon().SetImage(ServerIcon());
    TrayIcon1->SetToolTip("Brambix-Server V1.6");
    TrayIcon1->OnClick = [this](QObject*) { Guarded([this] { TrayIcon1Click(); }); };
    TrayIcon1->SetPopupMenu(PopupMenu1);
}

TForm2::~TForm2() = default;

void TForm2::Create() {
    Guarded([this] { FormCreate(); });
}

void TForm2::FormCreate() {
    // Parks the form left of the visible screen; only x changes, y stays as designed.
    move(-5000, y());
    herunterfahren1->setText(AnsiToQString(kShutdown.get()));
}

void TForm2::TrayIcon1Click() { ShowForm(Form1); }
void TForm2::ffnen1Click() { ShowForm(Form1); }

void TForm2::Setup1Click() {
    // Start attaches the setup dialog last, so a choice made earlier in start-up does nothing.
    if (Form3) Form3->Show();
}

void TForm2::About1Click() {
    SetMenuItemsEnabled(false);
    ShowAboutBox();
    SetMenuItemsEnabled(true);
}

void TForm2::herunterfahren1Click() {
    if (Form1) Form1->herunterfahren();
    Close();
}

void TForm2::Close() {
    // Set for good. When Shutdown is chosen with the box open during start-up, done(0) ends its
    // exec(), control returns to Start, and Start finds the flag and gives up.
    FEnding = true;
    // The about box may be open in start-up, before the message loop runs,
    // where quitting the application would do nothing: close it directly.
    if (FAbout) FAbout->done(0);
    Terminate();
}

void TForm2::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    Close();
}

void TForm2::SetToolTip(const std::string& text) { TrayIcon1->SetToolTip(text); }

// Shutdown is left out, so the program can still be ended while the about box is open.
void TForm2::SetMenuItemsEnabled(bool enabled) {
    ffnen1->setEnabled(enabled);
    Setup1->setEnabled(enabled);
    About1->setEnabled(enabled);
}

void TForm2::ShowAboutBox() {
    // Close has already run by then and would not be there to close a new box.
    if (FEnding) return;
    const auto box = std::make_unique<TForm6>();
    FAbout = box.get();
    box->exec();
}

// ---------------------------------------------------------- TServerProgram

TServerProgram::TServerProgram() = default;

// Users go before what they point to: the setup dialog holds the status window, which holds the
// tray form as its shell.
TServerProgram::~TServerProgram() {
    Form3.reset();
    Form1.reset();
    Form2.reset();
}

bool TServerProgram::Start() {
    Form2 = std::make_unique<TForm2>();
    Form2->Create();
    Form1 = std::make_unique<TForm1>(Form2.get());
    // Attached before Create, so the tray can already show the status window or shut it down while
    // Create runs.
    Form2->Form1 = Form1.get();
    Form1->Create();
    // False tells the caller that Shutdown was chosen meanwhile; the setup dialog is then not
    // created.
    if (Form2->Ending()) return false;
    Form3 = std::make_unique<TForm3>(Form1.get());
    Form2->Form3 = Form3.get();
    Form3->Create();
    return !Form2->Ending();
}

// Does nothing before Start has made the tray form. An exception from herunterfahren is only
// printed, so that Close is still reached.
void TServerProgram::Terminate() {
    if (!Form2) return;
    try {
        if (Form1) Form1->herunterfahren();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "harbeck: %s\n", e.what());
    }
    Form2->Close();
}
