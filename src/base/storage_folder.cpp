/*
 * Derives the subfolders from the root by joining text and creates them through
 * Paths::makeFolder().
 */
#include "base/storage_folder.h"

#include "base/paths.h"

namespace kelvra {

StorageFolder StorageFolder::standard() { return StorageFolder(Paths::kelvraHome()); }

QString StorageFolder::notes() const { return m_root + QStringLiteral("/notes"); }
QString StorageFolder::recordings() const { return m_root + QStringLiteral("/recordings"); }
QString StorageFolder::benchmarks() const { return m_root + QStringLiteral("/benchmarks"); }

Status<> StorageFolder::ensureExists() const
{
    // The root comes first, so a failure there names the root and not a subfolder.
    for (const QString& folder : {m_root, notes(), recordings(), benchmarks()}) {
        if (auto made = Paths::makeFolder(folder); !made) {
            return made.error();
        }
    }
    return Ok{};
}

} // namespace kelvra
