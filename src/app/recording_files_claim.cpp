/*
 * Fills a RecordingFiles with the first free stamp and the first free base name, each found by its
 * own numbered search. File names are built by RecordingFiles itself, so the checks follow its
 * naming. The raw transcript created on the way is left in place to hold the base name.
 */
#include "app/recording_files_claim.h"

#include "base/artifact_naming.h"
#include "base/file_system_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kelvra {
namespace {

// Far more recordings than one minute can hold; a bound so a strange folder cannot loop forever.
constexpr int maximumSuffix = 1000;

// With number 3, "name" becomes "name-3"; number 1 returns it unchanged, so the first recording
// has no suffix.
QString withSuffix(const QString& name, int number)
{
    return number == 1 ? name : name + QLatin1Char('-') + QString::number(number);
}

bool anyExists(const QDir& folder, std::initializer_list<QString> names)
{
    return std::any_of(names.begin(), names.end(), [&](const QString& name) { return QFileInfo::exists(folder.filePath(name)); });
}

} // namespace

Result<RecordingFiles> claimRecordingFiles(const StorageFolder& storage, const QDateTime& startTime, const QTimeZone& zone)
{
    const QDir notes(storage.notes());
    const QDir recordings(storage.recordings());
    // Both names start empty, which the loops read as "still searching" and the final check as
    // "none found".
    RecordingFiles files{storage, QString(), QString(), startTime};

    const QString stamp = ArtifactNaming::recordingTimestamp(startTime, zone);
    for (int number = 1; number <= maximumSuffix && files.recordingStamp.isEmpty(); ++number) {
        const QString candidate = withSuffix(stamp, number);
        if (!anyExists(recordings, {RecordingFiles::micWavName(candidate), RecordingFiles::systemWavName(candidate)})) {
            files.recordingStamp = candidate;
        }
    }

    const QString base = ArtifactNaming::artifactBaseName(startTime, zone);
    for (int number = 1; number <= maximumSuffix && files.baseName.isEmpty(); ++number) {
        const QString candidate = withSuffix(base, number);
        // Notes are checked apart from the transcript because they lie in another folder: a note
        // whose raw transcript is gone still blocks its base name, so a new recording does not
        // reuse it.
        if (anyExists(notes, {RecordingFiles::noteName(candidate), RecordingFiles::rawNoteName(candidate), RecordingFiles::liveNoteName(candidate)})) {
            continue;
        }
        QFile claim(recordings.filePath(RecordingFiles::rawTranscriptName(candidate)));
        // Creation fails when the transcript already exists, even if it is empty, so a name held
        // by a recording without any text yet is passed over.
        if (claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            files.baseName = candidate;
        } else if (!claim.exists()) {
            // A failure without an existing file concerns the folder rather than the name, so it
            // is returned at once with the system's message instead of being repeated for up to
            // 1000 candidates.
            return FileSystemError(FileSystemError::Kind::createFile, claim.fileName(), claim.errorString());
        }
    }

    // Either search running out fails the whole call, so a returned value has both names set.
    if (files.baseName.isEmpty() || files.recordingStamp.isEmpty()) {
        return FileSystemError(FileSystemError::Kind::createFile, recordings.filePath(base),
                               QStringLiteral("every name of this minute is taken"));
    }
    return files;
}

} // namespace kelvra
