// Prints the text of the X display's clipboard, as a paste into another
// program would get it: the end-to-end tests read what a client copied.
#include <QClipboard>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
    std::fwrite(text.data(), 1, static_cast<size_t>(text.size()), stdout);
    return 0;
}
