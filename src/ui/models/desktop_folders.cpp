/*
 * Opens folders through the desktop's URL handler and asks the file manager over D-Bus to select a
 * file, with the folder as the fallback.
 */
#include "ui/models/desktop_folders.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace kelvra {

void openFolder(const QString& folder)
{
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void revealFile(const QString& path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks the calling thread for up to 3000 ms. An error, such as no such service or a timeout,
    // is not a ReplyMessage and leads to the fallback.
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (answer.type() != QDBusMessage::ReplyMessage) {
        openFolder(QFileInfo(path).absolutePath());
    }
}

} // namespace kelvra
