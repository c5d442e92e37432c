#pragma once

#include <QString>

namespace kelvra {

// Failures of the audio code that are not plain file-system errors.
class AudioError {
public:
    static constexpr const char* domain = "AudioError";
    enum class Kind {
        unsupportedWAVFormat,  // a sample rate or channel count the 16-bit WAV header cannot hold
        wavSizeLimitReached,   // the file already holds as much audio as a WAV header can describe
        invalidSampleSpan,     // a negative start or count was asked for
        finishOnPipelineQueue, // the pipeline was asked to finish from its own worker thread
    };

    AudioError(Kind kind, QString detail = {}) : m_kind(kind), m_detail(std::move(detail)) {}

    Kind kind() const { return m_kind; }
    const QString& detail() const { return m_detail; }
    QString description() const;

private:
    Kind m_kind;
    QString m_detail;
};

} // namespace kelvra
