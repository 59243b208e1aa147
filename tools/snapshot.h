// What the screenshot tools share: waiting a moment with the event loop
// running, and photographing one window as the X server shows it.
#pragma once

#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace snapshot {

inline void Pump(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window's picture, frame and all where there is one, saved to file.
inline bool Snap(QWidget* w, const QString& file) {
    w->show();
    w->raise();
    Pump(300);
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(w->winId());
    if (shot.isNull()) shot = w->grab();
    bool ok = shot.save(file);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.toStdString().c_str());
    return ok;
}

}  // namespace snapshot
