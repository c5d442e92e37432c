#pragma once

// Our own declarations of the parts of the sherpa-onnx C API that Kelvra uses, written for exactly
// one version of the prebuilt library (the one scripts/install-speech-runtime pins, also in
// kPinnedSherpaOnnxVersion below). The library ships no header; the field order of every struct
// here was read from the same version's "sherpa-onnx" npm package (its JavaScript glue writes each
// field by offset) and the project's C API documentation, and was checked against the library
// itself: with `debug` set it prints back the configuration it read (see the runtime tests).
//
// Rules for this file:
//  - Every struct mirrors the library's struct field by field, including fields we never set, so
//    sizes and offsets match. Callers value-initialise them (`Struct s{};`), which zeroes every
//    field, as the library expects; a zero or null field means "not used / default".
//  - Functions are not declared as symbols (the library is opened with dlopen); each group below
//    lists function-pointer types that SherpaOnnxRuntime resolves by name.
//  - To add a feature (for example offline speaker diarization with a segmentation model and an
//    embedding extractor), add its structs in a new section here, a group struct of function
//    pointers in sherpa_onnx_runtime.h, and resolve the group in sherpa_onnx_runtime.cpp.
//  - After a version change, re-check every struct against that version and update the size
//    assertions at the end of each section.

#include <cstddef>
#include <cstdint>

namespace kelvra::sherpa {

inline constexpr const char* kPinnedSherpaOnnxVersion = KELVRA_SHERPA_ONNX_VERSION;

extern "C" {

// ---------------------------------------------------------------------------------------------
// Version information
// ---------------------------------------------------------------------------------------------
using GetVersionStrFn = const char* (*)();
using GetGitSha1Fn = const char* (*)();
using GetGitDateFn = const char* (*)();

// ---------------------------------------------------------------------------------------------
// Offline (whole-utterance) speech recognition
// ---------------------------------------------------------------------------------------------
struct FeatureConfig {
    int32_t sample_rate;
    int32_t feature_dim;
};

struct OfflineTransducerModelConfig {
    const char* encoder;
    const char* decoder;
    const char* joiner;
};

struct OfflineSingleModelConfig { // paraformer, nemo_ctc, tdnn, dolphin, zipformer_ctc, ...
    const char* model;
};

struct OfflineWhisperModelConfig {
    const char* encoder;
    const char* decoder;
    const char* language; // empty: detect
    const char* task;     // "transcribe" or "translate"
    int32_t tail_paddings;
    int32_t enable_token_timestamps;
    int32_t enable_segment_timestamps;
};

struct OfflineSenseVoiceModelConfig {
    const char* model;
    const char* language;
    int32_t use_itn;
};

struct OfflineMoonshineModelConfig {
    const char* preprocessor;
    const char* encoder;
    const char* uncached_decoder;
    const char* cached_decoder;
    const char* merged_decoder;
};

struct OfflineFireRedAsrModelConfig {
    const char* encoder;
    const char* decoder;
};

struct OfflineCanaryModelConfig {
    const char* encoder;
    const char* decoder;
    const char* src_lang;
    const char* tgt_lang;
    int32_t use_pnc;
};

struct OfflineFunAsrNanoModelConfig {
    const char* encoder_adaptor;
    const char* llm;
    const char* embedding;
    const char* tokenizer;
    const char* system_prompt;
    const char* user_prompt;
    int32_t max_new_tokens;
    float temperature;
    float top_p;
    int32_t seed;
    const char* language;
    int32_t itn;
    const char* hotwords;
};

struct OfflineQwen3AsrModelConfig {
    const char* conv_frontend;
    const char* encoder;
    const char* decoder;
    const char* tokenizer;
    int32_t max_total_len;
    int32_t max_new_tokens;
    float temperature;
    float top_p;
    int32_t seed;
    const char* hotwords;
};

struct OfflineCohereTranscribeModelConfig {
    const char* encoder;
    const char* decoder;
    const char* language;
    int32_t use_punct;
    int32_t use_itn;
};

struct OfflineModelConfig {
    OfflineTransducerModelConfig transducer;
    OfflineSingleModelConfig paraformer;
    OfflineSingleModelConfig nemo_ctc;
    OfflineWhisperModelConfig whisper;
    OfflineSingleModelConfig tdnn;
    const char* tokens;
    int32_t num_threads;
    int32_t debug;
    const char* provider; // "cpu"
    const char* model_type; // e.g. "nemo_transducer", "nemo_ctc"; empty: read from the model
    const char* modeling_unit;
    const char* bpe_vocab;
    const char* telespeech_ctc;
    OfflineSenseVoiceModelConfig sense_voice;
    OfflineMoonshineModelConfig moonshine;
    OfflineFireRedAsrModelConfig fire_red_asr;
    OfflineSingleModelConfig dolphin;
    OfflineSingleModelConfig zipformer_ctc;
    OfflineCanaryModelConfig canary;
    OfflineSingleModelConfig wenet_ctc;
    OfflineSingleModelConfig omnilingual;
    OfflineSingleModelConfig medasr;
    OfflineFunAsrNanoModelConfig funasr_nano;
    OfflineSingleModelConfig fire_red_asr_ctc;
    OfflineQwen3AsrModelConfig qwen3_asr;
    OfflineCohereTranscribeModelConfig cohere_transcribe;
};

struct OfflineLMConfig {
    const char* model;
    float scale;
};

struct HomophoneReplacerConfig {
    const char* dict_dir;
    const char* lexicon;
    const char* rule_fsts;
};

struct OfflineRecognizerConfig {
    FeatureConfig feat_config;
    OfflineModelConfig model_config;
    OfflineLMConfig lm_config;
    const char* decoding_method; // "greedy_search"
    int32_t max_active_paths;
    const char* hotwords_file;
    float hotwords_score;
    const char* rule_fsts;
    const char* rule_fars;
    float blank_penalty;
    HomophoneReplacerConfig hr;
};

struct OfflineRecognizer;   // opaque
struct OfflineStream;       // opaque

using CreateOfflineRecognizerFn = const OfflineRecognizer* (*)(const OfflineRecognizerConfig*);
using DestroyOfflineRecognizerFn = void (*)(const OfflineRecognizer*);
using CreateOfflineStreamFn = const OfflineStream* (*)(const OfflineRecognizer*);
using DestroyOfflineStreamFn = void (*)(const OfflineStream*);
using AcceptWaveformOfflineFn = void (*)(const OfflineStream*, int32_t sampleRate, const float* samples, int32_t n);
using DecodeOfflineStreamFn = void (*)(const OfflineRecognizer*, const OfflineStream*);
// The result as a JSON object: "text", "tokens", "timestamps", "durations" and, for Whisper with
// segment timestamps, "segment_timestamps", "segment_durations", "segment_texts". Numbers are
// written with two decimals. Freed with DestroyOfflineStreamResultJsonFn.
using GetOfflineStreamResultAsJsonFn = const char* (*)(const OfflineStream*);
using DestroyOfflineStreamResultJsonFn = void (*)(const char*);

} // extern "C"

// The layout as the pinned library reads it (x86-64). Offsets were confirmed by the library's own
// echo of a configuration whose every string field held a distinct marker.
static_assert(sizeof(OfflineModelConfig) == 504);
static_assert(offsetof(OfflineModelConfig, tokens) == 96);
static_assert(offsetof(OfflineModelConfig, model_type) == 120);
static_assert(sizeof(OfflineRecognizerConfig) == 608);
static_assert(offsetof(OfflineRecognizerConfig, lm_config) == 512);
static_assert(offsetof(OfflineRecognizerConfig, decoding_method) == 528);
static_assert(offsetof(OfflineRecognizerConfig, hr) == 584);

// ---------------------------------------------------------------------------------------------
// Offline speaker diarization: a pyannote segmentation model finds who speaks when inside 10 s
// windows, a speaker-embedding model describes each window's speakers, and clustering joins them
// over the whole audio.
// ---------------------------------------------------------------------------------------------
extern "C" {

struct OfflineSpeakerSegmentationPyannoteModelConfig {
    const char* model;
    float window_shift_ratio; // shift between analysis windows as a share of the window; 0: 0.1
};

struct OfflineSpeakerSegmentationModelConfig {
    OfflineSpeakerSegmentationPyannoteModelConfig pyannote;
    int32_t num_threads;
    int32_t debug;
    const char* provider; // "cpu"
};

struct SpeakerEmbeddingExtractorConfig {
    const char* model;
    int32_t num_threads;
    int32_t debug;
    const char* provider; // "cpu"
};

struct FastClusteringConfig {
    int32_t num_clusters; // > 0: exactly this many speakers; otherwise `threshold` decides
    float threshold;      // cosine distance under which clusters join (single linkage)
    int32_t compute_confidence;
};

struct OfflineSpeakerDiarizationConfig {
    OfflineSpeakerSegmentationModelConfig segmentation;
    SpeakerEmbeddingExtractorConfig embedding;
    FastClusteringConfig clustering;
    float min_duration_on;  // seconds; shorter speech is dropped
    float min_duration_off; // seconds; shorter pauses of one speaker are closed
};

// Seconds from the first sample handed to Process; speakers numbered from 0.
struct OfflineSpeakerDiarizationSegment {
    float start;
    float end;
    int32_t speaker;
    float confidence; // only filled with clustering.compute_confidence
};

struct OfflineSpeakerDiarization;       // opaque
struct OfflineSpeakerDiarizationResult; // opaque

using CreateOfflineSpeakerDiarizationFn = const OfflineSpeakerDiarization* (*)(const OfflineSpeakerDiarizationConfig*);
using DestroyOfflineSpeakerDiarizationFn = void (*)(const OfflineSpeakerDiarization*);
using OfflineSpeakerDiarizationGetSampleRateFn = int32_t (*)(const OfflineSpeakerDiarization*);
// Mono samples in [-1, 1] at the model's sample rate. Runs the whole analysis; may take long.
using OfflineSpeakerDiarizationProcessFn = const OfflineSpeakerDiarizationResult* (*)(const OfflineSpeakerDiarization*,
                                                                                     const float* samples, int32_t n);
using OfflineSpeakerDiarizationResultGetNumSpeakersFn = int32_t (*)(const OfflineSpeakerDiarizationResult*);
using OfflineSpeakerDiarizationResultGetNumSegmentsFn = int32_t (*)(const OfflineSpeakerDiarizationResult*);
// An array of GetNumSegments segments, freed with DestroySegment.
using OfflineSpeakerDiarizationResultSortByStartTimeFn = const OfflineSpeakerDiarizationSegment* (*)(const OfflineSpeakerDiarizationResult*);
using OfflineSpeakerDiarizationDestroySegmentFn = void (*)(const OfflineSpeakerDiarizationSegment*);
using OfflineSpeakerDiarizationDestroyResultFn = void (*)(const OfflineSpeakerDiarizationResult*);

// ---------------------------------------------------------------------------------------------
// Speaker embeddings: one vector per stretch of audio, compared by cosine similarity.
// ---------------------------------------------------------------------------------------------
struct SpeakerEmbeddingExtractor; // opaque
struct OnlineStream;              // opaque; the extractor's feature stream

using CreateSpeakerEmbeddingExtractorFn = const SpeakerEmbeddingExtractor* (*)(const SpeakerEmbeddingExtractorConfig*);
using DestroySpeakerEmbeddingExtractorFn = void (*)(const SpeakerEmbeddingExtractor*);
using SpeakerEmbeddingExtractorDimFn = int32_t (*)(const SpeakerEmbeddingExtractor*);
using SpeakerEmbeddingExtractorCreateStreamFn = const OnlineStream* (*)(const SpeakerEmbeddingExtractor*);
using DestroyOnlineStreamFn = void (*)(const OnlineStream*);
using OnlineStreamAcceptWaveformFn = void (*)(const OnlineStream*, int32_t sampleRate, const float* samples, int32_t n);
using OnlineStreamInputFinishedFn = void (*)(const OnlineStream*);
// Non-zero when the stream holds enough audio for an embedding.
using SpeakerEmbeddingExtractorIsReadyFn = int32_t (*)(const SpeakerEmbeddingExtractor*, const OnlineStream*);
// Dim floats, freed with DestroyEmbedding.
using SpeakerEmbeddingExtractorComputeEmbeddingFn = const float* (*)(const SpeakerEmbeddingExtractor*, const OnlineStream*);
using SpeakerEmbeddingExtractorDestroyEmbeddingFn = void (*)(const float*);

} // extern "C"

// The layout as the pinned library reads it (x86-64), confirmed by the library's own echo of a
// configuration (debug on) and by reading back results (see the speaker tests).
static_assert(sizeof(OfflineSpeakerSegmentationModelConfig) == 32);
static_assert(offsetof(OfflineSpeakerDiarizationConfig, embedding) == 32);
static_assert(offsetof(OfflineSpeakerDiarizationConfig, clustering) == 56);
static_assert(offsetof(OfflineSpeakerDiarizationConfig, min_duration_on) == 68);
static_assert(sizeof(OfflineSpeakerDiarizationConfig) == 80);
static_assert(sizeof(OfflineSpeakerDiarizationSegment) == 16);

} // namespace kelvra::sherpa
