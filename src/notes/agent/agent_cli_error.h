/*
 * Carries the reason for a failed run as a kind, a backend and a text. The constructor is private,
 * so errors are made through the named functions, and `failed` is the one that takes a text; for
 * the other kinds `message()` is empty.
 */
#pragma once

#include "notes/note_settings.h"

#include <QString>

namespace kelvra {

// Why an agent tool gave no answer.
class AgentCLIError {
public:
    static constexpr const char* domain = "AgentCLIError";
    enum class Kind { timedOut, failed, emptyResponse, unavailable };

    static AgentCLIError timedOut(AgentCLIBackend backend) { return AgentCLIError(Kind::timedOut, backend); }
    static AgentCLIError failed(AgentCLIBackend backend, QString message) { return AgentCLIError(Kind::failed, backend, std::move(message)); }
    static AgentCLIError emptyResponse(AgentCLIBackend backend) { return AgentCLIError(Kind::emptyResponse, backend); }
    // No particular tool is meant: codex merely fills the field, so do not read `backend()` for
    // this kind.
    static AgentCLIError unavailable() { return AgentCLIError(Kind::unavailable, AgentCLIBackend::codex); }

    Kind kind() const { return m_kind; }
    AgentCLIBackend backend() const { return m_backend; }
    const QString& message() const { return m_message; }
    QString description() const;

private:
    AgentCLIError(Kind kind, AgentCLIBackend backend, QString message = {}) : m_kind(kind), m_backend(backend), m_message(std::move(message)) {}

    Kind m_kind;
    AgentCLIBackend m_backend;
    QString m_message;
};

} // namespace kelvra
