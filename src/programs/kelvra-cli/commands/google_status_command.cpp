/*
 * Reports the Google connection in two stages. The first prints what is stored locally, from the
 * keyring and the settings, and works without a network. The second runs only with both a saved
 * sign-in and an OAuth client, and proves them by asking Google for an access token.
 */
#include "cli_command.h"
#include "google_cli_support.h"

#include "app/runtime/google_docs_connection.h"
#include "credentials/secret_service_credential_store.h"
#include "google/client/google_oauth.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>

namespace kelvra::cli {

// What is connected, and whether Google still accepts the saved sign-in. Exit code 0 only when
// notes can be exported.
int googleStatus(const QStringList& arguments)
{
    if (!arguments.isEmpty()) {
        return usageError();
    }
    const KelvraConfig config = KelvraConfig::load();
    const std::optional<GoogleOAuthClient> client = GoogleDocsConnection::oauthClient(config);
    const bool signedIn = SecretServiceCredentialStore::shared().value(KelvraCredential::googleRefreshToken).has_value();

    printLine(QStringLiteral("Google account:   ") + (signedIn ? QStringLiteral("connected") : QStringLiteral("not connected")));
    printLine(QStringLiteral("OAuth client ID:  ") + (client ? client->id : QStringLiteral("none")));
    if (client) {
        // Whether there is one, never the secret itself.
        printLine(QStringLiteral("Client secret:    ") + (client->secret.isEmpty() ? QStringLiteral("none") : QStringLiteral("set")));
    }
    // Only reported: the exit code does not depend on whether automatic export is on.
    printLine(QStringLiteral("Export notes:     ") + (config.createGoogleDoc ? QStringLiteral("after each meeting") : QStringLiteral("off")));
    printLine(QStringLiteral("Drive folder:     ") + config.googleDocsFolderId.value_or(QStringLiteral("(My Drive)")));
    // Tested after the local lines are printed, so an unconnected user still sees the whole stored
    // state before the exit code of 1.
    if (!signedIn || !client) {
        return 1;
    }

    const std::optional<GoogleEndpoints> endpoints = googleEndpointsOrSay();
    if (!endpoints) {
        return 1;
    }
    QNetworkAccessManager network;
    const std::optional<QString> refreshToken = SecretServiceCredentialStore::shared().value(KelvraCredential::googleRefreshToken);
    // The access token itself is not used; getting one is the test. The refresh token was read
    // again just above, and an entry that has vanished since the first read is passed as an empty
    // string.
    const Result<QString> access = QCoro::waitFor(GoogleOAuth(&network, *endpoints).accessToken(refreshToken.value_or(QString()), *client));
    if (!access) {
        printLine(QStringLiteral("Google access:    failed: ") + access.error().description());
        return 1;
    }
    printLine(QStringLiteral("Google access:    works"));
    return 0;
}

} // namespace kelvra::cli
