#pragma once

#include "testsupport/pocketsphinx/pocketsphinx_service.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <vector>

namespace kelvra {

// Scores what an echo canceller made of the double-talk meeting that
// tools/make-double-talk-fixture.py writes: echo return loss enhancement in the far-end-only
// stretches, the local words kept in the double-talk stretches (PocketSphinx on the cleaned
// microphone against what it hears in the clean local recording) and the remote words that
// survive in the cleaned microphone, that is, under "You".
namespace DoubleTalkScoring {

struct Span {
    double start = 0;
    double end = 0;
};

struct Utterance {
    QString speaker; // "far" or "near"
    Span span;
};

struct Stretch {
    QString kind; // "farOnly", "nearOnly", "doubleTalk"
    Span span;
    bool learning = false; // the first far-end stretch, while the filter converges
};

struct Word {
    QString text;
    double middle = 0;
};

struct Fixture {
    QString folder;
    std::vector<Utterance> utterances;
    std::vector<Stretch> stretches;
    QStringList conditions;
    std::vector<float> far;
    std::vector<float> near;

    // nullopt when fixture.json, far.wav or near.wav is missing or damaged.
    static std::optional<Fixture> load(const QString& folder);
    // The samples of one of the fixture's files; empty when it cannot be read.
    std::vector<float> samples(const QString& name) const;
};

struct Scores {
    double filterErle = 0;  // dB, far-end-only stretches after the first
    double chainErle = 0;   // dB, the same stretches
    int nearKept = 0;       // local words of the double-talk stretches recognised in the cleaned microphone
    int nearHeard = 0;      // ... and in the clean local recording
    int echoWords = 0;      // remote words recognised in the cleaned microphone
    int remoteWords = 0;    // ... and in the far end itself
    QStringList nearLost;   // the local words of the double-talk stretches not kept, as "word@second"

    double nearKeptShare() const { return nearHeard > 0 ? static_cast<double>(nearKept) / nearHeard : 0.0; }
    double echoShare() const { return remoteWords > 0 ? static_cast<double>(echoWords) / remoteWords : 1.0; }
};

// Seconds after a remote sentence during which its echo may still be heard: the fixture's longest
// bulk delay plus the reflections' tail.
constexpr double echoReach = 0.45;
// Seconds by which a recognised word's middle may fall outside the stretch it belongs to.
constexpr double wordSlack = 0.3;

double decibels(double ratio);

// Echo return loss enhancement of `output` against `echo` (the microphone without the local
// voice) in the far-end-only stretches after the first, in dB.
double erle(const Fixture& fixture, std::span<const float> echo, std::span<const float> output);

// Share of the frames (10 ms each) within the stretches of `kind` for which `perFrame` holds;
// the first far-end stretch is left out.
double frameShare(const Fixture& fixture, const std::vector<bool>& perFrame, const QString& kind);

class Scorer {
public:
    // Recognises the clean local recording and the far end once; `isReady` tells whether both
    // gave words.
    explicit Scorer(const Fixture& fixture);

    bool isReady() const { return m_nearWords.size() > 30 && m_remoteWords.size() > 100; }
    std::size_t nearWordCount() const { return m_nearWords.size(); }
    std::size_t remoteWordCount() const { return m_remoteWords.size(); }

    // One condition: `echo` is its microphone without the local voice, `filtered` the adaptive
    // filter's output alone and `cleaned` the whole chain's.
    Scores score(std::span<const float> echo, std::span<const float> filtered, const std::vector<float>& cleaned);

private:
    std::vector<Word> recognize(const std::vector<float>& samples);

    const Fixture& m_fixture;
    PocketSphinxService m_recognizer;
    std::vector<Word> m_nearWords;   // the clean local recording, as recognised
    std::vector<Word> m_remoteWords; // the far end, as recognised
};

} // namespace DoubleTalkScoring
} // namespace kelvra
