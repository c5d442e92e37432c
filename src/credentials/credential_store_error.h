#pragma once

#include <QString>

#include <cstdint>

namespace kelvra {

// The credential store refused an operation. `status` is the store's own code; the description is
// the store's message for it when it gave one.
class CredentialStoreError {
public:
    static constexpr const char* domain = "CredentialStoreError";
    enum class Kind { unexpectedStatus };

    explicit CredentialStoreError(std::int32_t status, QString platformMessage = {})
        : m_status(status), m_platformMessage(std::move(platformMessage)) {}

    Kind kind() const { return Kind::unexpectedStatus; }
    std::int32_t status() const { return m_status; }
    QString description() const;

private:
    std::int32_t m_status;
    QString m_platformMessage;
};

} // namespace kelvra
