#pragma once

#include "credentials/credential_storing.h"

#include <map>
#include <mutex>

namespace kelvra::testing {

// A credential store that keeps its values in memory, for tests of code that reads credentials
// without a keyring. It follows the real store's rules (trimmed values; white space removes), and
// can be told to refuse writes.
class InMemoryCredentialStore final : public CredentialStoring {
public:
    std::optional<QString> value(KelvraCredential credential) override
    {
        const std::lock_guard guard(m_lock);
        ++m_reads;
        const auto found = m_values.find(credential);
        return found == m_values.end() ? std::nullopt : std::optional<QString>(found->second);
    }
    Status<> save(const QString& value, KelvraCredential credential) override
    {
        if (value.trimmed().isEmpty()) return remove(credential);
        const std::lock_guard guard(m_lock);
        if (m_refusal) return *m_refusal;
        m_values[credential] = value.trimmed();
        return Ok{};
    }
    Status<> remove(KelvraCredential credential) override
    {
        const std::lock_guard guard(m_lock);
        if (m_refusal) return *m_refusal;
        m_values.erase(credential);
        return Ok{};
    }

    // Every later save and remove fails with this error.
    void refuseWrites(Error error)
    {
        const std::lock_guard guard(m_lock);
        m_refusal = std::move(error);
    }
    // Saves and removes work again.
    void allowWrites()
    {
        const std::lock_guard guard(m_lock);
        m_refusal.reset();
    }
    int reads() const
    {
        const std::lock_guard guard(m_lock);
        return m_reads;
    }

private:
    mutable std::mutex m_lock;
    std::map<KelvraCredential, QString> m_values;
    std::optional<Error> m_refusal;
    int m_reads = 0;
};

} // namespace kelvra::testing
