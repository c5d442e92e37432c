#include "cli_command.h"
#include "google_cli_support.h"

#include "app/settings_store.h"
#include "credentials/secret_service_credential_store.h"
#include "google/signin/google_oauth_coordinator.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>

namespace kelvra::cli {

// Opens Google's consent page in the browser (and prints its address, for a browser elsewhere or
// none at all), waits for the browser to come back, and keeps the sign-in in the keyring. With
// --client-id (and --client-secret) it signs in with that OAuth client instead of the configured
// one, and keeps the client in the settings once the sign-in succeeded.
int googleSignIn(const QStringList& arguments)
{
    bool openBrowser = true;
    std::optional<QString> clientId;
    std::optional<QString> clientSecret;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--no-browser")) {
            openBrowser = false;
        } else if (argument == QLatin1String("--client-id") || argument == QLatin1String("--client-secret")) {
            if (i + 1 >= arguments.size() || arguments.at(i + 1).trimmed().isEmpty()) {
                return usageError(argument + QStringLiteral(" needs a value"));
            }
            (argument == QLatin1String("--client-id") ? clientId : clientSecret) = arguments.at(++i).trimmed();
        } else {
            return usageError();
        }
    }
    if (clientSecret && !clientId) {
        return usageError(QStringLiteral("--client-secret goes with --client-id"));
    }

    SettingsStore settings{KelvraConfig::load()};
    NoteSettings chosen = settings.config();
    if (clientId) {
        chosen.googleClientId = clientId;
        chosen.googleClientSecret = clientSecret;
    }
    const std::optional<GoogleOAuthClient> client = googleClientOrSay(chosen);
    const std::optional<GoogleEndpoints> endpoints = googleEndpointsOrSay();
    if (!client || !endpoints) {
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
    const Result<QString> refreshToken = QCoro::waitFor(coordinator.connect(*client));
    if (!refreshToken) {
        printError(refreshToken.error().description());
        return 1;
    }
    if (const Status<> saved = SecretServiceCredentialStore::shared().save(*refreshToken, KelvraCredential::googleRefreshToken); !saved) {
        printError(saved.error().description());
        return 1;
    }
    settings.update([&](KelvraConfig& config) {
        config.hasGoogleDocsAuthorization = true;
        config.createGoogleDoc = true;
        if (clientId) {
            // Every later refresh needs the client the account was connected with.
            config.googleClientId = clientId;
            config.googleClientSecret = clientSecret;
        }
    });
    printLine(QStringLiteral("Google Docs connected. Notes are now also exported to Google Docs after each meeting."));
    return 0;
}

} // namespace kelvra::cli
