/*
 * Three factories store a kind, the host and one detail text, and description() puts them into a
 * sentence. The detail holds the seconds waited for a time-out and the reason for the other two
 * kinds.
 */
#include "google/client/network_error.h"

namespace kelvra {

NetworkError NetworkError::timedOut(QString host, std::chrono::milliseconds timeout)
{
    // Fractions survive and trailing zeros do not: 300 ms becomes "0.3", 60000 ms becomes "60".
    const double seconds = std::chrono::duration<double>(timeout).count();
    return NetworkError(Kind::timedOut, std::move(host), QString::number(seconds, 'g', 6));
}

NetworkError NetworkError::transportFailed(QString host, QString reason)
{
    return NetworkError(Kind::transportFailed, std::move(host), std::move(reason));
}

NetworkError NetworkError::unreadableAnswer(QString host, QString reason)
{
    return NetworkError(Kind::unreadableAnswer, std::move(host), std::move(reason));
}

QString NetworkError::description() const
{
    switch (m_kind) {
    case Kind::timedOut:
        // The two-argument arg() fills both places in one pass, so a "%1" inside the detail stays
        // as it is.
        return QStringLiteral("%1 did not answer within %2 s.").arg(m_host, m_detail);
    case Kind::transportFailed:
        return QStringLiteral("Could not reach %1: %2").arg(m_host, m_detail);
    case Kind::unreadableAnswer:
        return QStringLiteral("The answer from %1 could not be read: %2").arg(m_host, m_detail);
    }
    return {};
}

} // namespace kelvra
