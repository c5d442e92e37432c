// A tray icon in its own process, for the test of a tray host that appears after the program:
// prints "host=0" or "host=1" at start and at every change, and quits when its input ends.

#include "ui/shell/tray_icon.h"

#include <QApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    kelvra::TrayIcon tray;
    auto report = [](bool available) {
        std::printf("host=%d\n", available ? 1 : 0);
        std::fflush(stdout);
    };
    QObject::connect(&tray, &kelvra::TrayIcon::hostAvailabilityChanged, &app, report);
    report(tray.isHostAvailable());
    tray.show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [] {
        char buffer[256];
        if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) QCoreApplication::quit();
    });
    return QApplication::exec();
}
