// What the screenshot tools share: waiting a moment with the event loop
// running, and photographing a window as the X server shows it, with the
// window manager's frame where there is one.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>

namespace snapshot {

inline void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// With a window manager (the script says so in BRAMBIX_SNAP_WM), waits a
// little for it to frame the window.
inline void WaitForFrame(QWidget* w) {
    if (qEnvironmentVariableIsEmpty("BRAMBIX_SNAP_WM")) return;
    QElapsedTimer clock;
    clock.start();
    while (w->frameGeometry() == w->geometry() && clock.elapsed() < 3000) Pump(50);
    Pump(100);
}

// The window's picture as the screen shows it, frame and all.
inline bool Save(QWidget* w, const QString& file) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect frame = w->frameGeometry();
    QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    if (shot.isNull()) shot = w->grab();
    bool ok = shot.save(file);
    std::printf("%s %s (%dx%d, window %dx%d)\n", ok ? "wrote" : "FAILED", file.toStdString().c_str(), frame.width(),
                frame.height(), w->width(), w->height());
    return ok;
}

// Shows the window, lets the window manager frame it, and saves it.
inline bool Snap(QWidget* w, const QString& file) {
    w->show();
    w->raise();
    w->activateWindow();
    Pump(400);
    WaitForFrame(w);
    return Save(w, file);
}

// Runs open(), which shows a modal box or dialog and waits for it; the box
// is photographed as it opens, then closed with close(box).
inline bool SnapModal(const QString& file, const std::function<void()>& open,
                      const std::function<void(QWidget*)>& close) {
    bool ok = false;
    QElapsedTimer clock;
    clock.start();
    auto* timer = new QTimer;
    timer->setInterval(100);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box) {
            if (clock.elapsed() > 5000) timer->stop();
            return;
        }
        timer->stop();
        Pump(400);
        WaitForFrame(box);
        ok = Save(box, file);
        close(box);
    });
    timer->start();
    open();
    timer->stop();
    delete timer;
    if (!ok) std::printf("FAILED %s (no box opened)\n", file.toStdString().c_str());
    return ok;
}

}  // namespace snapshot
