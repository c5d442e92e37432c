#pragma once

#include <QString>

namespace kelvra {

// Why the settings refused a change before anything was stored, each with the text users see.
class SettingsChangeError {
public:
    static constexpr const char* domain = "SettingsChangeError";
    enum class Kind {
        apiKeyHasWhiteSpace, // an OpenAI key with spaces, line breaks or control characters inside
        noCredentialStore,   // nowhere to keep the OpenAI key or the Google token
        storageBusy,         // the storage folder cannot change while a recording or its processing runs
        googleConnected,     // the Google OAuth client cannot change while an account is connected with it
    };

    explicit SettingsChangeError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }

    QString description() const
    {
        switch (m_kind) {
        case Kind::apiKeyHasWhiteSpace:
            return QStringLiteral("The key must not contain spaces or line breaks.");
        case Kind::noCredentialStore:
            return QStringLiteral("No credential store is available.");
        case Kind::storageBusy:
            return QStringLiteral("a recording or its processing is still running.");
        case Kind::googleConnected:
            return QStringLiteral("Disconnect Google Docs before changing its OAuth client.");
        }
        return {};
    }

private:
    Kind m_kind;
};

} // namespace kelvra
