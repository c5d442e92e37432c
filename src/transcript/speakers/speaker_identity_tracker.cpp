/*
 * Gives the speakers of each chunk identifiers that last for the whole recording. Pairs of chunk
 * speaker and known centroid are collected, sorted and claimed before any centroid changes, so
 * every similarity in a chunk is measured against the state the previous chunk left. Only then are
 * new centroids appended and the observations added. A speaker's position in m_centroids is its
 * identifier, so entries must not be removed or reordered.
 */
#include "transcript/speakers/speaker_identity_tracker.h"

#include <algorithm>
#include <cmath>

namespace kelvra {
namespace {

constexpr double kMinimumWeight = 0.1; // seconds; keeps a very short stretch from counting for nothing

double norm(std::span<const float> v)
{
    double sum = 0;
    for (const float x : v) {
        sum += static_cast<double>(x) * x;
    }
    return std::sqrt(sum);
}

// The centroid is a weighted sum, not a unit vector, so its length is divided out; a speaker with
// much speech scores no higher for it. A centroid that is still empty gives 0.
double cosineToCentroid(std::span<const float> embedding, const std::vector<double>& centroid)
{
    if (embedding.size() != centroid.size()) {
        return 0;
    }
    double dot = 0;
    double centroidSquares = 0;
    for (std::size_t i = 0; i < centroid.size(); ++i) {
        dot += embedding[i] * centroid[i];
        centroidSquares += centroid[i] * centroid[i];
    }
    const double denominator = norm(embedding) * std::sqrt(centroidSquares);
    return denominator > 0 ? dot / denominator : 0;
}

} // namespace

SpeakerIdentityTracker::SpeakerIdentityTracker(double similarityThreshold) : m_threshold(similarityThreshold) {}

double SpeakerIdentityTracker::cosineSimilarity(std::span<const float> a, std::span<const float> b)
{
    if (a.size() != b.size()) {
        return 0;
    }
    double dot = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += static_cast<double>(a[i]) * b[i];
    }
    const double denominator = norm(a) * norm(b);
    return denominator > 0 ? dot / denominator : 0;
}

void SpeakerIdentityTracker::absorb(std::size_t speaker, const ChunkSpeaker& observation)
{
    const double length = norm(observation.embedding);
    // A speaker first met with an all-zero embedding keeps an empty centroid but still uses up an
    // identifier.
    if (length <= 0) {
        return;
    }
    auto& centroid = m_centroids[speaker];
    if (centroid.empty()) {
        centroid.assign(observation.embedding.size(), 0.0);
    }
    // Dividing by the length scales the embedding to a unit vector first: 3 s of (3, 4) has weight
    // 3 / 5 = 0.6 and adds (1.8, 2.4), a vector of length 3.
    const double weight = std::max(observation.speechSeconds, kMinimumWeight) / length;
    for (std::size_t i = 0; i < centroid.size(); ++i) {
        centroid[i] += weight * observation.embedding[i];
    }
}

QVector<QString> SpeakerIdentityTracker::assign(const std::vector<ChunkSpeaker>& speakers)
{
    struct Pair {
        double similarity;
        std::size_t chunkSpeaker;
        std::size_t known;
    };
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < speakers.size(); ++i) {
        for (std::size_t k = 0; k < m_centroids.size(); ++k) {
            const double similarity = cosineToCentroid(speakers[i].embedding, m_centroids[k]);
            if (similarity >= m_threshold) {
                pairs.push_back({similarity, i, k});
            }
        }
    }
    // Equal similarities keep the order they were collected in, so ties go to the earlier chunk
    // speaker, then to the lower identifier.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.similarity > b.similarity; });

    constexpr std::size_t unassigned = static_cast<std::size_t>(-1);
    std::vector<std::size_t> match(speakers.size(), unassigned);
    std::vector<bool> taken(m_centroids.size(), false);
    for (const Pair& pair : pairs) {
        if (match[pair.chunkSpeaker] == unassigned && !taken[pair.known]) {
            match[pair.chunkSpeaker] = pair.known;
            taken[pair.known] = true;
        }
    }

    QVector<QString> identifiers;
    identifiers.reserve(static_cast<qsizetype>(speakers.size()));
    for (std::size_t i = 0; i < speakers.size(); ++i) {
        if (match[i] == unassigned) {
            // The size is read before the append, which makes it the index of the new entry that
            // absorb() fills next.
            match[i] = m_centroids.size();
            m_centroids.emplace_back();
        }
        absorb(match[i], speakers[i]);
        identifiers.append(QString::number(match[i]));
    }
    return identifiers;
}

} // namespace kelvra
