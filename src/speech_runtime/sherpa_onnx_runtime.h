#pragma once

#include "base/result.h"
#include "speech_runtime/sherpa_handles.h"
#include "speech_runtime/sherpa_onnx_api.h"
#include "speech_runtime/speech_runtime_error.h"

#include <QString>

#include <memory>

namespace kelvra {

// The sherpa-onnx shared library, opened at run time with dlopen.
//
// One object owns the dlopen handle for its whole life; it resolves the library's functions in
// groups, one group per feature, each a plain struct of function pointers. Opening fails (as a
// value, never by aborting) when the library is missing, reports another version than the one our
// declarations in sherpa_onnx_api.h were written for, or lacks a function of a required group.
//
// Where the library is found: the folder in $KELVRA_SHERPA_ONNX_DIR when set; else, for an
// installed program, the copy installed beside it (<prefix>/<libdir>/kelvra/sherpa-onnx, found
// relative to the program's own folder); else the folder the build recorded
// (third_party/sherpa-onnx/<version> of the source tree, filled by scripts/install-speech-runtime).
// The folder holds libsherpa-onnx-c-api.so and libonnxruntime.so.
//
// Adding a feature group (for example offline speaker diarization or speaker embeddings):
//  1. declare its structs and function-pointer types in sherpa_onnx_api.h;
//  2. add a struct `XxxFunctions` below listing the pointers;
//  3. resolve it in SherpaOnnxRuntime::open() (sherpa_onnx_runtime.cpp) with resolveGroup, and add
//     an accessor like offlineAsr(). A group may be optional: store a Result and report its error
//     only to the feature that needs it;
//  4. for every handle the group creates, add a member that returns it in an owner
//     (sherpa_handles.h) with its destroy function, so callers never pair the two by hand.
class SherpaOnnxRuntime {
public:
    struct VersionFunctions {
        sherpa::GetVersionStrFn getVersionStr = nullptr;
        sherpa::GetGitSha1Fn getGitSha1 = nullptr;
        sherpa::GetGitDateFn getGitDate = nullptr;
    };

    struct OfflineAsrFunctions {
        sherpa::CreateOfflineRecognizerFn createOfflineRecognizer = nullptr;
        sherpa::DestroyOfflineRecognizerFn destroyOfflineRecognizer = nullptr;
        sherpa::CreateOfflineStreamFn createOfflineStream = nullptr;
        sherpa::DestroyOfflineStreamFn destroyOfflineStream = nullptr;
        sherpa::AcceptWaveformOfflineFn acceptWaveformOffline = nullptr;
        sherpa::DecodeOfflineStreamFn decodeOfflineStream = nullptr;
        sherpa::GetOfflineStreamResultAsJsonFn getOfflineStreamResultAsJson = nullptr;
        sherpa::DestroyOfflineStreamResultJsonFn destroyOfflineStreamResultJson = nullptr;

        // Owners of what these functions make; empty when the library refused.
        sherpa::Owned<sherpa::OfflineRecognizer> recognizer(const sherpa::OfflineRecognizerConfig& config) const
        {
            return sherpa::own(createOfflineRecognizer(&config), destroyOfflineRecognizer);
        }
        sherpa::Owned<sherpa::OfflineStream> stream(const sherpa::OfflineRecognizer* recognizer) const
        {
            return sherpa::own(createOfflineStream(recognizer), destroyOfflineStream);
        }
        sherpa::Owned<char> resultJson(const sherpa::OfflineStream* stream) const
        {
            return sherpa::own(getOfflineStreamResultAsJson(stream), destroyOfflineStreamResultJson);
        }
    };

    struct OfflineSpeakerDiarizationFunctions {
        sherpa::CreateOfflineSpeakerDiarizationFn create = nullptr;
        sherpa::DestroyOfflineSpeakerDiarizationFn destroy = nullptr;
        sherpa::OfflineSpeakerDiarizationGetSampleRateFn getSampleRate = nullptr;
        sherpa::OfflineSpeakerDiarizationProcessFn process = nullptr;
        sherpa::OfflineSpeakerDiarizationResultGetNumSpeakersFn resultGetNumSpeakers = nullptr;
        sherpa::OfflineSpeakerDiarizationResultGetNumSegmentsFn resultGetNumSegments = nullptr;
        sherpa::OfflineSpeakerDiarizationResultSortByStartTimeFn resultSortByStartTime = nullptr;
        sherpa::OfflineSpeakerDiarizationDestroySegmentFn destroySegment = nullptr;
        sherpa::OfflineSpeakerDiarizationDestroyResultFn destroyResult = nullptr;

        sherpa::Owned<sherpa::OfflineSpeakerDiarization> diarization(const sherpa::OfflineSpeakerDiarizationConfig& config) const
        {
            return sherpa::own(create(&config), destroy);
        }
        // Empty when the library found no speech at all.
        sherpa::Owned<sherpa::OfflineSpeakerDiarizationResult> processed(const sherpa::OfflineSpeakerDiarization* diarization,
                                                                         const float* samples, int32_t count) const
        {
            return sherpa::own(process(diarization, samples, count), destroyResult);
        }
        // An array of resultGetNumSegments(result) segments.
        sherpa::Owned<sherpa::OfflineSpeakerDiarizationSegment> sortedSegments(const sherpa::OfflineSpeakerDiarizationResult* result) const
        {
            return sherpa::own(resultSortByStartTime(result), destroySegment);
        }
    };

    struct SpeakerEmbeddingFunctions {
        sherpa::CreateSpeakerEmbeddingExtractorFn create = nullptr;
        sherpa::DestroySpeakerEmbeddingExtractorFn destroy = nullptr;
        sherpa::SpeakerEmbeddingExtractorDimFn dim = nullptr;
        sherpa::SpeakerEmbeddingExtractorCreateStreamFn createStream = nullptr;
        sherpa::DestroyOnlineStreamFn destroyStream = nullptr;
        sherpa::OnlineStreamAcceptWaveformFn acceptWaveform = nullptr;
        sherpa::OnlineStreamInputFinishedFn inputFinished = nullptr;
        sherpa::SpeakerEmbeddingExtractorIsReadyFn isReady = nullptr;
        sherpa::SpeakerEmbeddingExtractorComputeEmbeddingFn computeEmbedding = nullptr;
        sherpa::SpeakerEmbeddingExtractorDestroyEmbeddingFn destroyEmbedding = nullptr;

        sherpa::Owned<sherpa::SpeakerEmbeddingExtractor> extractor(const sherpa::SpeakerEmbeddingExtractorConfig& config) const
        {
            return sherpa::own(create(&config), destroy);
        }
        sherpa::Owned<sherpa::OnlineStream> stream(const sherpa::SpeakerEmbeddingExtractor* extractor) const
        {
            return sherpa::own(createStream(extractor), destroyStream);
        }
        // dim(extractor) values.
        sherpa::Owned<float> embedding(const sherpa::SpeakerEmbeddingExtractor* extractor, const sherpa::OnlineStream* stream) const
        {
            return sherpa::own(computeEmbedding(extractor, stream), destroyEmbedding);
        }
    };

    ~SherpaOnnxRuntime();
    SherpaOnnxRuntime(const SherpaOnnxRuntime&) = delete;
    SherpaOnnxRuntime& operator=(const SherpaOnnxRuntime&) = delete;

    // Opens the library in `folder` and checks its version against `expectedVersion`.
    static Result<std::shared_ptr<const SherpaOnnxRuntime>> open(const QString& folder,
                                                                 const QString& expectedVersion = QString::fromLatin1(sherpa::kPinnedSherpaOnnxVersion));

    // The process-wide runtime from defaultFolder(), opened on first use. A failed open is retried
    // on the next call (the user may install the runtime while the program runs). Thread-safe.
    static Result<std::shared_ptr<const SherpaOnnxRuntime>> shared();

    // $KELVRA_SHERPA_ONNX_DIR, else the installed copy beside the program, else the folder recorded
    // at build time.
    static QString defaultFolder();

    // The rule behind defaultFolder(), on plain values: `programFolder` is the running program's
    // folder (empty when unknown); the installed copy counts only when it holds the library.
    static QString chooseFolder(const QString& environmentFolder, const QString& programFolder,
                                const QString& installedRelativeFolder, const QString& buildFolder);
    static QString pinnedVersion() { return QString::fromLatin1(sherpa::kPinnedSherpaOnnxVersion); }

    const QString& folder() const { return m_folder; }
    QString version() const;
    QString gitSha1() const;
    QString gitDate() const;

    const OfflineAsrFunctions& offlineAsr() const { return m_offlineAsr; }
    // Optional groups: an error here only disables speaker diarization.
    const Result<OfflineSpeakerDiarizationFunctions>& offlineSpeakerDiarization() const { return m_offlineSpeakerDiarization; }
    const Result<SpeakerEmbeddingFunctions>& speakerEmbedding() const { return m_speakerEmbedding; }

private:
    SherpaOnnxRuntime(QString folder, void* handle) : m_folder(std::move(folder)), m_handle(handle) {}

    QString m_folder;
    void* m_handle = nullptr;
    VersionFunctions m_version;
    OfflineAsrFunctions m_offlineAsr;
    Result<OfflineSpeakerDiarizationFunctions> m_offlineSpeakerDiarization{Error{}}; // set by open()
    Result<SpeakerEmbeddingFunctions> m_speakerEmbedding{Error{}};
};

} // namespace kelvra
