#include "app/app_state.h"

#include "transcription/engines/transcription_state.h"

namespace kelvra {

AppState::AppState(QObject* parent) : QObject(parent), m_transcription(new TranscriptionState(this))
{
    connect(m_transcription, &TranscriptionState::changed, this, &AppState::changed);
}

bool AppState::transcriptionReady() const
{
    return m_transcription->transcriptionReady();
}

} // namespace kelvra
