#pragma once

#include "base/recording_files.h"
#include "base/result.h"

#include <QDateTime>
#include <QTimeZone>

namespace kelvra {

// Names the files of a recording that starts at `startTime`, once, for every writer of that
// recording: the base name of its notes and raw transcript ("yyMMdd-HHmm") and the time stamp of
// its WAV files ("yyMMdd-HHmmss"), each followed by "-2", "-3", … when an earlier recording of the
// same minute (or second) already uses it. The base name is claimed by creating the raw transcript,
// empty: a recording that starts later in the same minute, while this one records or is still being
// processed, sees the name taken. Call it while holding the storage folder's recording lock, so two
// starts cannot pick the same names.
Result<RecordingFiles> claimRecordingFiles(const StorageFolder& storage, const QDateTime& startTime, const QTimeZone& zone);

} // namespace kelvra
