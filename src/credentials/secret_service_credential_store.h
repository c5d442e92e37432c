#pragma once

#include "credentials/credential_storing.h"

#include <QString>

#include <map>
#include <mutex>
#include <set>

namespace kelvra {

// The credential store on the desktop's Secret Service (GNOME Keyring, KWallet), one item per
// credential with the attributes service = `service()` and account = the credential's account name,
// in the default keyring. There is no other place: without a reachable Secret Service, or with the
// keyring locked, saving and removing fail with a CredentialStoreError that says so, and reading
// finds nothing.
//
// Every operation holds one lock around the caches and the store's synchronous calls, so the store
// may be used from any thread. Each credential is read from the Secret Service at most once per
// process unless saved or removed here; a value changed by another program is noticed at the next
// start. A read that fails (no service, locked keyring) is logged and not cached, so it is tried
// again once the keyring is available. Nothing here ever prompts the user: a locked keyring is
// reported, not unlocked.
class SecretServiceCredentialStore final : public CredentialStoring {
public:
    // The service name of every item the application stores.
    static constexpr const char* applicationService = "org.kelvra.lumra";

    // The one store of the process, on the application's service name.
    static SecretServiceCredentialStore& shared();

    // A store under another service name, so tests keep their items apart from the user's.
    explicit SecretServiceCredentialStore(QString service = QString::fromLatin1(applicationService));

    const QString& service() const { return m_service; }

    std::optional<QString> value(KelvraCredential credential) override;
    Status<> save(const QString& value, KelvraCredential credential) override;
    Status<> remove(KelvraCredential credential) override;

private:
    Status<> removeLocked(KelvraCredential credential);

    const QString m_service;
    std::mutex m_lock;
    std::set<KelvraCredential> m_loadedCredentials;
    std::map<KelvraCredential, QString> m_cachedValues;
};

} // namespace kelvra
