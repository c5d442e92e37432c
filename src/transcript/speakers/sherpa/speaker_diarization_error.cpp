/*
 * Gives each kind of diarizer error its English sentence; only the sample rate message inserts the
 * detail.
 */
#include "transcript/speakers/sherpa/speaker_diarization_error.h"

namespace kelvra {

QString SpeakerDiarizationError::description() const
{
    switch (m_kind) {
    case Kind::notPrepared:
        return QStringLiteral("The speaker identification model is not loaded.");
    case Kind::released:
        return QStringLiteral("The live speaker identification was stopped.");
    case Kind::unsupportedSampleRate:
        return QStringLiteral("The speaker identification model cannot read audio at %1 Hz.").arg(m_detail);
    case Kind::downloadStopped:
        return QStringLiteral("The speaker identification model download was stopped.");
    }
    // Reached only by a value outside the enumeration. Leaving out a default label lets compilers
    // warn about an unhandled kind.
    return m_detail;
}

} // namespace kelvra
