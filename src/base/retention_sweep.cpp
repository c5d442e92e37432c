/*
 * Deletes old WAV files from one folder: run() works out a cutoff from the clamped number of days,
 * then compares it with the creation time of each candidate. A file whose time cannot be read is
 * kept.
 */
#include "base/retention_sweep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>

namespace kelvra::RetentionSweep {

std::optional<QDateTime> creationTime(const QString& path)
{
    const QByteArray nativePath = QFile::encodeName(path);
    struct statx info {};
    // Does not follow links, so a link is judged by its own age; QFile::remove() likewise deletes
    // the link and not its target.
    if (::statx(AT_FDCWD, nativePath.constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0) {
        return std::nullopt;
    }
    const auto toDate = [](const struct statx_timestamp& stamp) {
        return QDateTime::fromMSecsSinceEpoch(stamp.tv_sec * 1000 + stamp.tv_nsec / 1'000'000, Qt::UTC);
    };
    // The mask tells which times the file system really supplied.
    if (info.stx_mask & STATX_BTIME) {
        return toDate(info.stx_btime);
    }
    if (info.stx_mask & STATX_MTIME) {
        return toDate(info.stx_mtime);
    }
    return std::nullopt;
}

std::int64_t effectiveRetentionDays(std::int64_t configured)
{
    return std::clamp<std::int64_t>(configured, 1, 36'500);
}

int run(const QString& recordingsFolder, std::int64_t retentionDays, const QDateTime& now, const QSet<QString>& keep)
{
    // 7 days give 604,800 seconds; clamping first keeps the product far from overflow.
    const QDateTime cutoff = now.addSecs(-effectiveRetentionDays(retentionDays) * 86'400);
    QDir folder(recordingsFolder);
    if (!folder.exists()) {
        return 0;
    }
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    int deleted = 0;
    for (const QFileInfo& entry : entries) {
        // suffix() is what follows the last dot, so "notes.wav.bak" is skipped. Paths in `keep`
        // must be written as absoluteFilePath() gives them, since they are compared as text.
        if (entry.suffix() != QLatin1String("wav") || keep.contains(entry.absoluteFilePath())) {
            continue;
        }
        const auto created = creationTime(entry.absoluteFilePath());
        if (created && *created < cutoff && QFile::remove(entry.absoluteFilePath())) {
            ++deleted;
        }
    }
    return deleted;
}

} // namespace kelvra::RetentionSweep
