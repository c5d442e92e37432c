/*
 * Makes the values of one sign-in from system random bytes, with the challenge derived from the
 * verifier and the state drawn separately.
 */
#include "google/pkce.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <vector>

namespace kelvra::Pkce {

QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QByteArray secureRandomBytes(int count)
{
    // QRandomGenerator::system() reads the kernel's random source (getrandom).
    std::vector<quint32> words(static_cast<std::size_t>((count + 3) / 4));
    // Whole 32-bit words are filled: 5 bytes need (5 + 3) / 4 = 2 words, and the copy keeps 5 of
    // their 8 bytes.
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    return QByteArray(reinterpret_cast<const char*>(words.data()), count);
}

QString challenge(const QString& verifier)
{
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

Secrets generate()
{
    Secrets secrets;
    // The 64 characters this gives lie within the 43 to 128 that PKCE allows.
    secrets.verifier = base64url(secureRandomBytes(48));
    secrets.challenge = challenge(secrets.verifier);
    secrets.state = base64url(secureRandomBytes(24));
    return secrets;
}

} // namespace kelvra::Pkce
