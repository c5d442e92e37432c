/*
 * Builds the status texts for the two engines from the loaded model, if there is one, and
 * otherwise from the configured model's stage, with "downloaded" standing for files that are ready
 * but not loaded.
 */
#include "transcription/engines/transcription_state.h"

namespace kelvra {

QString TranscriptionState::whisperStatusText() const
{
    const QString configured = displayName(whisperModel);
    if (whisperLoaded && loadedWhisperModel) {
        // The loaded model can differ from the configured one; the text then names both.
        if (*loadedWhisperModel == whisperModel) {
            return QStringLiteral("Whisper ") + configured + QStringLiteral(" ready");
        }
        return QStringLiteral("Whisper ") + configured + QStringLiteral(" unavailable; using ") + displayName(*loadedWhisperModel);
    }
    if (whisperStage.kind() == WhisperModelStage::Kind::ready) {
        return QStringLiteral("Whisper ") + configured + QStringLiteral(" downloaded");
    }
    return QStringLiteral("Whisper ") + configured + QStringLiteral(": ") + whisperStage.statusText();
}

QString TranscriptionState::parakeetStatusText() const
{
    // Names the loaded model, which need not be the configured one.
    if (parakeetLoaded && loadedParakeetModel) {
        return displayName(*loadedParakeetModel) + QStringLiteral(" ready");
    }
    if (parakeetStage.kind() == WhisperModelStage::Kind::ready) {
        return displayName(parakeetModel) + QStringLiteral(" downloaded");
    }
    return displayName(parakeetModel) + QStringLiteral(": ") + parakeetStage.statusText();
}

} // namespace kelvra
