#include "cli_command.h"
#include "google_cli_support.h"

#include "app/settings_store.h"
#include "credentials/secret_service_credential_store.h"

namespace kelvra::cli {

// Forgets the Google sign-in (the refresh token leaves the keyring) and stops exporting notes.
int googleSignOut(const QStringList& arguments)
{
    if (!arguments.isEmpty()) {
        return usageError();
    }
    // A sign-in that stays in the keyring is not disconnected: the settings stay as they are.
    if (const Status<> removed = SecretServiceCredentialStore::shared().remove(KelvraCredential::googleRefreshToken); !removed) {
        printError(QStringLiteral("The saved Google sign-in could not be removed from the keyring: ") + removed.error().description());
        printError(QStringLiteral("Google Docs is still connected; unlock the keyring and try again."));
        return 1;
    }
    SettingsStore settings{KelvraConfig::load()};
    settings.update([](KelvraConfig& config) {
        config.hasGoogleDocsAuthorization = false;
        config.createGoogleDoc = false;
    });
    printLine(QStringLiteral("Google Docs disconnected."));
    return 0;
}

} // namespace kelvra::cli
