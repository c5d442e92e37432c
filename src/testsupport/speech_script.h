#pragma once

#include "transcript/transcript_segment.h"

#include <QString>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace kelvra::testing {

// Words spoken at known session times, and what a speech engine hears of them in a window of
// audio: the words inside the window, a word cut off by the window's end misheard, a word cut off
// by its start left out, grouped into sentence-long segments timed from the window's start.
struct ScriptWord {
    QString text;
    double startTime = 0;
    double endTime = 0;
};

struct HearingFaults {
    bool withWordTimings = false;
    double timeJitter = 0.0;    // s, added to the times of each pass's segments and words
    int repeatPhraseEvery = 0;  // every n-th pass transcribes the first three words of a segment twice
    int reviseLastWordEvery = 0; // every n-th pass mishears the last word when it ends just before the window's end
    bool mishearCutWords = true; // a word cut by the window's end comes back as "mmm" (else it is left out)
};

class SpeechScript {
public:
    // Sentences of 4 to 12 words of 0.25–0.45 s with short gaps, pauses of 0.3–1.2 s between
    // sentences, and a long pause of `longPause` s after the sentence that ends past `longPauseAt`.
    static SpeechScript generate(double startTime, double duration, std::uint32_t seed, double longPauseAt = -1, double longPause = 0)
    {
        SpeechScript script;
        std::mt19937 random(seed);
        auto uniform = [&random](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
        double t = startTime;
        bool paused = false;
        while (t < startTime + duration) {
            const int words = std::uniform_int_distribution<int>(4, 12)(random);
            for (int i = 0; i < words; ++i) {
                const double length = uniform(0.25, 0.45);
                QString text = QStringLiteral("w%1").arg(script.m_words.size() + 1);
                if (i == words - 1) {
                    text += QLatin1Char('.');
                }
                script.m_words.append({text, t, t + length});
                t += length + uniform(0.05, 0.15);
            }
            t += uniform(0.3, 1.2);
            if (!paused && longPauseAt >= 0 && t > longPauseAt) {
                t += longPause;
                paused = true;
            }
        }
        return script;
    }

    const QVector<ScriptWord>& words() const { return m_words; }
    double endTime() const { return m_words.isEmpty() ? 0 : m_words.last().endTime; }

    bool isSpeaking(double t) const
    {
        const auto next = std::lower_bound(m_words.cbegin(), m_words.cend(), t, [](const ScriptWord& w, double time) { return w.endTime <= time; });
        return next != m_words.cend() && next->startTime <= t;
    }

    // Audio for [start, start + count / sampleRate): a tone while a word is spoken, silence between.
    std::vector<float> audio(double start, std::size_t count, int sampleRate) const
    {
        std::vector<float> samples(count, 0.0f);
        for (std::size_t i = 0; i < count; ++i) {
            const double t = start + static_cast<double>(i) / sampleRate;
            if (isSpeaking(t)) {
                samples[i] = static_cast<float>(0.1 * std::sin(2 * M_PI * 220.0 * t));
            }
        }
        return samples;
    }

    // What an engine returns for the audio of [windowStart, windowEnd] on its pass `pass` (times
    // relative to the window's start).
    QVector<TranscriptSegment> heardIn(double windowStart, double windowEnd, int pass, const HearingFaults& faults) const
    {
        std::mt19937 random(static_cast<std::uint32_t>(pass) * 7919u + 17u);
        auto jitter = [&] { return faults.timeJitter > 0 ? std::uniform_real_distribution<double>(-faults.timeJitter, faults.timeJitter)(random) : 0.0; };
        const bool revise = faults.reviseLastWordEvery > 0 && pass % faults.reviseLastWordEvery == faults.reviseLastWordEvery - 1;
        const bool repeat = faults.repeatPhraseEvery > 0 && pass % faults.repeatPhraseEvery == faults.repeatPhraseEvery - 1;

        QVector<ScriptWord> heard;
        const auto first = std::lower_bound(m_words.cbegin(), m_words.cend(), windowStart,
                                            [](const ScriptWord& w, double time) { return w.startTime < time; });
        for (auto it = first; it != m_words.cend(); ++it) {
            const ScriptWord& word = *it;
            if (word.startTime >= windowEnd) {
                break;
            }
            // (A word whose start lies before the window is not recognised: only its end was heard.)
            if (word.endTime > windowEnd) {
                if (faults.mishearCutWords && windowEnd - word.startTime >= 0.1) {
                    heard.append({QStringLiteral("mmm"), word.startTime, windowEnd}); // half a word, misheard
                }
                continue;
            }
            heard.append(word);
        }
        if (revise && !heard.isEmpty() && heard.last().endTime > windowEnd - 0.3 && heard.last().text != QLatin1String("mmm")) {
            heard.last().text = QStringLiteral("hmm");
        }

        QVector<TranscriptSegment> segments;
        QVector<ScriptWord> group;
        bool repeated = false;
        auto close = [&] {
            if (group.isEmpty()) {
                return;
            }
            const double shift = jitter() - windowStart;
            QStringList texts;
            QVector<TranscriptWord> words;
            for (const ScriptWord& word : group) {
                texts.append(word.text);
                words.append({word.text, word.startTime + shift, word.endTime + shift});
            }
            if (repeat && !repeated && texts.size() >= 4) {
                texts = texts.mid(0, 3) + texts;
                repeated = true;
            }
            TranscriptSegment segment;
            segment.text = texts.join(QLatin1Char(' '));
            segment.startTime = group.first().startTime + shift;
            segment.endTime = group.last().endTime + shift;
            if (faults.withWordTimings) {
                segment.words = words;
            }
            segments.append(segment);
            group.clear();
        };
        for (const ScriptWord& word : heard) {
            if (!group.isEmpty() && word.startTime - group.last().endTime > 0.6) {
                close();
            }
            group.append(word);
            if (word.text.endsWith(QLatin1Char('.'))) {
                close();
            }
        }
        close();
        return segments;
    }

private:
    QVector<ScriptWord> m_words;
};

} // namespace kelvra::testing
