#pragma once

#include "base/result.h"

#include <QString>

namespace kelvra::GoogleIdentifier {

// Google's document and folder ids are made of ASCII letters, digits, "-" and "_". Ids go into
// request addresses as they are, so anything else (empty, "/", "?", "%", "..", white space) is
// refused before an address is built from it.
bool isValid(const QString& identifier);

// `identifier`, or GoogleDocsError::invalidIdentifier.
Result<QString> checked(const QString& identifier);

} // namespace kelvra::GoogleIdentifier
