#include "cli_command.h"

#include "app/kelvra_config.h"
#include "app/settings_store.h"
#include "base/logger.h"

#include <QCoreApplication>

#include <algorithm>

using namespace kelvra;

namespace {

// On standard error when it answers a wrong command line.
void printHelp(bool asUsageError)
{
    auto commands = cli::registry();
    std::sort(commands.begin(), commands.end(), [](const cli::Command& a, const cli::Command& b) { return a.name < b.name; });
    QString text = QStringLiteral(
        "kelvra-cli: records meetings on this computer and turns them into notes (lumra.)\n"
        "\n"
        "Usage: kelvra-cli [--help] [--version] <command> [arguments]\n"
        "\n"
        "Commands:\n");
    qsizetype width = 0;
    for (const auto& command : commands) {
        width = std::max(width, command.usage.size());
    }
    for (const auto& command : commands) {
        text += QStringLiteral("  ") + command.usage.leftJustified(width + 2) + command.summary + QLatin1Char('\n');
    }
    text += QStringLiteral(
        "\nRun \"kelvra-cli <command> --help\" for a command's details.\n"
        "Exit codes: 0 success, 1 failure, 2 usage error.\n"
        "Files live in ~/kelvra (settings, log) and in the storage folder chosen there.");
    if (asUsageError) {
        cli::printError(text);
    } else {
        cli::printLine(text);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvra-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVRA_VERSION));

    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help") || arguments.first() == QLatin1String("-h") ||
        arguments.first() == QLatin1String("help")) {
        printHelp(arguments.isEmpty());
        return arguments.isEmpty() ? cli::exitUsage : cli::exitSuccess;
    }
    if (arguments.first() == QLatin1String("--version") || arguments.first() == QLatin1String("-v")) {
        cli::printLine(QStringLiteral("kelvra-cli ") + QStringLiteral(KELVRA_VERSION));
        return cli::exitSuccess;
    }

    const QString name = arguments.takeFirst();
    for (const auto& command : cli::registry()) {
        if (command.name == name) {
            // Every command takes --help the same way, wherever it stands among its arguments.
            if (arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h"))) {
                cli::printLine(cli::helpText(command));
                return cli::exitSuccess;
            }
            cli::setRunningCommand(&command);
            // Settings that cannot be read are set aside, and so reset, by the first load, and a
            // storage folder that is not a full path is not used: said here once, on one line,
            // before the command works without them.
            const SettingsStore settings{KelvraConfig::load()};
            if (const std::optional<QString> setAside = KelvraConfig::takeSetAsideNotice()) {
                cli::printError(*setAside);
            } else if (settings.loadIssue()) {
                cli::printError(*settings.loadIssue());
            }
            const int code = command.run(arguments);
            KelvraLogger::flush();
            return code;
        }
    }
    cli::printError(QStringLiteral("kelvra-cli: unknown command \"%1\"; see kelvra-cli --help").arg(name));
    return cli::exitUsage;
}
