#pragma once

// Shared by the Google sub-commands of kelvra-cli (google signin, status, signout, export).

#include "app/kelvra_config.h"
#include "google/client/google_endpoints.h"
#include "google/google_oauth_client.h"

#include <QStringList>

#include <optional>

namespace kelvra::cli {

int googleSignIn(const QStringList& arguments);
int googleStatus(const QStringList& arguments);
int googleSignOut(const QStringList& arguments);
int googleExport(const QStringList& arguments);

// The OAuth client for the settings, or absent after printing why there is none.
std::optional<GoogleOAuthClient> googleClientOrSay(const NoteSettings& settings);
// Where Google is reached, or absent after printing why the override is unusable.
std::optional<GoogleEndpoints> googleEndpointsOrSay();

} // namespace kelvra::cli
