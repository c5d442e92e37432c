/*
 * Holds the list of sub-commands and the text output they share. Each command adds itself through
 * a static CommandRegistration, and setRunningCommand() tells usageError() whose usage to show.
 * Output passes through terminalText() on its way to the terminal.
 */
#include "cli_command.h"

#include <cstdio>

namespace kelvra::cli {

std::vector<Command>& registry()
{
    // Built on the first call, so registrations in other files work whatever order their statics
    // are initialised in.
    static std::vector<Command> commands;
    return commands;
}

CommandRegistration::CommandRegistration(Command command)
{
    registry().push_back(std::move(command));
}

namespace {
// Borrowed: the command must outlive its use here, and adding to the registry may move its
// elements.
const Command* runningCommand = nullptr;
}

QString usageLine(const Command& command)
{
    return QStringLiteral("Usage: kelvra-cli ") + command.usage;
}

QString helpText(const Command& command)
{
    // "transcribe a file" becomes "Transcribe a file.", so summaries are written in lower case
    // without a full stop.
    QString text = usageLine(command) + QStringLiteral("\n\n") + command.summary.left(1).toUpper() + command.summary.mid(1) + QLatin1Char('.');
    if (!command.details.isEmpty()) {
        text += QStringLiteral("\n\n") + command.details;
    }
    return text;
}

void setRunningCommand(const Command* command) { runningCommand = command; }

int usageError(const QString& problem)
{
    QString text;
    if (!problem.isEmpty()) {
        text += QStringLiteral("kelvra-cli: ") + problem + QLatin1Char('\n');
    }
    if (runningCommand) {
        text += usageLine(*runningCommand) + QStringLiteral("\nRun \"kelvra-cli %1 --help\" for details.").arg(runningCommand->name);
    } else {
        text += QStringLiteral("Usage: kelvra-cli [--help] [--version] <command> [arguments]");
    }
    printError(text);
    return exitUsage;
}

QString terminalText(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        // ESC is dropped, so "\x1b[31m" shows as the harmless text "[31m". Carriage returns go
        // too.
        if (c.category() != QChar::Other_Control || c == QLatin1Char('\n') || c == QLatin1Char('\t')) shown.append(c);
    }
    return shown;
}

void printLine(const QString& text)
{
    std::fputs(terminalText(text).toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    // Flushed at once so that lines on stdout and stderr appear in the order they were printed.
    std::fflush(stdout);
}

void printError(const QString& text)
{
    std::fputs(terminalText(text).toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace kelvra::cli
