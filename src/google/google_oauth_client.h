#pragma once

#include <QString>

namespace kelvra {

// One OAuth client of Google's: its identifier and, for a "Desktop app" client, its secret.
// Google's token endpoint wants that secret with every code exchange and every refresh. An
// installed application cannot keep it confidential (it travels with the program or sits in the
// settings file), so it is kept beside the identifier; it still never goes into the log, an error
// text or the browser's address.
struct GoogleOAuthClient {
    QString id;
    QString secret; // empty when the client has none

    friend bool operator==(const GoogleOAuthClient&, const GoogleOAuthClient&) = default;
};

} // namespace kelvra
