/*
 * Builds the sentence shown for a failed operation: the phrase for its kind, the path, then the
 * reason after a colon unless it is empty.
 */
#include "base/file_system_error.h"

namespace kelvra {

QString FileSystemError::description() const
{
    QString action;
    switch (m_kind) {
    case Kind::createFolder: action = QStringLiteral("create the folder"); break;
    case Kind::createFile: action = QStringLiteral("create the file"); break;
    case Kind::read: action = QStringLiteral("read"); break;
    case Kind::write: action = QStringLiteral("write"); break;
    case Kind::remove: action = QStringLiteral("remove"); break;
    case Kind::move: action = QStringLiteral("move"); break;
    case Kind::list: action = QStringLiteral("list the folder"); break;
    }
    // Both values go in one arg() call, so a path holding "%1" or "%2" is not substituted again.
    QString text = QStringLiteral("Could not %1 %2").arg(action, m_path);
    if (!m_reason.isEmpty()) {
        text += QStringLiteral(": ") + m_reason;
    }
    return text;
}

} // namespace kelvra
