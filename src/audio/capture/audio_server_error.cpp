/*
 * Turns a failure's kind into one English sentence, with the stored reason placed in parentheses.
 */
#include "audio/capture/audio_server_error.h"

namespace kelvra {

QString AudioServerError::description() const
{
    switch (m_kind) {
    case Kind::unavailable:
        return QStringLiteral("The audio server is not available (%1).").arg(m_reason);
    case Kind::timedOut:
        return QStringLiteral("The audio server did not answer in time (%1).").arg(m_reason);
    case Kind::requestFailed:
        return QStringLiteral("The audio server refused a request (%1).").arg(m_reason);
    case Kind::streamFailed:
        return QStringLiteral("The audio stream could not be opened (%1).").arg(m_reason);
    }
    // Reached only when m_kind holds a value outside the enumeration; a kind added without its own
    // case would end here with empty text.
    return {};
}

} // namespace kelvra
