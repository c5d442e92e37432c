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
};

std::vector<Command>& registry();

// Registers a command at static-initialisation time: `static CommandRegistration r{{...}};`
struct CommandRegistration {
    explicit CommandRegistration(Command command);
};

// Text output that stays in order with the program's other output.
void printLine(const QString& text);
void printError(const QString& text);

} // namespace kelvra::cli
