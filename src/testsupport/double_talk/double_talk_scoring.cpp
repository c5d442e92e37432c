/*
 * Measures an echo canceller's output against a meeting whose timeline is known. Fixture::load
 * reads that timeline and the two source recordings; a Scorer recognises both once and keeps their
 * words, and each call of score then recognises a cleaned signal and compares word lists window by
 * window. Words are matched by text and order, echo by summed signal energy. Times are in seconds
 * on one clock shared by all recordings. The Scorer keeps a reference to its Fixture, which must
 * therefore outlive it.
 */
#include "testsupport/double_talk/double_talk_scoring.h"

#include "audio/wav_file.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace kelvra::DoubleTalkScoring {
namespace {

constexpr double sampleRate = 16000.0;

std::vector<Word> within(const std::vector<Word>& words, Span span)
{
    std::vector<Word> inside;
    std::copy_if(words.begin(), words.end(), std::back_inserter(inside),
                 [&](const Word& w) { return w.middle >= span.start && w.middle < span.end; });
    return inside;
}

// Which words of `a` belong to a longest common subsequence with `b` (by text).
std::vector<bool> commonWords(const std::vector<Word>& a, const std::vector<Word>& b)
{
    // length[i][j] is the longest match between a from i on and b from j on. The extra row and
    // column stay zero for "nothing left", and filling from the end lets the walk below go
    // forwards.
    std::vector<std::vector<int>> length(a.size() + 1, std::vector<int>(b.size() + 1, 0));
    for (std::size_t i = a.size(); i-- > 0;) {
        for (std::size_t j = b.size(); j-- > 0;) {
            length[i][j] = a[i].text == b[j].text ? length[i + 1][j + 1] + 1 : std::max(length[i + 1][j], length[i][j + 1]);
        }
    }
    std::vector<bool> matched(a.size(), false);
    // For a = "the red the" and b = "the the" the first words match; "red" is skipped because
    // length[2][1] = 1 beats length[1][2] = 0; then the last words match. The result is true,
    // false, true.
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i].text == b[j].text) {
            matched[i++] = true;
            ++j;
        } else if (length[i + 1][j] >= length[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return matched;
}

// A word of b is used at most once, so "yes yes" against "yes" counts 1.
int countCommon(const std::vector<Word>& a, const std::vector<Word>& b)
{
    const auto matched = commonWords(a, b);
    return static_cast<int>(std::count(matched.begin(), matched.end(), true));
}

// A sum, not a mean, so two results compare only over the same span. Both ends are clamped to the
// signal: a span that runs past it counts the part that exists, and one wholly beyond it gives 0.
double energy(std::span<const float> x, Span span)
{
    const auto from = std::min(static_cast<std::size_t>(span.start * sampleRate), x.size());
    const auto to = std::min(static_cast<std::size_t>(span.end * sampleRate), x.size());
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) {
        sum += static_cast<double>(x[i]) * x[i];
    }
    return sum;
}

bool isMeasuredFarOnly(const Stretch& stretch) { return stretch.kind == QLatin1String("farOnly") && !stretch.learning; }

} // namespace

std::optional<Fixture> Fixture::load(const QString& folder)
{
    QFile file(folder + QStringLiteral("/fixture.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Text that isn't valid JSON gives an empty object. The loops below then add nothing, and the
    // empty list of conditions makes the load fail.
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    Fixture fixture;
    fixture.folder = folder;
    for (const QJsonValue& value : root.value(QLatin1String("utterances")).toArray()) {
        const QJsonObject u = value.toObject();
        fixture.utterances.push_back({u.value(QLatin1String("speaker")).toString(),
                                      {u.value(QLatin1String("start")).toDouble(), u.value(QLatin1String("end")).toDouble()}});
    }
    for (const QJsonValue& value : root.value(QLatin1String("stretches")).toArray()) {
        const QJsonObject s = value.toObject();
        fixture.stretches.push_back({s.value(QLatin1String("kind")).toString(),
                                     {s.value(QLatin1String("start")).toDouble(), s.value(QLatin1String("end")).toDouble()},
                                     s.value(QLatin1String("learning")).toBool()});
    }
    for (const QJsonValue& value : root.value(QLatin1String("conditions")).toArray()) {
        fixture.conditions << value.toObject().value(QLatin1String("name")).toString();
    }
    // samples() builds its path from the folder, which must be set by now. An unreadable file
    // comes back empty and is caught by the check below, for near.wav through the unequal sizes.
    fixture.far = fixture.samples(QStringLiteral("far.wav"));
    fixture.near = fixture.samples(QStringLiteral("near.wav"));
    if (fixture.far.empty() || fixture.far.size() != fixture.near.size() || fixture.conditions.isEmpty()) {
        return std::nullopt;
    }
    return fixture;
}

std::vector<float> Fixture::samples(const QString& name) const
{
    return WAVFile::loadSamples(folder + QLatin1Char('/') + name).valueOr({});
}

// The floor keeps the logarithm finite for a ratio of 0, which gives -120 dB.
double decibels(double ratio) { return 10.0 * std::log10(std::max(ratio, 1e-12)); }

double erle(const Fixture& fixture, std::span<const float> echo, std::span<const float> output)
{
    double echoEnergy = 0;
    double outputEnergy = 0;
    for (const Stretch& stretch : fixture.stretches) {
        if (isMeasuredFarOnly(stretch)) {
            echoEnergy += energy(echo, stretch.span);
            outputEnergy += energy(output, stretch.span);
        }
    }
    return decibels(echoEnergy / outputEnergy);
}

double frameShare(const Fixture& fixture, const std::vector<bool>& perFrame, const QString& kind)
{
    std::size_t frames = 0;
    std::size_t holding = 0;
    for (const Stretch& stretch : fixture.stretches) {
        if (stretch.kind != kind || stretch.learning) {
            continue;
        }
        // At 100 frames a second a stretch from 1.5 to 2 s covers frames 150 to 199. Frames beyond
        // the end of perFrame are not counted at all, rather than counted as false.
        for (auto f = static_cast<std::size_t>(stretch.span.start * 100); f < static_cast<std::size_t>(stretch.span.end * 100) && f < perFrame.size(); ++f) {
            ++frames;
            holding += perFrame[f] ? 1 : 0;
        }
    }
    return frames > 0 ? static_cast<double>(holding) / static_cast<double>(frames) : 0.0;
}

Scorer::Scorer(const Fixture& fixture) : m_fixture(fixture)
{
    m_nearWords = recognize(fixture.near);
    m_remoteWords = recognize(fixture.far);
}

// A failed recognition gives an empty list; from the constructor that leaves isReady false.
std::vector<Word> Scorer::recognize(const std::vector<float>& samples)
{
    std::vector<Word> words;
    const auto segments = m_recognizer.recognize(samples);
    if (!segments) {
        return words;
    }
    for (const TranscriptSegment& segment : *segments) {
        for (const TranscriptWord& word : segment.words.value_or(QVector<TranscriptWord>{})) {
            // Lower case, because words are later compared by exact text.
            words.push_back({word.text.toLower(), (word.startTime + word.endTime) / 2});
        }
    }
    return words;
}

Scores Scorer::score(std::span<const float> echo, std::span<const float> filtered, const std::vector<float>& cleaned)
{
    Scores scores;
    scores.filterErle = erle(m_fixture, echo, filtered);
    scores.chainErle = erle(m_fixture, echo, cleaned);

    // The recording is recognised once as a whole and the words are cut into windows afterwards.
    const std::vector<Word> heard = recognize(cleaned);
    for (const Stretch& stretch : m_fixture.stretches) {
        if (stretch.kind != QLatin1String("doubleTalk")) {
            continue;
        }
        // The slack widens the window for both lists alike: a stretch from 10 to 20 s takes words
        // centred from 9.7 up to 20.3, so one recognised slightly early or late at an edge can
        // still find its partner.
        const Span window{stretch.span.start - wordSlack, stretch.span.end + wordSlack};
        const std::vector<Word> clean = within(m_nearWords, window);
        const std::vector<bool> kept = commonWords(clean, within(heard, window));
        for (std::size_t i = 0; i < clean.size(); ++i) {
            if (kept[i]) {
                ++scores.nearKept;
            } else {
                scores.nearLost << QStringLiteral("%1@%2").arg(clean[i].text).arg(clean[i].middle, 0, 'f', 2);
            }
        }
        scores.nearHeard += static_cast<int>(clean.size());
    }
    for (const Utterance& utterance : m_fixture.utterances) {
        if (utterance.speaker != QLatin1String("far")) {
            continue;
        }
        // The echo arrives late, so it is sought for longer than the sentence lasts: for one from
        // 5 to 8 s, heard words count up to 8.45, while the remote words themselves are taken up
        // to 8.3.
        const Span window{utterance.span.start, utterance.span.end + echoReach};
        const std::vector<Word> remote = within(m_remoteWords, {utterance.span.start, utterance.span.end + wordSlack});
        // Words of the local voice are taken out first: they may well repeat a remote word.
        const std::vector<Word> candidates = within(heard, window);
        // The local words come from a wider window, 4.7 to 8.75 in that example, so that a local
        // word near an edge is still recognised as local and not taken for echo.
        const std::vector<bool> local = commonWords(candidates, within(m_nearWords, {window.start - wordSlack, window.end + wordSlack}));
        std::vector<Word> rest;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            if (!local[i]) {
                rest.push_back(candidates[i]);
            }
        }
        // The remaining words keep their order, which the match needs. Counts are added per
        // sentence, so a remote word matches only near the time it was spoken.
        scores.echoWords += countCommon(rest, remote);
        scores.remoteWords += static_cast<int>(remote.size());
    }
    return scores;
}

} // namespace kelvra::DoubleTalkScoring
