#pragma once

#include <QString>

#include <optional>

namespace kelvra::GoogleOAuthConfiguration {

// The OAuth client identifier: the configured one (googleClientId) when something is left after
// trimming white space and line breaks, else the one built into this build, trimmed. Absent when
// neither gives one: an empty identifier cannot sign anyone in.
std::optional<QString> clientID(const std::optional<QString>& configured, const QString& builtIn);

} // namespace kelvra::GoogleOAuthConfiguration
