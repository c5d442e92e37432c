/*
 * Turns an error's kind into one English sentence; the two-argument `arg()` fills the address and
 * the detail in a single pass, so a percent sign inside the address is not taken for a place
 * marker.
 */
#include "network/network_error.h"

namespace kelvra {

QString NetworkError::description() const
{
    switch (m_kind) {
    case Kind::transport: return QStringLiteral("Could not reach %1: %2").arg(m_url, m_detail);
    case Kind::timedOut: return QStringLiteral("No answer from %1 within %2.").arg(m_url, m_detail);
    case Kind::malformedAnswer: return QStringLiteral("The answer from %1 is not valid: %2").arg(m_url, m_detail);
    case Kind::answerTooLarge: return QStringLiteral("The answer from %1 is larger than %2; it was not read.").arg(m_url, m_detail);
    case Kind::lineTooLong: return QStringLiteral("A line of the answer from %1 is longer than %2; it was not read.").arg(m_url, m_detail);
    }
    return m_detail;
}

} // namespace kelvra
