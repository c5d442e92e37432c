#pragma once

#include <QUrl>

#include <functional>

namespace kelvra {

// Opens an address for the user to follow; false when nothing could be started.
using BrowserOpener = std::function<bool(const QUrl& url)>;

// The desktop's web browser: through the desktop services in a graphical program, else through
// xdg-open (a terminal program).
bool openInSystemBrowser(const QUrl& url);

} // namespace kelvra
