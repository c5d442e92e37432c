/*
 * Carries one reason why a speech engine has no usable model and turns it into an English
 * sentence. The kind is fixed at construction, so code can branch on it while the text is built
 * only on request.
 */
#pragma once

#include <QString>

namespace kelvra {

// Why a speech service cannot transcribe: its model is not on disk or not loaded.
class SpeechModelError {
public:
    static constexpr const char* domain = "SpeechModelError";
    enum class Kind { whisperModelNotDownloaded, whisperModelNotLoaded, parakeetModelNotDownloaded, parakeetModelNotLoaded };

    explicit SpeechModelError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }

    QString description() const
    {
        // There is no default case, so compilers that check enum switches can warn when a new kind
        // has no text.
        switch (m_kind) {
        case Kind::whisperModelNotDownloaded:
            return QStringLiteral("No downloaded Whisper model is available.");
        case Kind::whisperModelNotLoaded:
            return QStringLiteral("No Whisper model is loaded for transcription.");
        case Kind::parakeetModelNotDownloaded:
            return QStringLiteral("The selected Parakeet model is not downloaded.");
        case Kind::parakeetModelNotLoaded:
            return QStringLiteral("No Parakeet model is loaded for transcription.");
        }
        return {};
    }

private:
    Kind m_kind;
};

} // namespace kelvra
