#include "network/network_error.h"

namespace kelvra {

QString NetworkError::description() const
{
    switch (m_kind) {
    case Kind::transport: return QStringLiteral("Could not reach %1: %2").arg(m_url, m_detail);
    case Kind::timedOut: return QStringLiteral("No answer from %1 within %2.").arg(m_url, m_detail);
    case Kind::malformedAnswer: return QStringLiteral("The answer from %1 is not valid: %2").arg(m_url, m_detail);
    }
    return m_detail;
}

} // namespace kelvra
