#include "client/clientprogress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <algorithm>

#include "platform/ansi.h"
#include "platform/application.h"
#include "platform/lang.h"

using namespace win;

namespace {

constexpr TLangText kCaption{"Transfer progress..",
                             "\xDC"
                             "bertragung..."};
constexpr TLangText kWaiting{"waiting....", "warte..."};

}  // namespace

TForm8::TForm8(QWidget* owner) : QWidget(owner) {
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    QFont f("MS Sans Serif");
    f.setPointSize(8);
    setFont(f);
    setFixedSize(198, 82);

    byte = new QLabel(this);
    byte->setTextFormat(Qt::PlainText);
    byte->setAlignment(Qt::AlignCenter);
    byte->setGeometry(4, 20, 190, 20);
    bar = new QProgressBar(this);
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setGeometry(0, 82 - 16, 198, 16);

    Guarded([this] { FormCreate(); });
}

void TForm8::FormCreate() {
    setWindowTitle(AnsiToQString(kCaption.get()));
    byte->setText(AnsiToQString(kWaiting.get()));
    FitCaption();
}

int TForm8::CaptionWidth() const {
    QFont title = QApplication::font();
    title.setBold(true);
    return QFontMetrics(title).horizontalAdvance(windowTitle()) + kTitleBarRoom;
}

void TForm8::FitCaption() {
    // 198 pixels wide as designed, wider where the window manager's title
    // bar would cut the caption off; the label and the bar span the width.
    const int w = std::max(kDesignedWidth, CaptionWidth());
    setFixedSize(w, kDesignedHeight);
    byte->setGeometry(4, 20, w - 8, 20);
    bar->setGeometry(0, kDesignedHeight - 16, w, 16);
}

void TForm8::setVisible(bool visible) {
    if (visible && !isVisible()) move((ScreenWidth() - width()) / 2, (ScreenHeight() - height()) / 2);
    QWidget::setVisible(visible);
}

void TForm8::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (OnClosed) Guarded([this] { OnClosed(); });
}

int TransferPercent(long long count, long long size) {
    if (size <= 0) return 100;
    if (count <= 0) return 0;
    if (count >= size) return 100;
    return static_cast<int>(count * 100 / size);
}
