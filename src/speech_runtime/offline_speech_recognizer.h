#pragma once

#include "base/result.h"
#include "speech_runtime/recognition_result.h"
#include "speech_runtime/sherpa_onnx_runtime.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <span>

namespace kelvra {

// The files of one speech model, by the recognizer family that reads them.
struct RecognizerModelFiles {
    enum class Kind { nemoTransducer, nemoCtc, whisper };
    Kind kind = Kind::nemoTransducer;
    QString encoder; // transducer, whisper
    QString decoder; // transducer, whisper
    QString joiner;  // transducer
    QString model;   // ctc
    QString tokens;
};

struct RecognizerOptions {
    int numThreads = 2;
    QString whisperLanguage;             // empty: detected
    bool whisperSegmentTimestamps = true;
    bool debug = false;                  // the library prints its configuration and model details
};

// The library's configuration struct with the strings it points to. Value-initialised, so every
// field we do not set is zero, as the library expects.
class OfflineRecognizerConfigHolder {
public:
    OfflineRecognizerConfigHolder(const RecognizerModelFiles& files, const RecognizerOptions& options);
    OfflineRecognizerConfigHolder(const OfflineRecognizerConfigHolder&) = delete;
    OfflineRecognizerConfigHolder& operator=(const OfflineRecognizerConfigHolder&) = delete;

    const sherpa::OfflineRecognizerConfig& config() const { return m_config; }

private:
    const char* keep(const QString& text);

    std::vector<std::unique_ptr<QByteArray>> m_strings;
    sherpa::OfflineRecognizerConfig m_config{};
};

// A loaded offline recognizer. recognize() may run on several threads at once: every call decodes
// in its own stream. Keeps the runtime alive while it exists.
class OfflineSpeechRecognizer {
public:
    OfflineSpeechRecognizer(const OfflineSpeechRecognizer&) = delete;
    OfflineSpeechRecognizer& operator=(const OfflineSpeechRecognizer&) = delete;

    // Checks the model files first (the library ends the process on some damaged models), then
    // asks the library to load them.
    static Result<std::shared_ptr<OfflineSpeechRecognizer>> create(std::shared_ptr<const SherpaOnnxRuntime> runtime,
                                                                  const RecognizerModelFiles& files,
                                                                  const RecognizerOptions& options = {});

    // 16 kHz mono samples in [-1, 1]. Shorter audio than one analysis frame (25 ms) gives an empty
    // result without calling the library.
    Result<RecognitionResult> recognize(std::span<const float> samples, int sampleRate = 16000) const;

    const RecognizerModelFiles& files() const { return m_files; }

private:
    OfflineSpeechRecognizer(std::shared_ptr<const SherpaOnnxRuntime> runtime, sherpa::Owned<sherpa::OfflineRecognizer> handle,
                            RecognizerModelFiles files)
        : m_runtime(std::move(runtime)), m_handle(std::move(handle)), m_files(std::move(files)) {}

    std::shared_ptr<const SherpaOnnxRuntime> m_runtime;
    sherpa::Owned<sherpa::OfflineRecognizer> m_handle; // after the runtime: freed first
    RecognizerModelFiles m_files;
};

} // namespace kelvra
