#include "detection/zoom_client.h"

#include <QByteArrayList>

#include <algorithm>

namespace kelvra {

bool ZoomClient::hasProcessId(qint64 id) const
{
    return std::any_of(processes.begin(), processes.end(), [id](const ZoomProcess& p) { return p.pid == id; });
}

bool ZoomClient::ownsWindow(qint64 windowPid, const QString& windowClass) const
{
    if (hasProcessId(windowPid)) {
        return true;
    }
    const bool zoomClass = windowClass.startsWith(QLatin1String(binary), Qt::CaseInsensitive);
    return zoomClass && std::any_of(processes.begin(), processes.end(), [windowPid](const ZoomProcess& p) {
               return p.sandboxPid != p.pid && p.sandboxPid == windowPid;
           });
}

ApplicationIdentity ZoomClient::application() const
{
    return ApplicationIdentity{QString::fromLatin1(binary), mainPid(), QStringLiteral("Zoom")};
}

bool isZoomClientProcess(const std::optional<QString>& executableName, const QString& commandName)
{
    const QString zoom = QString::fromLatin1(ZoomClient::binary);
    if (executableName) {
        // A binary replaced on disk while it runs reads "name (deleted)".
        QString name = *executableName;
        if (name.endsWith(QLatin1String(" (deleted)"))) {
            name.chop(10);
        }
        return name == zoom;
    }
    return commandName == zoom;
}

std::optional<qint64> innermostNamespacePid(const QByteArray& statusText)
{
    for (const QByteArray& line : statusText.split('\n')) {
        if (!line.startsWith("NSpid:")) {
            continue;
        }
        const QByteArrayList ids = line.mid(6).simplified().split(' ');
        bool ok = false;
        const qint64 id = ids.last().toLongLong(&ok);
        return ok && id > 0 ? std::optional<qint64>(id) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace kelvra
