/*
 * Builds the one error that wraps another and turns a kind into its user-facing sentence. All
 * kinds but pipelineFailed have a fixed text; that one is put together from its step and the
 * wrapped error's own description.
 */
#include "app/base/kelvra_error.h"

namespace kelvra {

// Use this for pipelineFailed: the public constructor takes a kind alone and would leave the step
// empty, so the text would begin with " failed: ".
KelvraError KelvraError::pipelineFailed(QString step, Error underlying)
{
    KelvraError error(Kind::pipelineFailed);
    error.m_step = std::move(step);
    error.m_underlying = std::move(underlying);
    return error;
}

QString KelvraError::description() const
{
    // There is no default label, so a compiler that checks enum switches can point out a new kind
    // without a text.
    switch (m_kind) {
    case Kind::pipelineFailed:
        // With the step "Transcription" and the underlying text "Disk full." this reads
        // "Transcription failed: Disk full."
        return m_step + QStringLiteral(" failed: ") + m_underlying.description();
    case Kind::noMicrophone:
        return QStringLiteral("No microphone is available.");
    case Kind::screenCaptureNotAvailable:
        return QStringLiteral("Screen capture is not available.");
    case Kind::zoomNotFound:
        return QStringLiteral("Zoom window audio could not be found.");
    case Kind::ollamaUnavailable:
        return QStringLiteral("Offline post-processing is unavailable.");
    case Kind::openAIUnavailable:
        return QStringLiteral("OpenAI is unavailable.");
    case Kind::openAIAPIKeyMissing:
        return QStringLiteral("OPENAI_API_KEY is not configured.");
    case Kind::openAIResponseMalformed:
        return QStringLiteral("OpenAI returned an unexpected response.");
    case Kind::microphonePermissionDenied:
        return QStringLiteral("Microphone permission is required.");
    case Kind::screenRecordingPermissionDenied:
        return QStringLiteral("Screen Recording permission is required.");
    case Kind::whisperModelNotDownloaded:
        return QStringLiteral("No downloaded Whisper model is available.");
    case Kind::whisperModelNotLoaded:
        return QStringLiteral("No Whisper model is loaded for transcription.");
    case Kind::parakeetModelNotDownloaded:
        return QStringLiteral("The selected Parakeet model is not downloaded.");
    case Kind::parakeetModelNotLoaded:
        return QStringLiteral("No Parakeet model is loaded for transcription.");
    case Kind::recordingInProgress:
        return QStringLiteral("Another recording is already running in this storage folder.");
    }
    // Reached only by a value outside the enumeration.
    return {};
}

} // namespace kelvra
