// Writes a PNG of an X window (its id as the first argument) to the file
// named second, as the screen shows it: the end-to-end tests look at what a
// program drew.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: windowshot WINDOW-ID FILE.png\n");
        return 2;
    }
    bool ok = false;
    const WId id = QString::fromLocal8Bit(argv[1]).toULongLong(&ok, 0);
    if (!ok) return 2;
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(id);
    if (shot.isNull() || !shot.toImage().save(QString::fromLocal8Bit(argv[2]), "PNG")) return 1;
    return 0;
}
