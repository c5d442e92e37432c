/*
 * Brings the coordinator up for a recording and tells the user what to expect. Starting it comes
 * first, because the notices about earlier recordings read the state afterwards; the runtime is
 * activated last. A runtime that did not start is the one condition that returns false.
 */
#include "commands/recording_cli_support.h"

#include "cli_command.h"

#include "app/app_coordinator.h"
#include "app/recording_recovery.h"

namespace kelvra::cli {

QCoro::Task<bool> startRuntimeForRecording(AppCoordinator& coordinator)
{
    AppState& state = coordinator.appState();
    co_await coordinator.start();
    const QVector<UnfinishedRecording>& waiting = state.unfinishedRecordings();
    if (const qsizetype interrupted = RecordingRecovery::interruptedCount(waiting); interrupted > 0) {
        printError(RecordingRecovery::notice(interrupted) + QStringLiteral(" Run \"kelvra-cli recover\" to make the notes."));
    }
    // Whatever was not interrupted counts as untranscribed: 5 waiting with 2 interrupted leaves 3,
    // and both notices are printed.
    if (const qsizetype untranscribed = waiting.size() - RecordingRecovery::interruptedCount(waiting); untranscribed > 0) {
        printError(RecordingRecovery::untranscribedNotice(untranscribed) + QStringLiteral(" Run \"kelvra-cli recover\" to make the notes."));
    }
    co_await coordinator.startup().activateRuntime(false);
    if (!coordinator.startup().runtimeStarted()) {
        printError(QStringLiteral("Cannot record: ") + state.state().text);
        co_return false;
    }
    // Just a warning, since audio can be recorded without a model.
    if (!state.transcriptionReady()) {
        printError(QStringLiteral("No speech model is loaded: recording audio only; the notes are transcribed after the call if a model is loaded then."));
    }
    co_return true;
}

} // namespace kelvra::cli
