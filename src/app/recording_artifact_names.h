#pragma once

#include "base/result.h"

#include <QDateTime>
#include <QString>
#include <QTimeZone>

namespace kelvra {

// The names of one recording's files, chosen once at its start and used by every writer of that
// recording: the base name of its notes and raw transcript ("yyMMdd-HHmm") and the time stamp of
// its WAV files ("yyMMdd-HHmmss"), each followed by "-2", "-3", … when an earlier recording of the
// same minute (or second) already uses it.
struct RecordingArtifactNames {
    QString baseName;
    QString recordingStamp;
};

// Picks the names for a recording that starts at `startTime` and claims the base name by creating
// its raw transcript, empty, in `recordingsFolder`: a recording that starts later in the same
// minute, while this one records or is still being processed, sees the name taken. Call it while
// holding the storage folder's recording lock, so two starts cannot pick the same name.
Result<RecordingArtifactNames> claimRecordingArtifactNames(const QDateTime& startTime, const QTimeZone& zone, const QString& notesFolder,
                                                           const QString& recordingsFolder);

} // namespace kelvra
