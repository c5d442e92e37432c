// One full rebuild of the live transcript for a two-hour meeting: echo suppression, merge, display
// turns and the Markdown transcript, as every live update does from scratch.
#include "transcript/transcript_merger.h"
#include "transcript/transcript_turn_builder.h"

#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QStringList>

using namespace kelvra;

namespace {

// The order matters: sentence() favours low positions, so the common words must stay at the front.
// The list is split once, on first use.
const QStringList& vocabulary()
{
    static const QStringList words = [] {
        const QString base = QStringLiteral(
            "the a to and of we it that is in for on this you be have with so not are I just can do think "
            "what about if we'll should at our they there would like all one but get know from or going "
            "release roadmap customer budget quarter team hiring design review launch deadline feature "
            "bug fix test deploy server database metrics dashboard report meeting sync update plan "
            "next week Monday Friday tomorrow today yesterday last maybe probably definitely agree "
            "question answer problem issue ticket sprint backlog priority estimate scope risk legal "
            "marketing sales support product engineering research data model training pipeline latency "
            "memory performance cost price contract partner vendor invoice onboarding documentation");
        return base.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }();
    return words;
}

// Needs at least one word, because the first letter is accessed without a check; the callers here
// ask for four or more.
QString sentence(QRandomGenerator& random, int words)
{
    const QStringList& vocab = vocabulary();
    QStringList picked;
    for (int i = 0; i < words; ++i) {
        // Skewed towards the common words at the front, as real speech is.
        const double u = random.generateDouble();
        // Since u stays below 1, the index stays inside the list. Squaring moves draws to the
        // front: u = 0.5 lands a quarter of the way in, so half of all draws fall in the first
        // quarter of the words.
        picked << vocab[static_cast<qsizetype>(u * u * static_cast<double>(vocab.size()))];
    }
    QString text = picked.join(QLatin1Char(' '));
    text[0] = text[0].toUpper();
    return text + (random.bounded(4) == 0 ? QStringLiteral("?") : QStringLiteral("."));
}

// Both lists are filled in order of start time, and an echo in mic has the same index as its
// source in system.
struct Meeting {
    QVector<TranscriptSegment> mic;
    QVector<TranscriptSegment> system;
};

// The seed is fixed, so each benchmark gets the same meeting. Adding, removing or reordering
// random draws changes everything generated after them, and figures from before and after can no
// longer be compared.
Meeting twoHourMeeting()
{
    QRandomGenerator random(7);
    Meeting meeting;
    constexpr int segmentsPerChannel = 3000;
    constexpr double meetingSeconds = 7200;
    const double step = meetingSeconds / segmentsPerChannel;
    for (int i = 0; i < segmentsPerChannel; ++i) {
        const double start = i * step;
        // Segments start 7200 / 3000 = 2.4 s apart but last 1.5 to 4.5 s, so a remote segment can
        // run into the next one.
        const double length = 1.5 + random.generateDouble() * 3.0;
        TranscriptSegment remote{Speaker::other, sentence(random, 6 + random.bounded(14)), start, start + length,
                                 QStringLiteral("Other %1").arg(1 + random.bounded(3)), std::nullopt, false};
        meeting.system.append(remote);
    }
    for (int i = 0; i < segmentsPerChannel; ++i) {
        if (i % 3 == 0) {
            // The loudspeaker's echo: a slightly garbled copy of what the remote side said.
            const TranscriptSegment& source = meeting.system[i];
            QStringList words = source.text.split(QLatin1Char(' '));
            if (words.size() > 4) {
                // Remote sentences have at least six words, so each echo loses exactly one. If
                // that is the last word, its punctuation goes with it.
                words.removeAt(random.bounded(words.size()));
            }
            meeting.mic.append({Speaker::you, words.join(QLatin1Char(' ')), source.startTime + 0.15, source.endTime + 0.2,
                                std::nullopt, std::nullopt, false});
        } else {
            // The user's own speech overlaps the remote side as well: for i = 1 it starts at 3.4
            // s, while the remote segment runs from 2.4 s to at least 3.9 s. Overlap in time alone
            // therefore doesn't tell an echo from real speech.
            const double start = i * step + 1.0;
            meeting.mic.append({Speaker::you, sentence(random, 4 + random.bounded(16)), start, start + 1.0 + random.generateDouble() * 2.5,
                                std::nullopt, std::nullopt, false});
        }
    }
    return meeting;
}

void BM_FullRebuildTwoHourMeeting(benchmark::State& state)
{
    const Meeting meeting = twoHourMeeting();
    qsizetype kept = 0;
    for (auto _ : state) {
        const auto merged = TranscriptMerger::mergedTranscript(meeting.mic, meeting.system);
        const auto turns = TranscriptTurnBuilder::build(merged);
        const QString markdown = TranscriptTurnBuilder::markdownOfTurns(turns);
        benchmark::DoNotOptimize(markdown.size());
        // This equals the microphone segments kept only while the merge leaves each system segment
        // as an entry of its own.
        kept = merged.size() - meeting.system.size();
    }
    // The input holds 1000 echoes and 2000 sentences of the user's own, so a count far from 2000
    // means that suppression treats them differently, and the timings then cover a different
    // amount of work.
    state.counters["micSegmentsKept"] = static_cast<double>(kept);
    state.counters["micSegments"] = static_cast<double>(meeting.mic.size());
}
BENCHMARK(BM_FullRebuildTwoHourMeeting)->Unit(benchmark::kMillisecond);

// Measures the suppression step by itself, on the same input as the full rebuild, to show its
// share of that time.
void BM_EchoSuppressionOnly(benchmark::State& state)
{
    const Meeting meeting = twoHourMeeting();
    for (auto _ : state) {
        benchmark::DoNotOptimize(TranscriptMerger::suppressingEcho(meeting.mic, meeting.system).size());
    }
}
BENCHMARK(BM_EchoSuppressionOnly)->Unit(benchmark::kMillisecond);

void BM_TurnsAndMarkdownOnly(benchmark::State& state)
{
    const Meeting meeting = twoHourMeeting();
    // Merged once outside the loop, so the timing leaves out suppression and merging but the turns
    // are built from the same list as in the full rebuild.
    const auto merged = TranscriptMerger::mergedTranscript(meeting.mic, meeting.system);
    for (auto _ : state) {
        const auto turns = TranscriptTurnBuilder::build(merged);
        benchmark::DoNotOptimize(TranscriptTurnBuilder::markdownOfTurns(turns).size());
    }
}
BENCHMARK(BM_TurnsAndMarkdownOnly)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies main(), which runs the benchmarks registered above during static initialisation.
BENCHMARK_MAIN();
