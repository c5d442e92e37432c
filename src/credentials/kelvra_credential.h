#pragma once

#include <QString>

#include <array>

namespace kelvra {

// The secrets Kelvra keeps. Each one's raw value is its account name in the credential store.
enum class KelvraCredential { openAIAPIKey, googleRefreshToken };

inline constexpr std::array<KelvraCredential, 2> allCredentials{KelvraCredential::openAIAPIKey, KelvraCredential::googleRefreshToken};

inline QString accountName(KelvraCredential credential)
{
    switch (credential) {
    case KelvraCredential::openAIAPIKey: return QStringLiteral("openai-api-key");
    case KelvraCredential::googleRefreshToken: return QStringLiteral("google-refresh-token");
    }
    return {};
}

} // namespace kelvra
