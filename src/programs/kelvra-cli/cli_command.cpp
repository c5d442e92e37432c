#include "cli_command.h"

#include <cstdio>

namespace kelvra::cli {

std::vector<Command>& registry()
{
    static std::vector<Command> commands;
    return commands;
}

CommandRegistration::CommandRegistration(Command command)
{
    registry().push_back(std::move(command));
}

void printLine(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printError(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace kelvra::cli
