/*
 * Downloads a model into an Ollama server or lists the models it has. The run function checks the
 * arguments and blocks on one of two coroutines, each of which loads the configuration and builds
 * its own client. During a pull the client reports progress through a callback to ProgressPrinter.
 * Its finish call has to come after the last progress and before other output, or the next message
 * would land on the progress line.
 */
#include "cli_command.h"

#include "app/kelvra_config.h"
#include "notes/providers/ollama_client.h"

#include <QCoro/QCoroTask>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <unistd.h>

namespace kelvra::cli {
namespace {

// Has to stand above the registration object: variables at namespace scope are initialized from
// top to bottom, and that object reads this text.
const QString kDetails = QStringLiteral(
    "  ollama pull MODEL  download a model into the Ollama server of the settings\n"
    "  ollama list        list the models that server has");

// "[#######-------------]  35%  pulling 6a0746a1ec1a", or the status alone while the size is unknown.
QString progressLine(std::optional<double> fraction, const QString& status)
{
    constexpr int width = 30;
    if (!fraction) return status;
    // Pins fractions outside the range: 1.5 draws a full bar of 30 cells, not 45.
    const double clamped = std::clamp(*fraction, 0.0, 1.0);
    // Rounding down keeps the full bar for a finished download: 0.999 fills 29 of 30 cells and
    // shows 99%.
    const int filled = static_cast<int>(std::floor(clamped * width));
    // The status is inserted last, so text such as "%1" inside it is not taken for a place marker.
    return QStringLiteral("[%1%2] %3%  %4")
        .arg(QString(filled, QLatin1Char('#')), QString(width - filled, QLatin1Char('-')))
        .arg(static_cast<int>(std::floor(clamped * 100)), 3)
        .arg(status);
}

// Redraws one line on a terminal; elsewhere prints a line whenever the status changes or another
// tenth is done.
class ProgressPrinter {
public:
    ProgressPrinter() : m_terminal(isatty(STDOUT_FILENO) == 1) {}

    void show(std::optional<double> fraction, const QString& status)
    {
        const QString line = progressLine(fraction, status);
        if (m_terminal) {
            // Padding to the widest line so far wipes the tail of a longer one: after 20
            // characters, a line of 12 gets 8 spaces.
            std::fputs(("\r" + line.leftJustified(m_width)).toLocal8Bit().constData(), stdout);
            std::fflush(stdout);
            m_width = std::max(m_width, line.size());
            return;
        }
        // An unknown size counts as step -1. With an unchanged status, 0.37 and 0.39 both give 3,
        // so the second prints nothing.
        const int tenth = fraction ? static_cast<int>(std::floor(std::clamp(*fraction, 0.0, 1.0) * 10)) : -1;
        if (status != m_status || tenth != m_tenth) printLine(line);
        m_status = status;
        m_tenth = tenth;
    }
    void finish()
    {
        if (m_terminal && m_width > 0) std::fputc('\n', stdout);
    }

private:
    bool m_terminal;
    qsizetype m_width = 0;
    QString m_status;
    // A value that show never computes, so the first call prints even when the status is empty.
    int m_tenth = -2;
};

QCoro::Task<int> pull(QString model)
{
    const KelvraConfig config = KelvraConfig::load();
    OllamaClient ollama(config.ollamaHost, config.ollamaModel);
    printLine(QStringLiteral("Pulling %1 from %2").arg(model, OllamaClient::shownHost(config.ollamaHost)));
    ProgressPrinter printer;
    // The callback holds a reference to printer, which stays valid because both live in this
    // coroutine's frame until the awaited pull ends.
    const OllamaClient::PullProgress progress = [&printer](std::optional<double> fraction, QString status) -> QCoro::Task<> {
        printer.show(fraction, status);
        co_return;
    };
    const Status<> pulled = co_await ollama.pullModel(model, progress);
    printer.finish();
    if (!pulled) {
        printError(pulled.error().description());
        co_return 1;
    }
    printLine(QStringLiteral("Pulled ") + model);
    co_return 0;
}

QCoro::Task<int> list()
{
    const KelvraConfig config = KelvraConfig::load();
    OllamaClient ollama(config.ollamaHost, config.ollamaModel);
    const Result<QStringList> models = co_await ollama.installedModels();
    if (!models) {
        printError(QStringLiteral("Ollama at %1: %2").arg(OllamaClient::shownHost(config.ollamaHost), models.error().description()));
        co_return 1;
    }
    for (const QString& model : models.value()) {
        // The star goes by exact string comparison with the configured model, tag included.
        printLine((model == config.ollamaModel ? QStringLiteral("* ") : QStringLiteral("  ")) + model);
    }
    co_return 0;
}

int run(const QStringList& arguments)
{
    // A blank model name fails this test and ends in the usage error.
    if (arguments.size() == 2 && arguments.first() == QLatin1String("pull") && !arguments.at(1).trimmed().isEmpty()) {
        return QCoro::waitFor(pull(arguments.at(1).trimmed()));
    }
    if (arguments.size() == 1 && arguments.first() == QLatin1String("list")) {
        return QCoro::waitFor(list());
    }
    return usageError();
}

const CommandRegistration registration{{
    QStringLiteral("ollama"),
    QStringLiteral("ollama pull MODEL|list"),
    QStringLiteral("download a model into the local Ollama server with a progress bar, or list its models"),
    run,
    kDetails,
}};

} // namespace
} // namespace kelvra::cli
