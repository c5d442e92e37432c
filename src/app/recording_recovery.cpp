#include "app/recording_recovery.h"

#include "app/recording_folder_lock.h"
#include "app/recording_marker.h"
#include "audio/wav_header_repair.h"
#include "base/retention_sweep.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace kelvra {

QStringList UnfinishedRecording::files() const
{
    QStringList paths{micPath, systemPath};
    if (markerPath) paths.append(*markerPath);
    return paths;
}

namespace RecordingRecovery {
namespace {

const QString micEnding = QStringLiteral("-mic.wav");
const QString systemEnding = QStringLiteral("-system.wav");

// "yyMMdd-HHmmss", with or without a "-2" suffix, in local time.
std::optional<QDateTime> startOfStamp(const QString& stamp)
{
    const QDateTime time = QLocale::c().toDateTime(stamp.left(13), QStringLiteral("yyMMdd-HHmmss"));
    if (!time.isValid()) return std::nullopt;
    return time.addYears(time.date().year() < 2000 ? 100 : 0);
}

bool unfinished(const QString& path)
{
    const Result<bool> header = WAVHeaderRepair::hasUnfinishedHeader(path);
    return header && *header;
}

} // namespace

QVector<UnfinishedRecording> find(const QString& recordingsFolder, const QString& notesFolder)
{
    const QDir recordings(recordingsFolder);
    const QDir notes(notesFolder);
    QVector<UnfinishedRecording> found;
    QSet<QString> named; // WAV files a marker speaks for, in use or not

    const QString markerPattern = QStringLiteral("*") + QLatin1String(RecordingMarker::fileSuffix);
    for (const QString& name : recordings.entryList({markerPattern}, QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString path = recordings.filePath(name);
        const QString stamp = name.chopped(static_cast<qsizetype>(std::strlen(RecordingMarker::fileSuffix)));
        named.insert(recordings.filePath(stamp + micEnding));
        named.insert(recordings.filePath(stamp + systemEnding));
        Result<RecordingMarker> held = RecordingMarker::claim(path);
        if (!held) continue; // its recording is running, or its note is being made, elsewhere
        const Result<RecordingMarkerInfo> info = RecordingMarker::read(path);
        if (!info) continue; // not ours to judge: left alone
        UnfinishedRecording recording;
        recording.micPath = recordings.filePath(info->micFile);
        recording.systemPath = recordings.filePath(info->systemFile);
        recording.title = info->title;
        recording.startTime = info->startTime;
        recording.baseName = info->baseName;
        recording.markerPath = path;
        named.insert(recording.micPath);
        named.insert(recording.systemPath);
        const bool noteMade = QFileInfo::exists(notes.filePath(info->baseName + QStringLiteral(".md")));
        const bool audioGone = !QFileInfo::exists(recording.micPath) && !QFileInfo::exists(recording.systemPath);
        if (noteMade || audioGone) {
            held->remove(); // stale: the note was made, or the recording was removed by hand
            continue;
        }
        found.append(recording);
    }

    // Unfinished files without a marker are only taken while no recording runs in the folder: a
    // running one has zero headers too.
    const Result<RecordingFolderLock> idle = RecordingFolderLock::acquire(recordingsFolder);
    if (idle) {
        for (const QString& name : recordings.entryList({QStringLiteral("*") + micEnding}, QDir::Files, QDir::Name)) {
            const QString stamp = name.chopped(micEnding.size());
            UnfinishedRecording recording;
            recording.micPath = recordings.filePath(name);
            recording.systemPath = recordings.filePath(stamp + systemEnding);
            if (named.contains(recording.micPath) || !QFileInfo::exists(recording.systemPath)) continue;
            if (!unfinished(recording.micPath) && !unfinished(recording.systemPath)) continue;
            recording.title = QString::fromLatin1(untitled);
            recording.startTime = startOfStamp(stamp).value_or(
                RetentionSweep::creationTime(recording.micPath).value_or(QDateTime::currentDateTime()).toLocalTime());
            found.append(recording);
        }
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const UnfinishedRecording& a, const UnfinishedRecording& b) { return a.startTime < b.startTime; });
    return found;
}

QString notice(qsizetype count)
{
    if (count <= 0) return {};
    if (count == 1) return QStringLiteral("A recording was interrupted before its notes were made.");
    return QStringLiteral("%1 recordings were interrupted before their notes were made.").arg(count);
}

} // namespace RecordingRecovery
} // namespace kelvra
