// How soon the words of a sentence reach the live transcript view after the sentence ends, through
// the whole desktop path: the test audio server, capture and echo cancellation, live transcription
// (PocketSphinx stands in for the speech models), the preview rebuild and the view model whose
// text the transcript rows show (provisional text counts). Sentences spoken by flite play through
// the speakers (the null sink) with pauses between them.
//
//   scripts/test-env build/bench/bench_live_transcript_latency [--sentences N]   (default 6, at most 6)
//
// Prints, per sentence, when its first words appeared relative to its end (negative: while it was
// still being spoken), and the median and the worst. Goal: 1.5 s at most.
#include "app/kelvra_config.h"
#include "app/runtime/kelvra_runtime.h"
#include "temp_home.h"
#include "testsupport/pocketsphinx/pocketsphinx_service.h"
#include "ui/models/live_transcript_model.h"
#include "ui/screens/desktop_screens.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace kelvra;

namespace {

const QStringList sentences{
    QStringLiteral("Thanks everyone for joining today. Let us review the budget for the next quarter."),
    QStringLiteral("The marketing team needs two more engineers before the launch."),
    QStringLiteral("Please send the final report to the finance department by Monday."),
    QStringLiteral("We should schedule another meeting next week about hiring."),
    QStringLiteral("The customer asked for a faster export of their data."),
    QStringLiteral("I will write the summary and share it with everybody tomorrow."),
};

// Lower-cases the text, cuts it at everything but a to z and the apostrophe, and keeps pieces of
// at least four characters, so that short words such as "the" or "for" cannot count as a match.
// "The marketing team needs two more engineers" gives marketing, team, needs, more and engineers.
QSet<QString> wordsOf(const QString& text)
{
    QSet<QString> words;
    for (const QString& word : text.toLower().split(QRegularExpression(QStringLiteral("[^a-z']+")), Qt::SkipEmptyParts)) {
        if (word.size() >= 4) words.insert(word);
    }
    return words;
}

QString shownText(const LiveTranscriptModel& model)
{
    QString text;
    // The space after each row keeps its last word from merging with the first word of the next
    // row when wordsOf splits the text.
    for (int row = 0; row < model.count(); ++row) text += model.displayedText(row) + QLatin1Char(' ');
    return text;
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // waitForFinished is false when the program does not start or runs past 60 s; the exit code is
    // then not looked at.
    return process.waitForFinished(60'000) && process.exitCode() == 0;
}

// Sorts its own copy, so the caller's order stays. With an even count it takes the upper of the
// two middle values: six latencies give index 3, the fourth smallest.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    qsizetype count = sentences.size();
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() == 2 && arguments.at(0) == QLatin1String("--sentences")) {
        // toInt gives 0 for text that is no number, which the clamp raises to 1; 9 comes down to
        // the six sentences there are.
        count = std::clamp<qsizetype>(arguments.at(1).toInt(), 1, sentences.size());
    } else if (!arguments.isEmpty()) {
        std::fprintf(stderr, "usage: bench_live_transcript_latency [--sentences N]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        std::fprintf(stderr, "needs the audio server of scripts/test-env\n");
        return 1;
    }

    testing::TempHome home;
    QDir().mkpath(home.kelvraHome());
    QFile config(home.kelvraHome() + QStringLiteral("/config.json"));
    if (!config.open(QIODevice::WriteOnly)) return 1;
    config.write(R"({"anonymousSpeakerAttributionEnabled": false, "hasCompletedOnboarding": true})");
    // Closing flushes the buffered text to disk, which has to happen before KelvraConfig::load()
    // runs below.
    config.close();

    // Every sentence is synthesised before the recording starts, so flite's own running time stays
    // out of the latencies. The folder and its WAV files last until main returns, as paplay reads
    // them later.
    QTemporaryDir fixtures;
    QStringList files;
    for (qsizetype i = 0; i < count; ++i) {
        files.append(fixtures.filePath(QStringLiteral("s%1.wav").arg(i)));
        if (!run(QStringLiteral("flite"), {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), sentences.at(i), QStringLiteral("-o"), files.last()})) {
            std::fprintf(stderr, "flite failed\n");
            return 1;
        }
    }

    KelvraRuntime::Options options;
    options.speechServiceOverride = std::make_shared<PocketSphinxService>();
    // The coordinator is a reference obtained from the runtime, and the screens are built on it,
    // so the runtime is declared before both and destroyed after the screens.
    KelvraRuntime runtime(KelvraConfig::load(), options);
    AppCoordinator& coordinator = runtime.coordinator();
    DesktopScreens::Options screenOptions;
    screenOptions.followSystemAppearance = false;
    DesktopScreens screens(coordinator, screenOptions);
    screens.showMainWindow();

    // Each waitFor runs an event loop until its task is done, so start-up, activation and
    // recording follow strictly one after another. Whether the recording really began is read from
    // the app state afterwards.
    QCoro::waitFor(coordinator.start());
    QCoro::waitFor(coordinator.startup().activateRuntime(false));
    QCoro::waitFor(coordinator.startRecording(std::nullopt, QStringLiteral("Latency"), RecordingScope::systemAudio));
    if (!coordinator.appState().state().isRecording()) {
        std::fprintf(stderr, "the recording did not start: %s\n", qPrintable(coordinator.appState().state().text));
        return 1;
    }
    QTest::qWait(1500);

    std::printf("%-4s %-10s %-12s %s\n", "#", "spoken", "first words", "sentence");
    std::vector<double> latencies;
    const LiveTranscriptModel& model = screens.transcript();
    for (qsizetype i = 0; i < count; ++i) {
        // Words already on screen cannot show that the new sentence has arrived, so they are taken
        // out of the expected set. If "next" is still shown from the first sentence, the fourth is
        // recognised only by should, schedule, another, meeting, week, about or hiring.
        const QSet<QString> before = wordsOf(shownText(model));
        const QSet<QString> expected = wordsOf(sentences.at(i)) - before;
        QElapsedTimer clock;
        // Both times below count from just before paplay is launched; the reported latency is
        // their difference, so the choice of this zero point cancels out.
        clock.start();
        QProcess player;
        player.start(QStringLiteral("paplay"), {QStringLiteral("--latency-msec=20"), QStringLiteral("--device=sys_out"), files.at(i)});
        std::optional<double> firstWords;
        std::optional<double> ended;
        while (clock.elapsed() < 30'000) {
            // qWait keeps processing events, which the transcript model needs in order to change
            // while this loop watches it. It also sets the resolution of both times to roughly 5
            // ms.
            QTest::qWait(5);
            // The end of the sentence is taken to be the moment paplay is seen to have exited.
            if (!ended && player.state() == QProcess::NotRunning) ended = static_cast<double>(clock.elapsed()) / 1000.0;
            if (!firstWords && !(wordsOf(shownText(model)) & expected).isEmpty()) firstWords = static_cast<double>(clock.elapsed()) / 1000.0;
            // Early words do not end the loop, since the latency also needs the end of playback.
            // After that end the words get 8 s more: with an end at 4.2 s, the loop gives up once
            // 12.2 s have passed.
            if (ended && (firstWords || clock.elapsed() / 1000.0 > *ended + 8)) break;
        }
        if (!ended) {
            std::fprintf(stderr, "paplay did not finish\n");
            return 1;
        }
        if (firstWords) {
            // First words at 2.1 s and an end at 4.3 s give -2.20 s. A sentence that never shows
            // adds no value here, so the median and the worst cover recognised sentences only.
            latencies.push_back(*firstWords - *ended);
            std::printf("%-4lld %7.2f s  %+8.2f s   %s\n", static_cast<long long>(i + 1), *ended, *firstWords - *ended, qPrintable(sentences.at(i)));
        } else {
            std::printf("%-4lld %7.2f s  %11s   %s\n", static_cast<long long>(i + 1), *ended, "never", qPrintable(sentences.at(i)));
        }
        std::fflush(stdout);
        QTest::qWait(2500); // a pause before the next speaker
    }
    QCoro::waitFor(coordinator.discardRecording());
    if (latencies.empty()) {
        std::printf("no sentence was recognised\n");
        return 1;
    }
    // The worst is the largest signed value, so it can be negative too. The goal is only printed:
    // a slower result still exits with 0.
    std::printf("first words after the end of a sentence: median %+.2f s, worst %+.2f s (goal: at most 1.5 s)\n", median(latencies),
                *std::max_element(latencies.begin(), latencies.end()));
    return 0;
}
