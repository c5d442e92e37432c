#pragma once

#include <QString>

namespace kelvra {

// What went wrong on the Google side: a token request, or a Docs or Drive request.
class GoogleDocsError {
public:
    static constexpr const char* domain = "GoogleDocsError";
    enum class Kind { batchUpdateFailed, tokenRefreshFailed, createFailed, readFailed, invalidIdentifier };

    explicit GoogleDocsError(Kind kind) : m_kind(kind) {}

    // A rename or batch update answered outside 200-299: the answer's body as UTF-8 text, or
    // "status " and the code when the body is not UTF-8.
    static GoogleDocsError batchUpdateFailed(QString text);
    // A document or folder id that is not made of letters, digits, "-" and "_" only.
    static GoogleDocsError invalidIdentifier(QString identifier);

    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    QString description() const;

private:
    Kind m_kind;
    QString m_text;
};

} // namespace kelvra
