#include "cli_command.h"
#include "google_cli_support.h"

#include "app/settings_store.h"
#include "credentials/secret_service_credential_store.h"
#include "google/signin/google_oauth_coordinator.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>

namespace kelvra::cli {

// Opens Google's consent page in the browser (and prints its address, for a browser elsewhere or
// none at all), waits for the browser to come back, and keeps the sign-in in the keyring.
int googleSignIn(const QStringList& arguments)
{
    const bool openBrowser = !arguments.contains(QStringLiteral("--no-browser"));
    if (arguments.size() > (openBrowser ? 0 : 1)) {
        return usageError();
    }
    SettingsStore settings{KelvraConfig::load()};
    const std::optional<QString> clientId = googleClientIdOrSay(settings.config());
    const std::optional<GoogleEndpoints> endpoints = googleEndpointsOrSay();
    if (!clientId || !endpoints) {
        return 1;
    }

    QNetworkAccessManager network;
    GoogleOAuthCoordinator coordinator(&network, *endpoints, [openBrowser](const QUrl& url) {
        printLine(QStringLiteral("Open this address in a browser to connect Google Docs (waiting up to 10 minutes):"));
        printLine(url.toString(QUrl::FullyEncoded));
        if (openBrowser && !openInSystemBrowser(url)) {
            printLine(QStringLiteral("(No browser could be started here; open the address yourself.)"));
        }
        return true; // the printed address always works
    });
    const Result<QString> refreshToken = QCoro::waitFor(coordinator.connect(*clientId));
    if (!refreshToken) {
        printError(refreshToken.error().description());
        return 1;
    }
    if (const Status<> saved = SecretServiceCredentialStore::shared().save(*refreshToken, KelvraCredential::googleRefreshToken); !saved) {
        printError(saved.error().description());
        return 1;
    }
    settings.update([](KelvraConfig& config) {
        config.hasGoogleDocsAuthorization = true;
        config.createGoogleDoc = true;
    });
    printLine(QStringLiteral("Google Docs connected. Notes are now also exported to Google Docs after each meeting."));
    return 0;
}

} // namespace kelvra::cli
