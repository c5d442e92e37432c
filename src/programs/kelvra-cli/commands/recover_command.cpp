#include "cli_command.h"
#include "speech_override.h"

#include "app/kelvra_config.h"
#include "app/runtime/kelvra_runtime.h"

#include <QCoro/QCoroTask>

namespace kelvra::cli {
namespace {

QCoro::Task<int> runRecovery()
{
    KelvraRuntime::Options runtimeOptions;
    runtimeOptions.watchMeetings = false;
    if (speechServiceOverride()) {
        runtimeOptions.speechServiceOverride = speechServiceOverride()();
    }
    KelvraRuntime runtime(KelvraConfig::load(), runtimeOptions);
    AppCoordinator& coordinator = runtime.coordinator();
    AppState& state = coordinator.appState();

    co_await coordinator.start(); // finds the unfinished recordings
    const qsizetype count = state.unfinishedRecordings().size();
    if (count == 0) {
        printLine(QStringLiteral("No unfinished recordings."));
        co_return exitSuccess;
    }
    // The speech model is needed; audio capture is not.
    co_await coordinator.startup().activateRuntime(true);
    if (!state.transcriptionReady()) {
        printError(QStringLiteral("No speech model is loaded: the notes hold what was transcribed while recording."));
    }
    printLine(count == 1 ? QStringLiteral("Making the notes of 1 unfinished recording...")
                         : QStringLiteral("Making the notes of %1 unfinished recordings...").arg(count));
    const QVector<Result<QString>> results = co_await coordinator.unfinishedRecordings().process();
    int failures = 0;
    for (const Result<QString>& result : results) {
        if (result) {
            printLine(QStringLiteral("Note: ") + result.value());
        } else {
            ++failures;
            printError(QStringLiteral("Transcription failed: ") + result.error().description());
        }
    }
    co_return failures == 0 ? exitSuccess : exitFailure;
}

int recover(const QStringList& arguments)
{
    if (!arguments.isEmpty()) {
        return usageError();
    }
    return QCoro::waitFor(runRecovery());
}

const CommandRegistration registration{{
    QStringLiteral("recover"),
    QStringLiteral("recover"),
    QStringLiteral("turn recordings that were interrupted (killed, power cut) into notes"),
    recover,
    QStringLiteral("Finds the recordings in the storage folder whose notes were never made, repairs their WAV files\n"
                   "and writes each one's note as after a normal recording (what was transcribed while recording\n"
                   "stands in where the audio cannot be transcribed again), then prints the notes' paths."),
}};

} // namespace
} // namespace kelvra::cli
