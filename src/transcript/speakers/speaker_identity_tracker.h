#pragma once

#include <QString>
#include <QVector>

#include <span>
#include <vector>

namespace kelvra {

// Keeps remote speakers' identities stable across the chunks of one recording.
//
// The diarizer numbers the speakers of each chunk afresh. For every chunk speaker the tracker is
// given a speaker embedding and compares it, by cosine similarity, with the running centroid of
// every speaker met so far. Matches are made greedily, the most similar pair first, one chunk
// speaker per known speaker (the diarizer already judged the speakers of one chunk to differ); a
// pair at or above the threshold reuses the known identifier, everything else becomes a new
// speaker. Each match moves the centroid: it is the sum of the unit embeddings weighted by their
// seconds of speech, so long stretches count more than a short interjection.
//
// Identifiers are "0", "1", … in the order speakers are first met.
class SpeakerIdentityTracker {
public:
    // Cosine similarity at or above which a chunk speaker is taken for a known one. Chosen on
    // synthetic embeddings shaped like a speaker-embedding model's (two 4 s stretches of one voice
    // at about 0.65, of two voices at about 0.25, shorter speech noisier): over simulated meetings
    // of four voices, 0.4 gave the fewest wrong identities (about 1 %) and almost no invented
    // speakers, and stayed best when the voices were made harder (0.55 / 0.35) or easier
    // (0.75 / 0.15) to tell apart; 0.5 already invents a speaker per meeting and 0.6 fifteen.
    // Measure again with the real models: scripts/diarization-quality --sweep.
    static constexpr double kDefaultSimilarityThreshold = 0.4;

    struct ChunkSpeaker {
        std::vector<float> embedding;
        double speechSeconds = 0;
    };

    explicit SpeakerIdentityTracker(double similarityThreshold = kDefaultSimilarityThreshold);

    // One identifier per chunk speaker, in the same order. An empty or all-zero embedding never
    // matches and starts a new speaker.
    QVector<QString> assign(const std::vector<ChunkSpeaker>& speakers);

    int speakerCount() const { return static_cast<int>(m_centroids.size()); }
    double similarityThreshold() const { return m_threshold; }

    // Cosine similarity of two vectors of the same length; 0 when either is all zeros or the
    // lengths differ.
    static double cosineSimilarity(std::span<const float> a, std::span<const float> b);

private:
    void absorb(std::size_t speaker, const ChunkSpeaker& observation);

    double m_threshold;
    std::vector<std::vector<double>> m_centroids;
};

} // namespace kelvra
