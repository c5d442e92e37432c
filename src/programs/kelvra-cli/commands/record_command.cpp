#include "cli_command.h"
#include "commands/recording_cli_support.h"
#include "speech_override.h"

#include "app/kelvra_config.h"
#include "app/runtime/kelvra_runtime.h"
#include "transcription/engines/transcription_state.h"
#include "base/unix_signal_watcher.h"
#include "notes/agent/agent_cli_client.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QEventLoop>
#include <QSet>
#include <QTimer>

#include <csignal>
#include <cstdio>

#include <sys/ioctl.h>
#include <unistd.h>

namespace kelvra::cli {
namespace {


struct RecordOptions {
    std::optional<double> seconds;
    QString title = QStringLiteral("Manual Recording");
    bool liveNotes = false;
};

std::optional<RecordOptions> parse(const QStringList& arguments)
{
    RecordOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--live-notes")) {
            options.liveNotes = true;
            continue;
        }
        if (i + 1 >= arguments.size()) {
            return std::nullopt;
        }
        const QString value = arguments.at(++i);
        if (argument == QLatin1String("--seconds")) {
            bool ok = false;
            const double seconds = value.toDouble(&ok);
            if (!ok || !(seconds > 0) || seconds > 24 * 3600) {
                return std::nullopt;
            }
            options.seconds = seconds;
        } else if (argument == QLatin1String("--title")) {
            options.title = value;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

QString speakerName(const TranscriptTurn& turn)
{
    return turn.speaker == Speaker::you ? QStringLiteral("You") : turn.speakerLabel.value_or(QStringLiteral("Other"));
}

int terminalColumns()
{
    winsize size{};
    return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

// Prints each turn of the live transcript once it has settled: confirmed, and followed by another.
// On a terminal, the newest turn still being heard shows below them on one line that is rewritten
// in place as the words arrive (the end of the text is kept when it is wider than the terminal).
class LiveTurnPrinter {
public:
    explicit LiveTurnPrinter(bool terminal) : m_terminal(terminal) {}

    void update(const QVector<TranscriptTurn>& turns)
    {
        QStringList settled;
        for (qsizetype i = 0; i + 1 < turns.size(); ++i) {
            const TranscriptTurn& turn = turns.at(i);
            if (!turn.isProvisional && !m_printed.contains(turn.id)) {
                m_printed.insert(turn.id);
                settled.append(lineOf(turn));
            }
        }
        QString provisional;
        const TranscriptTurn* newest = nullptr;
        for (const TranscriptTurn& turn : turns) {
            if (!m_printed.contains(turn.id) && (!newest || turn.endTime >= newest->endTime)) newest = &turn;
        }
        if (newest && m_terminal) provisional = lineOf(*newest);
        if (settled.isEmpty() && provisional == m_provisional) return;
        clearProvisional();
        for (const QString& line : settled) printLine(line);
        showProvisional(provisional);
    }

    // Recording stopped: every turn has settled.
    void finish(const QVector<TranscriptTurn>& turns)
    {
        update(turns + QVector<TranscriptTurn>{TranscriptTurn{}});
        clearProvisional();
    }

private:
    static QString lineOf(const TranscriptTurn& turn)
    {
        return turn.formattedTime() + QLatin1Char(' ') + speakerName(turn) + QStringLiteral(": ") + turn.text;
    }

    void clearProvisional()
    {
        if (!m_provisional.isEmpty()) {
            std::fputs("\r\033[K", stdout);
            std::fflush(stdout);
            m_provisional.clear();
        }
    }

    void showProvisional(const QString& line)
    {
        if (line.isEmpty()) return;
        const int width = terminalColumns() - 1;
        QString shown = terminalText(line);
        if (shown.size() > width) shown = QStringLiteral("\u2026") + shown.right(width - 1);
        std::fputs(("\r\033[K\033[2m" + shown.toLocal8Bit() + "\033[0m").constData(), stdout);
        std::fflush(stdout);
        m_provisional = line;
    }

    bool m_terminal;
    QSet<QString> m_printed;
    QString m_provisional;
};

// Prints where the live note is and each new status line of it (with its error, if any).
class LiveNotesPrinter {
public:
    void update(const std::optional<LiveNotesPresentation>& presentation)
    {
        if (!presentation || presentation == m_last) return;
        if (!m_last || m_last->url != presentation->url) {
            printLine(QStringLiteral("Live notes: ") + presentation->url);
        }
        if (!m_last || m_last->status != presentation->status || m_last->error != presentation->error) {
            printLine(QStringLiteral("Live notes: ") + presentation->status +
                      (presentation->error ? QStringLiteral(" (") + *presentation->error + QLatin1Char(')') : QString()));
        }
        m_last = presentation;
    }

private:
    std::optional<LiveNotesPresentation> m_last;
};

QCoro::Task<int> runRecording(RecordOptions options)
{
    // Stop requests are taken from the very start: Ctrl-C, a termination request, or a hang-up (the
    // terminal closed, the SSH connection dropped) while the runtime loads ends the program in
    // order instead of killing it between two writes. After a hang-up whoever read the output may
    // be gone: writing to it must fail quietly instead of ending the program before the note
    // exists. A file-size limit (ulimit -f) makes writes fail, which stops the recording and keeps
    // what was written, instead of killing the program.
    UnixSignalWatcher signals({SIGINT, SIGTERM, SIGHUP});
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGXFSZ, SIG_IGN);
    bool stopRequested = false;
    QObject::connect(&signals, &UnixSignalWatcher::received, &signals, [&stopRequested] { stopRequested = true; });

    const KelvraConfig config = KelvraConfig::load();
    if (options.liveNotes && !AgentCLIClient::installation(config.agentCLIBackend)) {
        printError(QStringLiteral("Live notes need the agent tool: Install and authenticate the ") + rawValue(config.agentCLIBackend) +
                   QStringLiteral(" CLI"));
        co_return 1;
    }
    KelvraRuntime::Options runtimeOptions;
    runtimeOptions.watchMeetings = false; // one recording of its own
    runtimeOptions.liveNotesForEveryRecording = options.liveNotes;
    if (speechServiceOverride()) {
        runtimeOptions.speechServiceOverride = speechServiceOverride()();
    }
    KelvraRuntime runtime(config, runtimeOptions);
    AppCoordinator& coordinator = runtime.coordinator();
    AppState& state = coordinator.appState();

    const bool started = co_await startRuntimeForRecording(coordinator);
    if (!started) {
        co_return 1;
    }
    if (stopRequested) {
        printError(QStringLiteral("Stopped before the recording started; nothing was recorded."));
        co_return 1;
    }

    // Heard from the start: a file that cannot be written ends the recording at once (the
    // coordinator stops it), and its job may even finish before the stop is asked for below.
    std::optional<QString> writeFailure;
    std::optional<Result<QString>> outcome;
    QEventLoop untilStop;
    QEventLoop untilFinished;
    QObject::connect(&coordinator, &AppCoordinator::recordingWriteFailed, &untilStop, [&](const QString&, const QString& description) {
        writeFailure = description;
        printError(QStringLiteral("Recording failed: ") + description);
        printError(QStringLiteral("The recording stopped; its note keeps what was written before, and its WAV files are kept."));
        untilStop.quit();
    });
    QObject::connect(&coordinator, &AppCoordinator::processingFinished, &untilFinished, [&](const QString&, const Result<QString>& result) {
        outcome = result;
        untilFinished.quit();
    });

    co_await coordinator.startRecording(std::nullopt, options.title, RecordingScope::systemAudio);
    if (!state.state().isRecording() && !writeFailure) {
        printError(state.state().text);
        co_return 1;
    }
    if (state.transcription().selectedModelNotDownloaded()) {
        printError(QStringLiteral("No speech model is downloaded: the audio is kept, and the note waits until the model is downloaded (kelvra-cli models)."));
    }
    if (!writeFailure) {
        printLine(QStringLiteral("Recording \"%1\"%2. Press Ctrl-C to stop.")
                      .arg(state.state().meetingTitle,
                           options.seconds ? QStringLiteral(" for %1 s").arg(*options.seconds) : QString()));
    }

    LiveTurnPrinter printer(::isatty(STDOUT_FILENO) == 1);
    LiveNotesPrinter notesPrinter;
    notesPrinter.update(state.liveNotesPresentation());
    const auto printTurns = QObject::connect(&state, &AppState::changed, [&] { printer.update(state.liveTranscriptTurns()); });
    // The live note is finished after the stop: its last status lines come while the note is written.
    const auto printNotes = QObject::connect(&state, &AppState::changed, [&] { notesPrinter.update(state.liveNotesPresentation()); });

    // Stop on a stop request or when the time is up.
    QObject::connect(&signals, &UnixSignalWatcher::received, &untilStop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &untilStop, &QEventLoop::quit);
    if (options.seconds) {
        limit.start(static_cast<int>(*options.seconds * 1000));
    }
    if (!stopRequested && !writeFailure) {
        untilStop.exec();
    }
    QObject::disconnect(printTurns);
    printer.finish(state.liveTranscriptTurns());

    printLine(QStringLiteral("Stopping; writing the notes..."));
    co_await coordinator.stopRecording();
    if (!outcome) {
        untilFinished.exec();
    }
    QObject::disconnect(printNotes);
    if (!outcome->hasValue()) {
        printError(QStringLiteral("Transcription failed: ") + outcome->error().description());
        if (!state.unfinishedRecordings().isEmpty()) {
            printError(QStringLiteral("The recording is kept; run kelvra-cli recover once a speech model is installed (kelvra-cli models)."));
        }
        co_return 1;
    }
    printLine(QStringLiteral("Note: ") + outcome->value());
    co_return writeFailure ? 1 : 0;
}

int record(const QStringList& arguments)
{
    const auto options = parse(arguments);
    if (!options) {
        return usageError();
    }
    return QCoro::waitFor(runRecording(*options));
}

const CommandRegistration registration{{
    QStringLiteral("record"),
    QStringLiteral("record [--seconds N] [--title T] [--live-notes]"),
    QStringLiteral("record all system audio and the microphone until Ctrl-C or N seconds, then write the note"),
    record,
    QStringLiteral("Prints the live transcript as it settles; after Ctrl-C or N seconds writes the note and prints its\npath. --title T names the recording (default \"Manual Recording\"). --live-notes keeps a structured note\nup to date while recording (the agent tool of the settings writes it; a Google Doc when Google Docs\nexport is connected, else <base>-live.md in the notes folder), prints where it is and each status\nline, and finishes the note from it."),
}};

} // namespace
} // namespace kelvra::cli
