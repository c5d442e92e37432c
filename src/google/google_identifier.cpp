/*
 * Tests an identifier against a fixed ASCII set, giving a plain answer or a Result whose error
 * carries the refused text.
 */
#include "google/google_identifier.h"

#include "google/google_docs_error.h"

#include <algorithm>

namespace kelvra::GoogleIdentifier {

bool isValid(const QString& identifier)
{
    // std::all_of is true for an empty range, so emptiness needs its own test.
    return !identifier.isEmpty() && std::all_of(identifier.cbegin(), identifier.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' || u == u'_';
    });
}

Result<QString> checked(const QString& identifier)
{
    if (!isValid(identifier)) {
        return GoogleDocsError::invalidIdentifier(identifier);
    }
    return identifier;
}

} // namespace kelvra::GoogleIdentifier
