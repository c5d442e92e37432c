/*
 * Asks the running application object which way to go: a QGuiApplication opens the address through
 * Qt, anything else starts xdg-open detached.
 */
#include "google/signin/system_browser.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>

namespace kelvra {

bool openInSystemBrowser(const QUrl& url)
{
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        return QDesktopServices::openUrl(url);
    }
    return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

} // namespace kelvra
