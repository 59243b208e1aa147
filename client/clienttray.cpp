#include "client/clienttray.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <memory>
#include <exception>

#include "client/clientsetup.h"
#include "platform/ansi.h"
#include "platform/application.h"

using namespace win;

namespace {

QImage DrawClientIcon(int size) {
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    // One big speech bubble, the user's own line, with its tail down left...
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(3, 6, 58, 40), 11, 11);
    QPolygonF tail;
    tail << QPointF(12, 44) << QPointF(6, 60) << QPointF(26, 44);
    bubble.addPolygon(tail);
    QLinearGradient g(QPointF(0, 6), QPointF(0, 60));
    g.setColorAt(0, QColor(255, 170, 60));
    g.setColorAt(1, QColor(215, 90, 20));
    p.setPen(QPen(QColor(70, 30, 5), 2.5));
    p.setBrush(g);
    p.drawPath(bubble.simplified());
    // ...with a few typed letters and the text cursor after them.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 250, 235));
    p.drawRoundedRect(QRectF(11, 21, 9, 10), 2, 2);
    p.drawRoundedRect(QRectF(23, 21, 9, 10), 2, 2);
    p.setBrush(QColor(30, 20, 10));
    p.drawRect(QRectF(38, 14, 5, 24));
    p.drawRect(QRectF(34, 14, 13, 3));
    p.drawRect(QRectF(34, 35, 13, 3));
    return img;
}

}  // namespace

QIcon ClientIcon() {
    static const QIcon icon = [] {
        QIcon i;
        for (int s : {16, 22, 24, 32, 48, 64}) i.addPixmap(QPixmap::fromImage(DrawClientIcon(s)));
        return i;
    }();
    return icon;
}

// ------------------------------------------------------------------ TForm4

TForm4::TForm4() {
    setWindowTitle(QString());
    setWindowIcon(ClientIcon());
    resize(191, 76);

    PopupMenu1 = new QMenu(this);
    Chatscreen1 = PopupMenu1->addAction("Chatscreen");
    Setup1 = PopupMenu1->addAction("Setup");
    About1 = PopupMenu1->addAction("About");
    N1 = PopupMenu1->addSeparator();
    Exit1 = PopupMenu1->addAction("Exit");
    connect(Chatscreen1, &QAction::triggered, this, [this] { Guarded([this] { Chatscreen1Click(); }); });
    connect(Setup1, &QAction::triggered, this, [this] { Guarded([this] { Setup1Click(); }); });
    connect(About1, &QAction::triggered, this, [this] { Guarded([this] { About1Click(); }); });
    connect(Exit1, &QAction::triggered, this, [this] { Guarded([this] { Exit1Click(); }); });

    // As the form loads its tray icon: shown at once (still without image
    // and tip), then the image, then the designed tip.
    TrayIcon1 = new TTrayIcon(this);
    TrayIcon1->SetActive(true);
    TrayIcon1->SetShowDesigning(false);
    TrayIcon1->Icon().SetImage(ClientIcon());
    TrayIcon1->SetToolTip("Wendlow V1.6");
    TrayIcon1->OnClick = [this](QObject*) { Guarded([this] { TrayIcon1Click(); }); };
    TrayIcon1->SetPopupMenu(PopupMenu1);
}

TForm4::~TForm4() = default;

void TForm4::Create() {
    Guarded([this] { FormCreate(); });
}

void TForm4::FormCreate() {
    Chatscreen1->setText(AnsiToQString(MenuCaptions[13].get()));
    Setup1->setText(AnsiToQString(MenuCaptions[14].get()));
    About1->setText(AnsiToQString(MenuCaptions[15].get()));
    Exit1->setText(AnsiToQString(MenuCaptions[16].get()));
    move(-5000, y());
    // The form is never to be seen: should anything show it, it goes again
    // as soon as messages run.
    QMetaObject::invokeMethod(
        this, [this] { hide(); }, Qt::QueuedConnection);
}

void TForm4::FormActivate() { FContextMenu = PopupMenu1; }

void TForm4::TrayIcon1Click() {
    if (Form1) Form1->ShowChatWindow();
    FContextMenu = PopupMenu1;
}

void TForm4::Chatscreen1Click() {
    if (Form1) Form1->ShowChatWindow();
}

void TForm4::Setup1Click() {
    if (Form1) Form1->SetupClick();
}

void TForm4::About1Click() {
    SetMenuItemsEnabled(false);
    ShowAboutBox();
    SetMenuItemsEnabled(true);
}

void TForm4::Exit1Click() {
    if (Form1) Form1->SaveAndQuit();
    Close();
}

void TForm4::Close() {
    FEnding = true;
    // The about box may be open in start-up, before the message loop runs,
    // where quitting the application would do nothing: close it directly.
    // The chat window's start-up sees Ending() and stops there.
    if (FAbout) FAbout->done(0);
    // An open setup dialog ends as cancelled: nothing of it is written.
    if (TForm2* setup = TForm2::Current()) setup->done(QDialog::Rejected);
    Terminate();
}

void TForm4::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    Close();
}

void TForm4::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TForm4::contextMenuEvent(QContextMenuEvent* event) {
    if (FContextMenu) {
        FContextMenu->popup(event->globalPos());
        event->accept();
    } else {
        QWidget::contextMenuEvent(event);
    }
}

void TForm4::SetToolTip(const std::string& text) { TrayIcon1->SetToolTip(text); }

void TForm4::SetMenuItemsEnabled(bool enabled) {
    Chatscreen1->setEnabled(enabled);
    Setup1->setEnabled(enabled);
    About1->setEnabled(enabled);
}

void TForm4::ShowAboutBox() {
    if (FEnding) return;
    const auto box = std::make_unique<TForm6>();
    FAbout = box.get();
    box->exec();
}

// ---------------------------------------------------------- TClientProgram

TClientProgram::TClientProgram() = default;

TClientProgram::~TClientProgram() {
    // The chat window refers to the tray form as its shell: it goes first.
    Form1.reset();
    Form4.reset();
}

bool TClientProgram::Start() {
    Form4 = std::make_unique<TForm4>();
    Form4->Create();
    Form1 = std::make_unique<TForm1>(Form4.get());
    Form4->Form1 = Form1.get();
    Form1->Create();
    if (Form4->Ending()) return false;
    // The page, private-message and receive-file dialogs and the transfer
    // progress window, kept hidden until wanted.
    Form1->Form3 = std::make_unique<TForm3>();
    Form1->Form5 = std::make_unique<TForm5>();
    Form1->Form7 = std::make_unique<TForm7>();
    Form1->Form8 = std::make_unique<TForm8>();
    return !Form4->Ending();
}

void TClientProgram::Terminate() {
    if (!Form4) {
        // Nothing made yet: the message loop is not to run at all.
        win::Terminate();
        return;
    }
    try {
        if (Form1) Form1->SaveAndQuit();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wendlow: %s\n", e.what());
    }
    Form4->Close();
}
