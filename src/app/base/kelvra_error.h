/*
 * Represents a failure as a small value: a kind, plus a step and a wrapped error that only the
 * factory fills in. The text is made on request from these.
 */
#pragma once

#include "app/base/result.h"

#include <QString>

namespace kelvra {

// The recording lifecycle's errors, each with the description users see.
class KelvraError {
public:
    static constexpr const char* domain = "KelvraError";

    // A new kind also needs a case in description(); without one its text is empty.
    enum class Kind {
        pipelineFailed,
        noMicrophone,
        screenCaptureNotAvailable,
        zoomNotFound,
        ollamaUnavailable,
        openAIUnavailable,
        openAIAPIKeyMissing,
        openAIResponseMalformed,
        microphonePermissionDenied,
        screenRecordingPermissionDenied,
        whisperModelNotDownloaded,
        whisperModelNotLoaded,
        parakeetModelNotDownloaded,
        parakeetModelNotLoaded,
        recordingInProgress,
    };

    explicit KelvraError(Kind kind) : m_kind(kind) {}
    static KelvraError pipelineFailed(QString step, Error underlying);

    Kind kind() const { return m_kind; }
    QString description() const;

    // Only for pipelineFailed.
    const QString& step() const { return m_step; }
    // For the other kinds this is a default-constructed Error and the step is empty.
    const Error& underlying() const { return m_underlying; }

private:
    Kind m_kind;
    QString m_step;
    Error m_underlying;
};

} // namespace kelvra
