#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace kelvra::cli {

// One sub-command of kelvra-cli. `run` receives the arguments after the command's name and returns
// the process exit code; it may run the event loop.
struct Command {
    QString name;
    QString usage;   // e.g. "record [--seconds N] [--title T]"
    QString summary; // one line for --help
    std::function<int(const QStringList& arguments)> run;
    QString details; // more for `kelvra-cli <name> --help` (optional)
};

// Exit codes, the same for every command: 0 done, 1 failed, 2 the command line was wrong.
constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr int exitUsage = 2;

// "Usage: kelvra-cli " and the command's usage.
QString usageLine(const Command& command);
// What `kelvra-cli <name> --help` prints.
QString helpText(const Command& command);

// The command main() is running (usageError() names it).
void setRunningCommand(const Command* command);

// Reports a wrong command line the one way every command does: the problem (when given), the
// running command's usage line and where to read more, on standard error. Returns exitUsage.
int usageError(const QString& problem = {});

std::vector<Command>& registry();

// Registers a command at static-initialisation time: `static CommandRegistration r{{...}};`
struct CommandRegistration {
    explicit CommandRegistration(Command command);
};

// Text output that stays in order with the program's other output.
// Both write `text` and a line break, without its control characters other than line breaks and
// tabs: titles, names and answers from elsewhere never reach the terminal as escape sequences.
void printLine(const QString& text);
void printError(const QString& text);
// `text` as it may reach the terminal: control characters other than line breaks and tabs removed.
QString terminalText(const QString& text);

} // namespace kelvra::cli
