#pragma once

#include "base/result.h"
#include "speech_runtime/sherpa_onnx_runtime.h"
#include "transcript/speakers/sherpa/speaker_models.h"

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kelvra {

// One stretch of one speaker as the library reports it: seconds from the first sample it was given
// (32-bit, as the library computes them) and the speaker's number within that one analysis.
struct RawSpeakerSegment {
    float start = 0;
    float end = 0;
    int speaker = 0;
};

struct SpeakerDiarizationSettings {
    int numThreads = 1;
    // Cosine distance under which the library joins two stretches into one speaker; its own default.
    float clusteringThreshold = 0.5f;
    float minDurationOn = 0.3f;  // seconds; shorter speech is dropped
    float minDurationOff = 0.5f; // seconds; shorter pauses of one speaker are closed
    bool debug = false;          // the library prints its configuration and the models' metadata
};

// The library's whole-audio speaker diarization (segmentation, embeddings, clustering) with one
// pair of loaded models. process() may run on any thread, but one call at a time per engine.
class SherpaDiarizationEngine {
public:
    SherpaDiarizationEngine(const SherpaDiarizationEngine&) = delete;
    SherpaDiarizationEngine& operator=(const SherpaDiarizationEngine&) = delete;

    // Checks the model files, then loads them. Slow (seconds for real models): not on the main thread.
    static Result<std::shared_ptr<SherpaDiarizationEngine>> create(std::shared_ptr<const SherpaOnnxRuntime> runtime,
                                                                  const SpeakerModelFiles& files,
                                                                  const SpeakerDiarizationSettings& settings = {});

    int sampleRate() const { return m_sampleRate; }
    // Mono samples at sampleRate() in [-1, 1]; segments sorted by start. Silence gives none.
    Result<std::vector<RawSpeakerSegment>> process(std::span<const float> samples) const;

private:
    SherpaDiarizationEngine(std::shared_ptr<const SherpaOnnxRuntime> runtime, sherpa::Owned<sherpa::OfflineSpeakerDiarization> handle,
                            int sampleRate)
        : m_runtime(std::move(runtime)), m_handle(std::move(handle)), m_sampleRate(sampleRate) {}

    std::shared_ptr<const SherpaOnnxRuntime> m_runtime;
    sherpa::Owned<sherpa::OfflineSpeakerDiarization> m_handle; // after the runtime: freed first
    int m_sampleRate;
};

// The library's speaker-embedding extractor: one vector per stretch of audio. compute() may run on
// several threads at once (each call uses its own stream).
class SherpaEmbeddingExtractor {
public:
    SherpaEmbeddingExtractor(const SherpaEmbeddingExtractor&) = delete;
    SherpaEmbeddingExtractor& operator=(const SherpaEmbeddingExtractor&) = delete;

    static Result<std::shared_ptr<SherpaEmbeddingExtractor>> create(std::shared_ptr<const SherpaOnnxRuntime> runtime,
                                                                   const QString& modelPath, int numThreads = 1);

    int dimension() const { return m_dimension; }
    // The embedding of 16 kHz samples, or nothing when they are too short for one.
    std::optional<std::vector<float>> compute(std::span<const float> samples) const;

private:
    SherpaEmbeddingExtractor(std::shared_ptr<const SherpaOnnxRuntime> runtime, sherpa::Owned<sherpa::SpeakerEmbeddingExtractor> handle,
                             int dimension)
        : m_runtime(std::move(runtime)), m_handle(std::move(handle)), m_dimension(dimension) {}

    std::shared_ptr<const SherpaOnnxRuntime> m_runtime;
    sherpa::Owned<sherpa::SpeakerEmbeddingExtractor> m_handle; // after the runtime: freed first
    int m_dimension;
};

} // namespace kelvra
