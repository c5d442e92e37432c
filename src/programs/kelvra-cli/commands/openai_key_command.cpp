/*
 * Stores an API key in the keyring or removes it. Without arguments, run reads one line from
 * standard input and saves it under the same credential entry that --remove deletes. On a
 * terminal, echo is switched off just before the read and restored right after it, before the key
 * is looked at. Exit code 1 means the keyring operation failed, 2 that the key was empty.
 */
#include "cli_command.h"

#include "credentials/secret_service_credential_store.h"

#include <QTextStream>

#include <cstdio>

#include <termios.h>
#include <unistd.h>

namespace kelvra::cli {
namespace {

const QString kDetails = QStringLiteral(
    "  openai-key           store the OpenAI API key read from standard input in the keyring\n"
    "  openai-key --remove  remove it from the keyring");

// Reads one line from standard input without showing it on a terminal.
QString readSecretLine()
{
    // Piped input skips both the prompt and the terminal settings.
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::fputs("OpenAI API key (not shown): ", stdout);
        std::fflush(stdout);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // Clears the echo flag alone, so line editing such as backspace keeps working.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QTextStream input(stdin);
    const QString line = input.readLine();
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The Enter key was not echoed either, so this moves the next message to a fresh line.
        std::fputc('\n', stdout);
    }
    return line;
}

int run(const QStringList& arguments)
{
    SecretServiceCredentialStore& store = SecretServiceCredentialStore::shared();
    // Matches the exact one-element list; --remove followed by another word ends in the usage
    // error.
    if (arguments == QStringList{QStringLiteral("--remove")}) {
        const Status<> removed = store.remove(KelvraCredential::openAIAPIKey);
        if (!removed) {
            printError(QStringLiteral("Could not remove the key: ") + removed.error().description());
            return 1;
        }
        printLine(QStringLiteral("The OpenAI API key was removed from the keyring."));
        return 0;
    }
    if (!arguments.isEmpty()) {
        return usageError();
    }
    // Trimming drops stray blanks around a pasted key, and end of input yields an empty string, so
    // both blank and absent input reach the check below.
    const QString key = readSecretLine().trimmed();
    if (key.isEmpty()) {
        printError(QStringLiteral("No key was given (it is read from standard input, never from the command line)."));
        return 2;
    }
    const Status<> saved = store.save(key, KelvraCredential::openAIAPIKey);
    if (!saved) {
        printError(QStringLiteral("Could not store the key: ") + saved.error().description());
        return 1;
    }
    printLine(QStringLiteral("The OpenAI API key is stored in the keyring."));
    return 0;
}

const CommandRegistration registration{{
    QStringLiteral("openai-key"),
    QStringLiteral("openai-key [--remove]"),
    QStringLiteral("store the OpenAI API key (read from standard input) in the keyring, or remove it"),
    run,
    kDetails,
}};

} // namespace
} // namespace kelvra::cli
