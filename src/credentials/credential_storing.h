#pragma once

#include "base/result.h"
#include "credentials/kelvra_credential.h"

#include <QString>

#include <optional>

namespace kelvra {

// Where secrets live: read, save and remove one credential. Implementations are thread-safe and
// synchronous.
class CredentialStoring {
public:
    virtual ~CredentialStoring() = default;

    // The stored value, or absent when there is none or it cannot be read.
    virtual std::optional<QString> value(KelvraCredential credential) = 0;
    // Stores the value trimmed of white space; a value that is only white space removes the credential.
    virtual Status<> save(const QString& value, KelvraCredential credential) = 0;
    // Removing a credential that is not stored succeeds.
    virtual Status<> remove(KelvraCredential credential) = 0;
};

} // namespace kelvra
