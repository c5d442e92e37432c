/*
 * Puts an audio error into one line of text: a fixed sentence for its kind, then a colon and the
 * detail when there is one.
 */
#include "audio/audio_error.h"

namespace kelvra {

QString AudioError::description() const
{
    QString text;
    // A kind added to the enum needs a case here, or its sentence stays empty.
    switch (m_kind) {
    case Kind::unsupportedWAVFormat: text = QStringLiteral("Unsupported WAV format"); break;
    case Kind::wavSizeLimitReached: text = QStringLiteral("The recording file has reached the WAV size limit"); break;
    case Kind::invalidSampleSpan: text = QStringLiteral("Invalid sample span"); break;
    case Kind::finishOnPipelineQueue: text = QStringLiteral("The audio pipeline cannot be finished from its own queue"); break;
    }
    if (!m_detail.isEmpty()) {
        text += QStringLiteral(": ") + m_detail;
    }
    return text;
}

} // namespace kelvra
