/*
 * Puts the failure into one sentence that starts with the tool's name, except for `unavailable`,
 * which names both tools and leaves the stored backend out.
 */
#include "notes/agent/agent_cli_error.h"

namespace kelvra {

QString AgentCLIError::description() const
{
    switch (m_kind) {
    case Kind::timedOut: return rawValue(m_backend) + QStringLiteral(" CLI timed out.");
    case Kind::failed: return rawValue(m_backend) + QStringLiteral(" CLI failed: ") + m_message;
    case Kind::emptyResponse: return rawValue(m_backend) + QStringLiteral(" CLI returned no result.");
    case Kind::unavailable: return QStringLiteral("Neither Codex nor Claude CLI is available.");
    }
    return {};
}

} // namespace kelvra
