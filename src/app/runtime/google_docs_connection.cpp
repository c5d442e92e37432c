/*
 * Builds a Google Docs client from the note settings, the stored refresh token and the endpoints,
 * and wraps it as an export function for post-call jobs. Both settings overloads resolve the OAuth
 * client first; client then gives up early when export is off or no OAuth client resolves, so the
 * endpoints are not looked up and the token is not read.
 */
#include "app/runtime/google_docs_connection.h"

#include "base/logger.h"
#include "google/client/google_docs_note_export.h"
#include "google/google_oauth_configuration.h"

namespace kelvra::GoogleDocsConnection {

std::optional<GoogleOAuthClient> oauthClient(const NoteSettings& settings)
{
    return GoogleOAuthConfiguration::client(settings.googleClientId, settings.googleClientSecret);
}

GoogleDocsSettings settings(const KelvraConfig& config)
{
    return GoogleDocsSettings{config.createGoogleDoc, oauthClient(config), config.googleDocsFolderId};
}

GoogleDocsSettings settings(const NoteSettings& notes)
{
    return GoogleDocsSettings{notes.createGoogleDoc, oauthClient(notes), notes.googleDocsFolderId};
}

Result<GoogleEndpoints> endpoints() { return GoogleEndpoints::fromEnvironment(); }

std::optional<GoogleDocsLiveClient> client(const GoogleDocsSettings& settings, CredentialStoring& store, QNetworkAccessManager* network)
{
    if (!settings.createGoogleDoc || !settings.client) {
        return std::nullopt;
    }
    const Result<GoogleEndpoints> google = endpoints();
    if (!google) {
        KelvraLogger::log(QStringLiteral("app"), QStringLiteral("Google Docs unavailable error=") + google.error().description());
        return std::nullopt;
    }
    return GoogleDocsLiveClient::make(settings, store.value(KelvraCredential::googleRefreshToken), network, google.value());
}

std::function<JobServices::GoogleDocExport(const NoteSettings&)> jobExport(CredentialStoring& store, QNetworkAccessManager* network)
{
    return [&store, network](const NoteSettings& config) -> JobServices::GoogleDocExport {
        // Runs when a job's settings are passed in, not when jobExport is called, so the refresh
        // token is the one stored at that moment. The returned export keeps its own copy of the
        // client.
        std::optional<GoogleDocsLiveClient> docs = client(settings(config), store, network);
        if (!docs) {
            return {};
        }
        return [docs = *docs](QString notePath, QString fallbackTitle) {
            return GoogleDocsNoteExporter::exportNote(std::move(notePath), std::move(fallbackTitle), docs);
        };
    };
}

} // namespace kelvra::GoogleDocsConnection
