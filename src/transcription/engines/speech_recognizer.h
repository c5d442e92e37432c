#pragma once

#include "base/result.h"
#include "speech_runtime/offline_speech_recognizer.h"
#include "speech_runtime/recognition_result.h"

#include <QString>

#include <memory>
#include <span>

namespace kelvra {

// A loaded recognizer as the speech services see it; recognize() may run on several threads at once.
class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    virtual Result<RecognitionResult> recognize(std::span<const float> samples) const = 0;
    // What is loaded, for the log ("sherpa-onnx 1.13.8 whisper sherpa-onnx-whisper-tiny").
    virtual QString description() const = 0;
};

// Makes recognizers from model files. Creating one may take seconds: callers run it off the main thread.
class SpeechRecognizerFactory {
public:
    virtual ~SpeechRecognizerFactory() = default;
    virtual Result<std::shared_ptr<const SpeechRecognizer>> create(const RecognizerModelFiles& files) const = 0;
};

// The real one: sherpa-onnx through the shared runtime. When the runtime is missing, create()
// fails with SpeechRuntimeError::notInstalled and nothing else is affected.
class SherpaRecognizerFactory : public SpeechRecognizerFactory {
public:
    explicit SherpaRecognizerFactory(RecognizerOptions options = {}) : m_options(std::move(options)) {}
    Result<std::shared_ptr<const SpeechRecognizer>> create(const RecognizerModelFiles& files) const override;

private:
    RecognizerOptions m_options;
};

} // namespace kelvra
