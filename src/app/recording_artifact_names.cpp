/*
 * Searches for two free names independently: a stamp for the WAV files and a base name for the
 * notes and raw transcript, so their suffixes can differ. The stamp is only checked for existing
 * files, while the base name is also reserved by creating a file.
 */
#include "app/recording_artifact_names.h"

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

// Number 1 keeps the plain name, and number 2 gives "name-2"; there is no "name-1".
QString withSuffix(const QString& name, int number)
{
    return number == 1 ? name : name + QLatin1Char('-') + QString::number(number);
}

// One existing ending is enough to reject the name, so a leftover "-system.wav" alone blocks its
// stamp.
bool anyExists(const QDir& folder, const QString& name, std::initializer_list<const char*> endings)
{
    return std::any_of(endings.begin(), endings.end(), [&](const char* ending) {
        return QFileInfo::exists(folder.filePath(name + QLatin1String(ending)));
    });
}

} // namespace

Result<RecordingArtifactNames> claimRecordingArtifactNames(const QDateTime& startTime, const QTimeZone& zone, const QString& notesFolder,
                                                           const QString& recordingsFolder)
{
    const QDir notes(notesFolder);
    const QDir recordings(recordingsFolder);
    RecordingArtifactNames names;

    const QString stamp = ArtifactNaming::recordingTimestamp(startTime, zone);
    // An empty stamp means "not found yet": it ends the loop once filled, and still being empty
    // after the last number is reported below.
    for (int number = 1; number <= maximumSuffix && names.recordingStamp.isEmpty(); ++number) {
        const QString candidate = withSuffix(stamp, number);
        if (!anyExists(recordings, candidate, {"-mic.wav", "-system.wav"})) names.recordingStamp = candidate;
    }

    const QString base = ArtifactNaming::artifactBaseName(startTime, zone);
    for (int number = 1; number <= maximumSuffix && names.baseName.isEmpty(); ++number) {
        const QString candidate = withSuffix(base, number);
        if (anyExists(notes, candidate, {".md", "-raw.md", "-live.md"})) continue;
        QFile claim(recordings.filePath(candidate + QStringLiteral("-raw.txt")));
        // NewOnly makes the open fail if the file exists, so checking and claiming are a single
        // step. The file closes at the end of the iteration and stays on disk as the claim.
        if (claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            names.baseName = candidate;
        } else if (!claim.exists()) {
            // The open failed although no such file exists, for instance in a missing folder.
            // Another number would not help, so the search stops; an existing file just leads to
            // the next number.
            return FileSystemError(FileSystemError::Kind::createFile, claim.fileName(), claim.errorString());
        }
    }

    if (names.baseName.isEmpty() || names.recordingStamp.isEmpty()) {
        return FileSystemError(FileSystemError::Kind::createFile, recordings.filePath(base),
                               QStringLiteral("every name of this minute is taken"));
    }
    return names;
}

} // namespace kelvra
