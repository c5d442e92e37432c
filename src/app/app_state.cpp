/*
 * Forwards the engine state's change signal as AppState::changed and builds the two answers that
 * depend on it, the status line and transcription readiness.
 */
#include "app/app_state.h"

#include "transcription/engines/transcription_state.h"

namespace kelvra {

AppState::AppState(QObject* parent) : QObject(parent), m_transcription(new TranscriptionState(this))
{
    connect(m_transcription, &TranscriptionState::changed, this, &AppState::changed);
}

QString AppState::statusText() const
{
    // Background work outranks the model hints: with a count of 1, an idle state shows its own
    // text even while the model is missing.
    if (m_state.kind == RecordingState::Kind::idle && m_backgroundProcessingCount < 1) {
        if (m_transcription->selectedModelNotDownloaded()) return QStringLiteral("Ready \u2014 speech model not downloaded");
        if (m_transcription->selectedModelDownloading()) return QStringLiteral("Ready \u2014 downloading the speech model");
    }
    return m_state.statusText(m_backgroundProcessingCount);
}

bool AppState::transcriptionReady() const
{
    return m_transcription->transcriptionReady();
}

} // namespace kelvra
