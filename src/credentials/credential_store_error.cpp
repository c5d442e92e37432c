/*
 * Describes a failure in the store's words, or by its numeric status without them.
 */
#include "credentials/credential_store_error.h"

namespace kelvra {

QString CredentialStoreError::description() const
{
    if (!m_platformMessage.isEmpty()) {
        return m_platformMessage;
    }
    return QStringLiteral("The keyring returned status %1.").arg(m_status);
}

} // namespace kelvra
