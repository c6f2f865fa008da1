#include <QApplication>
#include <QByteArray>
#include <QClipboard>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

// The clipboard tests start this program again as a second X client:
//   --clipboard-serve HEX   owns the clipboard with the UTF-16 text HEX until stdin closes
//   --clipboard-read MODE   prints the clipboard (or "selection") text as UTF-16 hex
namespace {

int clipboardChild(const char *what, const char *arg)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (std::strcmp(what, "--clipboard-serve") == 0) {
        const QByteArray bytes = QByteArray::fromHex(arg);
        clipboard->setText(QString(reinterpret_cast<const QChar *>(bytes.constData()), bytes.size() / 2));
        std::printf("ready\n");
        std::fflush(stdout);
        QSocketNotifier stdinClosed(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&stdinClosed, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
        QTimer::singleShot(20000, qApp, &QCoreApplication::quit);
        return QCoreApplication::exec();
    }
    const QClipboard::Mode mode = std::strcmp(arg, "selection") == 0 ? QClipboard::Selection : QClipboard::Clipboard;
    const QString text = clipboard->text(mode);
    const QByteArray bytes(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    std::printf("%s\n", bytes.toHex().constData());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && std::strncmp(argv[1], "--clipboard-", 12) == 0)
        return clipboardChild(argv[1], argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
