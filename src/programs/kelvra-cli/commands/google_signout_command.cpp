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
    int code = 0;
    if (const Status<> removed = SecretServiceCredentialStore::shared().remove(KelvraCredential::googleRefreshToken); !removed) {
        printError(QStringLiteral("The saved Google sign-in could not be removed from the keyring: ") + removed.error().description());
        code = 1;
    }
    SettingsStore settings{KelvraConfig::load()};
    settings.update([](KelvraConfig& config) {
        config.hasGoogleDocsAuthorization = false;
        config.createGoogleDoc = false;
    });
    printLine(QStringLiteral("Google Docs disconnected."));
    return code;
}

} // namespace kelvra::cli
