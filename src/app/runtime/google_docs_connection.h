#pragma once

#include "app/kelvra_config.h"
#include "base/result.h"
#include "credentials/credential_storing.h"
#include "google/client/google_docs_live_client.h"
#include "google/client/google_endpoints.h"
#include "notes/postcall/meeting_processing_job.h"

#include <QNetworkAccessManager>

#include <optional>

// Google Docs as the settings and the credential store make it available.
namespace kelvra::GoogleDocsConnection {

// The OAuth client: googleClientId (with googleClientSecret) when not blank, else the one this
// build brings (GoogleOAuthConfiguration::client).
std::optional<GoogleOAuthClient> oauthClient(const NoteSettings& settings);

// The Docs-related settings with the OAuth client resolved.
GoogleDocsSettings settings(const KelvraConfig& config);
GoogleDocsSettings settings(const NoteSettings& notes);

// Google's services, or the stand-in that KELVRA_GOOGLE_BASE_URL names.
Result<GoogleEndpoints> endpoints();

// A Docs client when `settings` ask for export and the store holds a Google refresh token.
// Absent otherwise, also when the endpoint override is unusable (logged).
std::optional<GoogleDocsLiveClient> client(const GoogleDocsSettings& settings, CredentialStoring& store, QNetworkAccessManager* network);

// The post-call job's export: for settings with createGoogleDoc on and a usable client, the note
// file exported through GoogleDocsNoteExporter. The store and the network must outlive it.
std::function<JobServices::GoogleDocExport(const NoteSettings&)> jobExport(CredentialStoring& store, QNetworkAccessManager* network);

} // namespace kelvra::GoogleDocsConnection
