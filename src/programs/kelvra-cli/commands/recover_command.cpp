/*
 * Lists recordings that have no note, or makes their notes. The recover function turns its single
 * argument into a name and a list flag, and runRecovery starts a coordinator, selects the matching
 * recordings and then lists or processes them. One selection predicate serves both the check and
 * the processing. Listing, an unknown name and an empty selection all return before the speech
 * model is activated.
 */
#include "cli_command.h"
#include "speech_override.h"

#include "app/kelvra_config.h"
#include "app/recording_recovery.h"
#include "app/runtime/kelvra_runtime.h"

#include <QCoro/QCoroTask>

namespace kelvra::cli {
namespace {

// One line per recording without its note: its base name (what `recover NAME` takes), title, and
// whether it was interrupted or why its note could not be made.
void list(const QVector<UnfinishedRecording>& recordings)
{
    for (const UnfinishedRecording& recording : recordings) {
        // A recording without a base name is shown by its recording stamp.
        const QString name = recording.files.baseName.isEmpty() ? recording.files.recordingStamp : recording.files.baseName;
        // A stored failure means that transcription was tried and failed; without one the
        // recording counts as interrupted.
        const QString why = recording.failure ? QStringLiteral("not transcribed: ") + *recording.failure : QStringLiteral("interrupted");
        // All three values go in with one call, so a "%1" inside a title is left alone.
        printLine(QStringLiteral("%1  %2  (%3)").arg(name, recording.title, why));
    }
}

QCoro::Task<int> runRecovery(std::optional<QString> name, bool listOnly)
{
    KelvraRuntime::Options runtimeOptions;
    runtimeOptions.watchMeetings = false;
    // The first call returns something callable that may be empty; it is invoked just when it is
    // set.
    if (speechServiceOverride()) {
        runtimeOptions.speechServiceOverride = speechServiceOverride()();
    }
    // Has to outlive the two references below, which are obtained through it.
    KelvraRuntime runtime(KelvraConfig::load(), runtimeOptions);
    AppCoordinator& coordinator = runtime.coordinator();
    AppState& state = coordinator.appState();

    co_await coordinator.start(); // finds the recordings without their notes
    // Without a name the predicate is the one for all recordings.
    const UnfinishedRecordings::Selection which = name ? UnfinishedRecordings::named(*name) : UnfinishedRecordings::Selection(&UnfinishedRecordings::all);
    QVector<UnfinishedRecording> selected;
    for (const UnfinishedRecording& recording : state.unfinishedRecordings()) {
        if (which(recording)) selected.append(recording);
    }
    if (listOnly) {
        if (selected.isEmpty()) printLine(QStringLiteral("No recordings are waiting for their notes."));
        list(selected);
        co_return exitSuccess;
    }
    // A name that matches nothing is a failure, whereas having nothing to do without a name is a
    // success.
    if (name && selected.isEmpty()) {
        printError(QStringLiteral("No recording named %1 is waiting for its note; see kelvra-cli recover --list.").arg(*name));
        co_return exitFailure;
    }
    const qsizetype count = selected.size();
    if (count == 0) {
        printLine(QStringLiteral("No unfinished recordings."));
        co_return exitSuccess;
    }
    // The speech model is needed; audio capture is not.
    co_await coordinator.startup().activateRuntime(true);
    // Does not stop the command: processing still runs and can use the text from the live
    // transcript.
    if (!state.transcriptionReady()) {
        printError(QStringLiteral("No speech model is loaded: the notes hold what was transcribed while recording."));
    }
    printLine(count == 1 ? QStringLiteral("Making the notes of 1 unfinished recording...")
                         : QStringLiteral("Making the notes of %1 unfinished recordings...").arg(count));
    // Receives the predicate, not the selected list, so the coordinator applies the selection
    // itself.
    const QVector<Result<QString>> results = co_await coordinator.unfinishedRecordings().process(which);
    int failures = 0;
    // A failed recording does not hide the others: with three results and one failure, two paths
    // and one error are printed, and the command returns exitFailure.
    for (const Result<QString>& result : results) {
        if (result) {
            printLine(QStringLiteral("Note: ") + result.value());
        } else {
            ++failures;
            printError(QStringLiteral("Transcription failed: ") + result.error().description());
        }
    }
    if (failures > 0) {
        printError(QStringLiteral("The recordings whose notes could not be made are kept; run kelvra-cli recover again once a speech model is installed."));
    }
    co_return failures == 0 ? exitSuccess : exitFailure;
}

int recover(const QStringList& arguments)
{
    if (arguments.size() > 1) {
        return usageError();
    }
    // Yields an empty string when there are no arguments, which makes a bare recover the same as
    // --all.
    const QString argument = arguments.value(0);
    if (argument == QLatin1String("--list")) return QCoro::waitFor(runRecovery(std::nullopt, true));
    if (argument.isEmpty() || argument == QLatin1String("--all")) return QCoro::waitFor(runRecovery(std::nullopt, false));
    // Comes after the known options, which also start with a dash; anything else with a dash is
    // refused and not looked up as a name.
    if (argument.startsWith(QLatin1String("-"))) return usageError(QStringLiteral("unknown option \"%1\"").arg(argument));
    return QCoro::waitFor(runRecovery(argument, false));
}

const CommandRegistration registration{{
    QStringLiteral("recover"),
    QStringLiteral("recover [--list | --all | NAME]"),
    QStringLiteral("turn recordings without notes (interrupted, or not transcribed) into notes"),
    recover,
    QStringLiteral("Finds the recordings in the storage folder whose notes were never made: those interrupted (the\n"
                   "program was killed, the power failed) and those whose transcription failed (no speech model, an\n"
                   "engine error). Repairs their WAV files and writes each one's note as after a normal recording\n"
                   "(what was transcribed while recording stands in where the audio cannot be transcribed again),\n"
                   "then prints the notes' paths. --list only lists them; NAME (a base name from the list) takes one;\n"
                   "--all, the default, takes them all."),
}};

} // namespace
} // namespace kelvra::cli
