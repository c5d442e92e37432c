// Scores recordings of the double-talk meeting as the echo test does, for comparing cancellers
// and reference signals made elsewhere (tools/study-echo-filter.py writes some):
//
//   kelvra-double-talk-score FIXTURE_FOLDER CONDITION WAV...
//
// Each WAV (16 kHz, 16-bit, mono, on the fixture's timeline) is taken as a cleaned microphone of
// CONDITION. Prints its echo return loss enhancement in the far-end-only stretches, the local
// words kept in the double-talk stretches, the remote words heard in it and the local words lost.

#include "audio/wav_file.h"
#include "testsupport/double_talk/double_talk_scoring.h"

#include <QCoreApplication>

#include <cstdio>

using namespace kelvra;
using namespace kelvra::DoubleTalkScoring;

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: kelvra-double-talk-score FIXTURE_FOLDER CONDITION WAV...\n");
        return 2;
    }
    const std::optional<Fixture> fixture = Fixture::load(arguments.at(1));
    if (!fixture) {
        std::fprintf(stderr, "The fixture in %s is missing or damaged\n", qPrintable(arguments.at(1)));
        return 1;
    }
    const QString& condition = arguments.at(2);
    if (!fixture->conditions.contains(condition)) {
        std::fprintf(stderr, "The fixture has no condition %s (it has %s)\n", qPrintable(condition), qPrintable(fixture->conditions.join(QStringLiteral(", "))));
        return 1;
    }
    if (!PocketSphinxService::isAvailable()) {
        std::fprintf(stderr, "PocketSphinx's English model is missing; scripts/setup installs it\n");
        return 1;
    }
    const std::vector<float> echo = fixture->samples(QStringLiteral("echo-%1.wav").arg(condition));
    Scorer scorer(*fixture);
    if (!scorer.isReady()) {
        std::fprintf(stderr, "PocketSphinx heard too little of the fixture's voices\n");
        return 1;
    }
    int status = 0;
    for (const QString& path : arguments.mid(3)) {
        auto samples = WAVFile::loadSamples(path);
        if (!samples) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(samples.error().description()));
            status = 1;
            continue;
        }
        std::vector<float> cleaned = std::move(*samples);
        cleaned.resize(echo.size());
        const Scores scores = scorer.score(echo, cleaned, cleaned);
        std::printf("%s\t%s\tERLE %5.1f dB | local words kept %2d/%2d (%5.1f %%) | echo words %d/%d (%.1f %%) | lost: %s\n",
                    qPrintable(condition), qPrintable(path), scores.chainErle, scores.nearKept, scores.nearHeard,
                    100.0 * scores.nearKeptShare(), scores.echoWords, scores.remoteWords, 100.0 * scores.echoShare(),
                    qPrintable(scores.nearLost.join(QLatin1Char(' '))));
        std::fflush(stdout);
    }
    return status;
}
