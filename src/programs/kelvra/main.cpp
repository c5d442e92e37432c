#include "desktop_application.h"

#include "base/logger.h"
#include "base/paths.h"
#include "base/unix_signal_watcher.h"
#include "ui/shell/single_instance.h"

#include <QApplication>
#include <QCommandLineParser>

#include <csignal>
#include <cstdio>

using namespace kelvra;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kelvra"));
    QApplication::setApplicationDisplayName(QStringLiteral("lumra."));
    QApplication::setApplicationVersion(QStringLiteral(KELVRA_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("kelvra"));
    QApplication::setQuitOnLastWindowClosed(false); // the tray icon keeps running

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("lumra.: records meetings on this computer and writes notes."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption toggle(QStringLiteral("toggle-recording"),
                                    QStringLiteral("Start a recording, or finish the one running (in the running lumra., or in this one)."));
    parser.addOption(toggle);
    // Qt's process() ends a wrong command line with 1; a usage error is 2 in both programs.
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "kelvra: %s\nUsage: kelvra [--help] [--version] [--toggle-recording]\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        parser.showHelp(0);
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parser.showVersion();
    }

    // One lumra. per session: a second start shows the running one's window or toggles its recording.
    SingleInstance instance;
    const SingleInstance::StartDecision decision = instance.startOrForward(parser.isSet(toggle));
    if (!decision.runHere) {
        if (!decision.message.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(decision.message));
        return decision.exitCode;
    }

    // The log's folder first (the storage folder in force is made when the coordinator starts);
    // failures are ignored at start.
    [[maybe_unused]] const auto folders = Paths::ensureDirectories(StorageFolder::standard());
    KelvraLogger::log(QStringLiteral("app"), QStringLiteral("Application started version=") + QStringLiteral(KELVRA_VERSION));

    UnixSignalWatcher signals({SIGINT, SIGTERM, SIGHUP});
    QObject::connect(&signals, &UnixSignalWatcher::received, &app, [](int signalNumber) {
        KelvraLogger::log(QStringLiteral("app"), QStringLiteral("Quit requested signal=") + QString::number(signalNumber));
        QCoreApplication::quit();
    });

    int code = 0;
    {
        KelvraRuntime::Options options;
        options.desktopProgramPath = QCoreApplication::applicationFilePath(); // "Start at login" runs this program
        options.waitForAudioServer = true; // started with the session, it may come up before the audio server
        DesktopApplication desktop(instance, std::move(options));
        desktop.start(parser.isSet(toggle));
        code = QApplication::exec();
    }
    KelvraLogger::log(QStringLiteral("app"), QStringLiteral("Application stopped"));
    KelvraLogger::flush();
    return code;
}
