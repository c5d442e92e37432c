/*
 * Follows the Zoom meeting watcher from the terminal, either just reporting or also recording. The
 * parsed options select the mode: watchOnly() gives a watcher callbacks that print, while
 * watchAndRecord() starts the full runtime and listens to its state. Both connect their printing
 * before they start anything, then sit in runUntilStopped() until a signal or the time limit ends
 * the wait. The recording mode has a second phase after that, in which it stops a running
 * recording and waits for background processing to drain before the runtime is destroyed.
 */
#include "cli_command.h"
#include "commands/recording_cli_support.h"
#include "speech_override.h"
#include "zoom_process_scope_override.h"

#include "app/kelvra_config.h"
#include "app/runtime/kelvra_runtime.h"
#include "app/runtime/system_zoom_watcher.h"
#include "base/unix_signal_watcher.h"

#include <QEventLoop>
#include <QTime>
#include <QTimer>

#include <csignal>

namespace kelvra::cli {
namespace {


struct WatchOptions {
    bool record = false;
    // Without a value the watch has no time limit.
    std::optional<double> seconds;
};

std::optional<WatchOptions> parse(const QStringList& arguments)
{
    WatchOptions options;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--record")) {
            options.record = true;
        } else if (argument == QLatin1String("--seconds") && i + 1 < arguments.size()) {
            bool ok = false;
            const double seconds = arguments.at(++i).toDouble(&ok);
            // Written as !(seconds > 0) so that NaN is refused too, since every comparison with
            // NaN is false. The upper bound of 604800 s keeps the later conversion to
            // milliseconds, 604800000, within an int.
            if (!ok || !(seconds > 0) || seconds > 7 * 24 * 3600) {
                return std::nullopt;
            }
            options.seconds = seconds;
        } else {
            return std::nullopt;
        }
    }
    return options;
}

void printNow(const QString& text)
{
    printLine(QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + text);
}

// Prints what the watcher sees: every change of its evidence (with the windows and streams it
// looked at) and the lines it logs.
void showWhatItSees(ZoomWatcher& watcher, QObject* context)
{
    // Shared because the handler outlives this function and needs to remember the last evidence
    // between polls; repeated polls with the same evidence print nothing.
    auto last = std::make_shared<QString>();
    QObject::connect(&watcher, &ZoomWatcher::polled, context, [last](bool, const QString& evidence) {
        if (evidence != *last) {
            *last = evidence;
            printNow(evidence);
        }
    });
    QObject::connect(&watcher, &ZoomWatcher::logged, context, [](const QString& message) {
        // Evidence lines are left out here because the polled handler above already prints the
        // evidence.
        if (!message.startsWith(QLatin1String("meetingEvidence="))) {
            printNow(message);
        }
    });
}

// Runs the event loop until Ctrl-C, a termination request, a hang-up or the time limit. After a
// hang-up whoever read the output may be gone: writing to it must not end the program.
void runUntilStopped(std::optional<double> seconds)
{
    QEventLoop untilStop;
    // SIGPIPE stays ignored after this function returns, which also covers the lines printed while
    // the last notes are being written.
    UnixSignalWatcher signals({SIGINT, SIGTERM, SIGHUP});
    ::signal(SIGPIPE, SIG_IGN);
    QObject::connect(&signals, &UnixSignalWatcher::received, &untilStop, &QEventLoop::quit);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &untilStop, &QEventLoop::quit);
    if (seconds) {
        // The timer takes whole milliseconds: 2.5 s becomes 2500. When no limit is given it is
        // never started, and only a signal ends the loop.
        limit.start(static_cast<int>(*seconds * 1000));
    }
    untilStop.exec();
}

int watchOnly(const WatchOptions& options)
{
    std::unique_ptr<ZoomWatcher> watcher = makeSystemZoomWatcher(zoomProcessScopeOverride());
    QObject context;
    showWhatItSees(*watcher, &context);
    // Set before startWatching(), so that a meeting found right away is reported too. These
    // callbacks only print, which is what keeps this mode from recording.
    watcher->setCallbacks(
        [](SystemAudioSource application, QString title) {
            const ApplicationIdentity* zoom = application.application();
            printNow(QStringLiteral("A recording would start: \"%1\", recording the audio of %2 (pid %3)")
                         .arg(title, zoom->processBinary, QString::number(zoom->processId.value_or(0))));
        },
        [] { printNow(QStringLiteral("The recording would stop")); });
    printLine(QStringLiteral("Watching for Zoom meetings (nothing is recorded). Press Ctrl-C to stop."));
    watcher->startWatching();
    if (!watcher->zoom()) {
        printNow(QStringLiteral("Zoom is not running"));
    }
    runUntilStopped(options.seconds);
    return 0;
}

// The options are taken by value: a coroutine keeps its parameters across suspensions, while a
// reference could be left pointing at an object that is gone.
QCoro::Task<int> watchAndRecord(WatchOptions options)
{
    KelvraRuntime::Options runtimeOptions;
    if (speechServiceOverride()) {
        // The first pair of parentheses fetches the stored maker, the second calls it to create
        // the service.
        runtimeOptions.speechServiceOverride = speechServiceOverride()();
    }
    runtimeOptions.zoomProcesses = zoomProcessScopeOverride();
    KelvraRuntime runtime(KelvraConfig::load(), runtimeOptions);
    AppCoordinator& coordinator = runtime.coordinator();
    AppState& state = coordinator.appState();
    QObject context;
    showWhatItSees(*runtime.zoomWatcher(), &context);

    // AppState::changed also fires for other changes. Comparing with the previous value gives one
    // line when a recording starts and one when it stops.
    bool wasRecording = false;
    QObject::connect(&state, &AppState::changed, &context, [&] {
        const bool recording = state.state().isRecording();
        if (recording && !wasRecording) {
            printNow(QStringLiteral("Recording \"%1\"").arg(state.state().meetingTitle));
        } else if (!recording && wasRecording) {
            printNow(QStringLiteral("Recording stopped; writing the note..."));
        }
        wasRecording = recording;
    });
    QObject::connect(&coordinator, &AppCoordinator::processingFinished, &context, [](const QString&, const Result<QString>& result) {
        if (result) {
            printNow(QStringLiteral("Note: ") + result.value());
        } else {
            printError(QStringLiteral("Transcription failed: ") + result.error().description());
        }
    });

    // Awaited after the handlers are connected, so that what happens during the start is printed
    // as well. A failed start ends the command with exit code 1 before any watching.
    const bool started = co_await startRuntimeForRecording(coordinator);
    if (!started) {
        co_return 1;
    }
    printLine(QStringLiteral("Watching for Zoom meetings; each one is recorded and its note written. Press Ctrl-C to stop."));
    runUntilStopped(options.seconds);

    // No new meetings from here on; the one being recorded ends now and every note is written.
    runtime.zoomWatcher()->setCallbacks({}, {});
    // Comes after the callbacks are cleared, so the watcher cannot begin another recording while
    // this one is being stopped.
    if (state.state().isRecording()) {
        co_await coordinator.stopRecording();
    }
    QEventLoop untilProcessed;
    QObject::connect(&state, &AppState::changed, &untilProcessed, [&] {
        if (state.backgroundProcessingCount() == 0) {
            untilProcessed.quit();
        }
    });
    // The count is checked before waiting: if it is already zero, no further change may come to
    // call quit(), and the loop would not end.
    if (state.backgroundProcessingCount() > 0) {
        untilProcessed.exec();
    }
    co_return 0;
}

int watch(const QStringList& arguments)
{
    const auto options = parse(arguments);
    if (!options) {
        return usageError();
    }
    // waitFor() keeps the event loop running until the coroutine returns its exit code, so this
    // call blocks in both modes.
    return options->record ? QCoro::waitFor(watchAndRecord(*options)) : watchOnly(*options);
}

const CommandRegistration registration{{
    QStringLiteral("watch"),
    QStringLiteral("watch [--record] [--seconds N]"),
    QStringLiteral("print what the Zoom meeting watcher sees; with --record, record each meeting and write its note"),
    watch,
    QStringLiteral("Without --record only reports what it sees; --seconds N stops watching after N seconds."),
}};

} // namespace
} // namespace kelvra::cli
