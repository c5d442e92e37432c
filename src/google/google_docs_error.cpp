/*
 * Stores a failure kind with its raw detail and turns both into a sentence for the user. The two
 * factories fill m_text, and description() quotes it for those two kinds alone; the other
 * sentences are fixed.
 */
#include "google/google_docs_error.h"

namespace kelvra {

GoogleDocsError GoogleDocsError::batchUpdateFailed(QString text)
{
    GoogleDocsError error(Kind::batchUpdateFailed);
    error.m_text = std::move(text);
    return error;
}

GoogleDocsError GoogleDocsError::invalidIdentifier(QString identifier)
{
    GoogleDocsError error(Kind::invalidIdentifier);
    error.m_text = std::move(identifier);
    return error;
}

QString GoogleDocsError::description() const
{
    switch (m_kind) {
    case Kind::batchUpdateFailed:
        // An answer with an empty body leaves no detail, so this sentence closes with a full stop
        // instead of a colon with nothing behind it.
        return m_text.isEmpty() ? QStringLiteral("Google Docs refused the change.")
                                : QStringLiteral("Google Docs refused the change: ") + m_text;
    case Kind::tokenRefreshFailed:
        return QStringLiteral("Google did not grant access to Google Docs. Try again later, or connect Google Docs again in the settings.");
    case Kind::createFailed:
        return QStringLiteral("Google Docs did not create the document.");
    case Kind::readFailed:
        return QStringLiteral("Google Docs sent a document that could not be read.");
    case Kind::invalidIdentifier:
        return QStringLiteral("\"%1\" is not a valid Google Docs or Drive ID.").arg(m_text);
    }
    // Serves only a value outside the enum. Without a default label, a compiler can warn about a
    // kind added without a sentence.
    return {};
}

} // namespace kelvra
