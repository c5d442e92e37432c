// The live transcript of a two-hour meeting, 3,000 turns, driven through AppState, the view model
// and the main window's QML list, as the coordinator's preview rebuilds deliver it: every update
// hands over the whole list, the newest turn growing word by word until the next one starts.
// Reports, per stretch of the meeting, the time an update takes on the main thread (model and
// list) and the time until its frame is rendered.
//
//   bench_live_transcript_view [--turns N] [--words W]    (defaults: 3000 turns of 12 words)
//
// Runs on any Qt platform; scripts/test-env gives it a real display.
#include "app/app_coordinator.h"
#include "temp_home.h"
#include "ui/models/live_transcript_model.h"
#include "ui/models/theme.h"
#include "ui/screens/desktop_screens.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace kelvra;

namespace {

// Timings of one sixth of the meeting. Each update adds to updateMs, but frameMs grows only when a
// frame came before the timeout, so it can be shorter or even empty.
struct Stretch {
    std::vector<double> updateMs;
    std::vector<double> frameMs;
};

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    // The index is p times the count, cut to a whole number and held at the last element. For ten
    // values, 0.5 picks index 5, the sixth smallest, and 0.95 picks index 9, the largest.
    return values.at(std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size()))));
}

// Builds a turn from its index alone, so a second call with the same index gives the same speaker,
// times and id. Turns start 2.4 s apart and last 2.2 s: turn 3 is the other speaker from 7.2 s to
// 9.4 s, and 3,000 turns fill 7,200 s, the two hours.
TranscriptTurn makeTurn(int index, int words, bool provisional)
{
    static const QStringList vocabulary = QStringLiteral("we should ship the release on friday after the final review of the budget and the plan").split(QLatin1Char(' '));
    TranscriptTurn turn;
    turn.speaker = index % 2 ? Speaker::other : Speaker::you;
    turn.startTime = index * 2.4;
    turn.endTime = turn.startTime + 2.2;
    turn.id = TranscriptTurn::makeID(turn.speaker, turn.startTime);
    QStringList text;
    // Starting at the index makes neighbouring turns differ in text; the modulo wraps round the 17
    // words, so turn 16 begins with "plan we should".
    for (int w = 0; w < words; ++w) text.append(vocabulary.at((index + w) % vocabulary.size()));
    turn.text = text.join(QLatin1Char(' '));
    turn.isProvisional = provisional;
    turn.confirmedTextCharacterCount = provisional ? 0 : turn.text.size();
    return turn;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    int turnCount = 3000;
    int wordsPerTurn = 12;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i + 1 < arguments.size(); i += 2) {
        if (arguments.at(i) == QLatin1String("--turns")) turnCount = arguments.at(i + 1).toInt();
        else if (arguments.at(i) == QLatin1String("--words")) wordsPerTurn = arguments.at(i + 1).toInt();
        else {
            std::fprintf(stderr, "usage: bench_live_transcript_view [--turns N] [--words W]\n");
            return 2;
        }
    }
    // Also catches values that are no numbers, as toInt turns them into 0. Both counts must be
    // positive for the stretch division and the growing turn below.
    if (turnCount < 1 || wordsPerTurn < 1) {
        std::fprintf(stderr, "usage: bench_live_transcript_view [--turns N] [--words W]\n");
        return 2;
    }

    testing::TempHome home;
    AppCoordinator coordinator(CoordinatorEnvironment{}, KelvraConfig{});
    AppState& state = coordinator.appState();
    // The recording state is set directly on AppState; startRecording is not called, and the turns
    // come from the loop below.
    state.setState(RecordingState::recording(QDateTime::currentDateTime(), QStringLiteral("Endurance"), RecordingScope::systemAudio));
    DesktopScreens::Options options;
    options.followSystemAppearance = false;
    DesktopScreens screens(coordinator, options);
    screens.theme().setReduceMotion(true); // typing runs on timers; the cost of an update is what is measured
    screens.showMainWindow();
    QQuickWindow* window = screens.mainWindow();
    if (!window) {
        std::fprintf(stderr, "the main window could not be loaded\n");
        return 1;
    }

    QElapsedTimer sinceUpdate;
    bool framePending = false;
    double lastFrameMs = 0;
    QEventLoop frameLoop;
    // Qt Quick may emit frameSwapped from its render thread. With frameLoop as the context object
    // the handler runs on the main thread, so framePending and lastFrameMs need no lock. Swaps
    // that arrive while no update is waiting are ignored.
    QObject::connect(window, &QQuickWindow::frameSwapped, &frameLoop, [&] {
        if (framePending) {
            lastFrameMs = static_cast<double>(sinceUpdate.nsecsElapsed()) / 1e6;
            framePending = false;
            frameLoop.quit();
        }
    });
    // Ends the wait when no frame arrives, for instance because the window is not exposed.
    // framePending then stays true, which tells the loop below to record no frame time.
    QTimer frameTimeout;
    frameTimeout.setSingleShot(true);
    QObject::connect(&frameTimeout, &QTimer::timeout, &frameLoop, &QEventLoop::quit);

    const int stretches = 6;
    std::vector<Stretch> results(stretches);
    QVector<TranscriptTurn> turns;
    turns.reserve(turnCount);
    std::printf("Live transcript of %d turns (%d words each), %d updates per turn, window %dx%d, platform %s\n", turnCount, wordsPerTurn,
                wordsPerTurn, window->width(), window->height(), qPrintable(QGuiApplication::platformName()));
    for (int index = 0; index < turnCount; ++index) {
        // The previous turn becomes final before the new one is added, so at most the newest turn
        // is provisional, and its confirmed count covers its whole text.
        if (!turns.isEmpty()) {
            turns.last().isProvisional = false;
            turns.last().confirmedTextCharacterCount = turns.last().text.size();
        }
        // The single word is a placeholder that the first pass of the inner loop sets again; the
        // turn keeps its id while its text grows.
        turns.append(makeTurn(index, 1, true));
        const TranscriptTurn full = makeTurn(index, wordsPerTurn, true);
        const QStringList words = full.text.split(QLatin1Char(' '));
        for (int w = 1; w <= wordsPerTurn; ++w) {
            turns.last().text = words.mid(0, w).join(QLatin1Char(' '));
            sinceUpdate.start();
            state.setLiveTranscriptTurns(turns);
            // Read as soon as the setter returns, so it covers just the work done synchronously.
            // The frame time runs from the same start and therefore includes this part.
            const double updateMs = static_cast<double>(sinceUpdate.nsecsElapsed()) / 1e6;
            framePending = true;
            window->requestUpdate();
            // Restarts a timer that is still running from the previous update, so each wait gets
            // its full 2 s.
            frameTimeout.start(2000);
            frameLoop.exec();
            // Multiplying before dividing keeps the whole-number result in range: of 3,000 turns,
            // index 499 gives stretch 0, 500 gives 1 and 2,999 gives 5.
            Stretch& stretch = results.at(static_cast<std::size_t>(index) * stretches / static_cast<std::size_t>(turnCount));
            stretch.updateMs.push_back(updateMs);
            if (!framePending) stretch.frameMs.push_back(lastFrameMs);
        }
    }

    std::printf("%-16s %10s %10s %10s %10s %10s\n", "turns", "update p50", "update p95", "frame p50", "frame p95", "frame max");
    for (int s = 0; s < stretches; ++s) {
        const Stretch& stretch = results.at(static_cast<std::size_t>(s));
        // Turns are labelled from 1: with 3,000 turns the first row reads 1-500 and the last
        // 2501-3000, matching the division used to file the timings.
        const QString range = QStringLiteral("%1-%2").arg(s * turnCount / stretches + 1).arg((s + 1) * turnCount / stretches);
        std::printf("%-16s %8.3f ms %8.3f ms %8.3f ms %8.3f ms %8.3f ms\n", qPrintable(range), percentile(stretch.updateMs, 0.5),
                    percentile(stretch.updateMs, 0.95), percentile(stretch.frameMs, 0.5), percentile(stretch.frameMs, 0.95),
                    stretch.frameMs.empty() ? 0.0 : *std::max_element(stretch.frameMs.begin(), stretch.frameMs.end()));
    }
    std::printf("rows in the model: %d\n", screens.transcript().count());
    return 0;
}
