#pragma once

#include "google/google_oauth_client.h"

#include <QString>

#include <optional>

namespace kelvra::GoogleOAuthConfiguration {

// The OAuth client to sign in with: the configured one (googleClientId, with googleClientSecret)
// when an identifier is left after trimming white space and line breaks, else `builtIn`, trimmed.
// A secret goes only with the identifier it was given with: a configured secret never joins the
// built-in identifier, nor the other way round. Absent when no identifier is left: an empty
// identifier cannot sign anyone in.
std::optional<GoogleOAuthClient> client(const std::optional<QString>& configuredId, const std::optional<QString>& configuredSecret,
                                        const GoogleOAuthClient& builtIn);

// The same with the client this build brings: KELVRA_GOOGLE_CLIENT_ID (and KELVRA_GOOGLE_CLIENT_SECRET)
// from the environment when set, else the ones compiled in (the CMake options of the same names,
// empty unless a packager registered a client).
std::optional<GoogleOAuthClient> client(const std::optional<QString>& configuredId, const std::optional<QString>& configuredSecret);

// The client this build brings, as described above (an empty identifier when there is none).
GoogleOAuthClient builtInClient();

} // namespace kelvra::GoogleOAuthConfiguration
