#include "base/logger.h"
#include "base/paths.h"
#include "base/unix_signal_watcher.h"

#include <QApplication>

#include <csignal>

using namespace kelvra;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvra"));
    QApplication::setApplicationDisplayName(QStringLiteral("lumra."));
    QApplication::setApplicationVersion(QStringLiteral(KELVRA_VERSION));
    QApplication::setQuitOnLastWindowClosed(false);

    [[maybe_unused]] const auto folders = Paths::ensureDirectories(); // failures are ignored at start
    KelvraLogger::log(QStringLiteral("app"), QStringLiteral("Application started version=") + QStringLiteral(KELVRA_VERSION));

    UnixSignalWatcher signals({SIGINT, SIGTERM, SIGHUP});
    QObject::connect(&signals, &UnixSignalWatcher::received, &app, [](int signalNumber) {
        KelvraLogger::log(QStringLiteral("app"), QStringLiteral("Quit requested signal=") + QString::number(signalNumber));
        QCoreApplication::quit();
    });

    const int code = QApplication::exec();
    KelvraLogger::log(QStringLiteral("app"), QStringLiteral("Application stopped"));
    KelvraLogger::flush();
    return code;
}
