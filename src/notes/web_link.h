#pragma once

#include <QString>

namespace kelvra::WebLink {

// True only for a link that parses as a URL with the scheme http or https (any case) and a host
// that contains a dot. Notes accept no other links: they come from model output.
bool isValid(const QString& link);

} // namespace kelvra::WebLink
