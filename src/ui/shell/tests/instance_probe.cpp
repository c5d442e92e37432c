// A program start as `kelvra` does it, for the single-instance tests:
//   instance_probe NAME [--toggle-recording]
// Forwards to the instance that owns NAME and exits as the program would, or, being the first,
// prints "primary" and then "activate TOKEN" / "toggle" for every request until its input ends.

#include "ui/shell/single_instance.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 2) return 2;
    kelvra::SingleInstance instance(QDBusConnection::sessionBus(), arguments.at(1));
    const auto start = instance.startOrForward(arguments.contains(QStringLiteral("--toggle-recording")));
    if (!start.runHere) {
        if (!start.message.isEmpty()) std::fprintf(stderr, "%s\n", qPrintable(start.message));
        return start.exitCode;
    }
    auto say = [](const QString& line) {
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    QObject::connect(&instance, &kelvra::SingleInstance::activateRequested, &app,
                     [say](const QString& token) { say(QStringLiteral("activate ") + token); });
    QObject::connect(&instance, &kelvra::SingleInstance::toggleRecordingRequested, &app, [say] { say(QStringLiteral("toggle")); });
    say(QStringLiteral("primary"));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QCoreApplication::quit();
    });
    return QCoreApplication::exec();
}
