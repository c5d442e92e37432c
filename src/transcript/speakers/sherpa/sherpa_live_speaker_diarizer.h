#pragma once

#include "transcript/speakers/sherpa/sherpa_speaker_engines.h"
#include "transcript/speakers/speaker_diarizing.h"
#include "transcript/speakers/speaker_identity_tracker.h"

#include <memory>

namespace kelvra {

// What one chunk holds: the library's segments, numbered afresh for the chunk, and per local
// speaker an embedding of everything that speaker said in it.
struct ChunkSpeakers {
    std::vector<RawSpeakerSegment> segments;
    std::vector<int> localSpeakers;                              // with an embedding, ascending
    std::vector<SpeakerIdentityTracker::ChunkSpeaker> embeddings; // embeddings[i] is localSpeakers[i]'s
};

// At most this much of one speaker's speech in a chunk goes into its embedding (the first of it):
// a minute describes a voice as well as more does, and keeps the memory of a long window small.
constexpr double kMaximumEmbeddingSeconds = 60;

// Diarizes one chunk and describes its speakers. Runs off the main thread.
Result<ChunkSpeakers> analyseChunk(const SherpaDiarizationEngine& engine, const SherpaEmbeddingExtractor& extractor,
                                   std::span<const float> samples);

// The chunk's segments as session intervals under the tracker's identifiers; segments of a local
// speaker without an identifier (too little audio for an embedding) are left out.
QVector<DiarizedSpeakerInterval> sessionIntervals(const ChunkSpeakers& chunk, const QVector<QString>& identifiers, double timeOffset);

// The live diarizer of one recording on the sherpa-onnx runtime: each 10 s chunk is diarized on its
// own by the library, and its speakers are matched with the speakers met so far by their
// embeddings (SpeakerIdentityTracker), so one voice keeps one identifier for the whole recording.
class SherpaLiveSpeakerDiarizer : public LiveSpeakerDiarizing {
public:
    SherpaLiveSpeakerDiarizer(std::shared_ptr<SherpaDiarizationEngine> engine, std::shared_ptr<SherpaEmbeddingExtractor> extractor,
                              double identityThreshold = SpeakerIdentityTracker::kDefaultSimilarityThreshold);

    QCoro::Task<Result<QVector<DiarizedSpeakerInterval>>> diarize(std::vector<float> samples, int sampleRate, double timeOffset) override;
    void cleanup() override;

    int speakerCount() const { return m_tracker->speakerCount(); }

private:
    std::shared_ptr<SherpaDiarizationEngine> m_engine;
    std::shared_ptr<SherpaEmbeddingExtractor> m_extractor;
    std::shared_ptr<SpeakerIdentityTracker> m_tracker;
};

} // namespace kelvra
