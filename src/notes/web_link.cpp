#include "notes/web_link.h"

#include <QUrl>

namespace kelvra::WebLink {

bool isValid(const QString& link)
{
    // Strict parsing refuses spaces, line breaks and stray characters instead of repairing them, so
    // what passes is exactly what will be written into a note.
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        return false;
    }
    return url.host().contains(QLatin1Char('.'));
}

} // namespace kelvra::WebLink
