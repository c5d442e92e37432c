#include "app/recording_recovery.h"

#include "app/recording_folder_lock.h"
#include "app/recording_marker.h"
#include "audio/wav_header_repair.h"
#include "base/logger.h"
#include "base/retention_sweep.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace kelvra {

QStringList UnfinishedRecording::paths() const
{
    QStringList paths{files.micWav(), files.systemWav()};
    if (markerPath) paths.append(*markerPath);
    return paths;
}

namespace RecordingRecovery {
namespace {

// "yyMMdd-HHmmss", with or without a "-2" suffix, in local time.
std::optional<QDateTime> startOfStamp(const QString& stamp)
{
    const QDateTime time = QLocale::c().toDateTime(stamp.left(13), QStringLiteral("yyMMdd-HHmmss"));
    if (!time.isValid()) return std::nullopt;
    return time.addYears(time.date().year() < 2000 ? 100 : 0);
}

// A path that is there but is no regular file of its own (a symbolic link, which may lead out of
// the storage folder; a FIFO, which would block whoever reads it): nothing recovery may touch.
bool isForeign(const QString& path)
{
    const QFileInfo info(path);
    return info.isSymLink() || (info.exists() && !info.isFile());
}

bool hasForeignAudio(const UnfinishedRecording& recording)
{
    for (const QString& path : {recording.files.micWav(), recording.files.systemWav()}) {
        if (isForeign(path)) {
            KelvraLogger::log(QStringLiteral("recording"), QStringLiteral("Recording left alone: its audio is not a regular file path=") + QFileInfo(path).fileName());
            return true;
        }
    }
    return false;
}

bool unfinished(const QString& path)
{
    const Result<bool> header = WAVHeaderRepair::hasUnfinishedHeader(path);
    return header && *header;
}

} // namespace

QVector<UnfinishedRecording> find(const StorageFolder& storage)
{
    const QDir recordings(storage.recordings());
    QVector<UnfinishedRecording> found;
    QSet<QString> named; // WAV files a marker speaks for, in use or not

    for (const QString& name : recordings.entryList({RecordingFiles::markerPattern()}, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
        const QString path = recordings.filePath(name);
        const std::optional<QString> stamp = RecordingFiles::stampOfMarker(name);
        if (!stamp) continue;
        UnfinishedRecording recording{RecordingFiles{storage, QString(), *stamp, QDateTime()}, QString(), path, std::nullopt};
        named.insert(recording.files.micWav());
        named.insert(recording.files.systemWav());
        Result<RecordingMarker> held = RecordingMarker::claim(path);
        if (!held) continue; // its recording is running, or its note is being made, elsewhere
        const Result<RecordingMarkerInfo> info = RecordingMarker::read(path);
        if (!info || info->micFile != RecordingFiles::micWavName(*stamp) || info->systemFile != RecordingFiles::systemWavName(*stamp)) {
            continue; // not ours to judge: left alone
        }
        recording.files.baseName = info->baseName;
        recording.files.startTime = info->startTime;
        recording.title = info->title;
        recording.failure = info->failure;
        if (hasForeignAudio(recording)) continue;
        const bool noteMade = QFileInfo::exists(recording.files.note());
        const bool audioGone = !QFileInfo::exists(recording.files.micWav()) && !QFileInfo::exists(recording.files.systemWav());
        if (noteMade || audioGone) {
            held->remove(); // stale: the note was made, or the recording was removed by hand
            continue;
        }
        found.append(recording);
    }

    // Unfinished files without a marker are only taken while no recording runs in the folder: a
    // running one has zero headers too.
    const Result<RecordingFolderLock> idle = RecordingFolderLock::acquire(storage.recordings());
    if (idle) {
        for (const QString& name : recordings.entryList({RecordingFiles::micWavPattern()}, QDir::Files | QDir::NoSymLinks, QDir::Name)) {
            const std::optional<QString> stamp = RecordingFiles::stampOfMicWav(name);
            if (!stamp) continue;
            UnfinishedRecording recording{RecordingFiles{storage, QString(), *stamp, QDateTime()}, QString::fromLatin1(untitled), std::nullopt, std::nullopt};
            if (named.contains(recording.files.micWav()) || !QFileInfo::exists(recording.files.systemWav()) || hasForeignAudio(recording)) continue;
            if (!unfinished(recording.files.micWav()) && !unfinished(recording.files.systemWav())) continue;
            recording.files.startTime = startOfStamp(*stamp).value_or(
                RetentionSweep::creationTime(recording.files.micWav()).value_or(QDateTime::currentDateTime()).toLocalTime());
            found.append(recording);
        }
    }
    std::stable_sort(found.begin(), found.end(), [](const UnfinishedRecording& a, const UnfinishedRecording& b) {
        return a.files.startTime < b.files.startTime;
    });
    return found;
}

qsizetype interruptedCount(const QVector<UnfinishedRecording>& recordings)
{
    return std::count_if(recordings.cbegin(), recordings.cend(), [](const UnfinishedRecording& recording) { return !recording.failure; });
}

QString notice(qsizetype count)
{
    if (count <= 0) return {};
    if (count == 1) return QStringLiteral("A recording was interrupted before its notes were made.");
    return QStringLiteral("%1 recordings were interrupted before their notes were made.").arg(count);
}

QString untranscribedNotice(qsizetype count)
{
    if (count <= 0) return {};
    if (count == 1) return QStringLiteral("A recording is waiting for its note: it could not be transcribed.");
    return QStringLiteral("%1 recordings are waiting for their notes: they could not be transcribed.").arg(count);
}

} // namespace RecordingRecovery
} // namespace kelvra
