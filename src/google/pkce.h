#pragma once

#include <QByteArray>
#include <QString>

// Proof Key for Code Exchange (RFC 7636, method S256) and the random values of one sign-in.
namespace kelvra::Pkce {

// RFC 4648 base64url without padding: 48 bytes give 64 characters, 24 bytes give 32.
QString base64url(const QByteArray& bytes);

// Bytes from the operating system's cryptographically secure source.
QByteArray secureRandomBytes(int count);

// base64url of the SHA-256 digest of the verifier's UTF-8 bytes.
QString challenge(const QString& verifier);

struct Secrets {
    QString verifier;  // 48 random bytes, base64url
    QString challenge; // challenge(verifier)
    QString state;     // 24 random bytes, base64url
};

Secrets generate();

} // namespace kelvra::Pkce
