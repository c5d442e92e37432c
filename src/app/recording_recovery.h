#pragma once

#include "base/recording_files.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace kelvra {

// A recording that ended without its note: the program was killed or the power failed while it
// recorded or made the note.
struct UnfinishedRecording {
    // Its files; the base name is empty when nothing says it (one is claimed when its note is made).
    RecordingFiles files;
    QString title;
    // Its marker, when it had one.
    std::optional<QString> markerPath;
    // Why its post-call job failed, when it did; absent for a recording that was interrupted.
    std::optional<QString> failure;

    // The files that belong to it (the WAV files, and the marker when there is one).
    QStringList paths() const;

    friend bool operator==(const UnfinishedRecording&, const UnfinishedRecording&) = default;
};

namespace RecordingRecovery {

// The title of a recording found only by its unfinished WAV files.
inline constexpr const char* untitled = "Recovered Recording";

// The unfinished recordings in the storage folder's recordings, oldest first:
// - each marker that nobody holds (see RecordingMarker) and whose recording has neither its note
//   nor lost both its WAV files (such a marker is stale and removed): interrupted recordings, and
//   those whose post-call job failed (the marker then says why);
// - each pair of WAV files whose header was never written (the zero placeholder) and that no
//   marker names, when no other recording is running in the folder. The start time comes from
//   the files' time stamp.
// Reads only; repairing and processing are the caller's.
QVector<UnfinishedRecording> find(const StorageFolder& storage);

// How many of them were interrupted (the rest wait because their notes could not be made).
qsizetype interruptedCount(const QVector<UnfinishedRecording>& recordings);

// The one-line notice for `count` interrupted recordings (empty for none).
QString notice(qsizetype count);
// The one-line notice for `count` recordings whose notes could not be made (empty for none).
QString untranscribedNotice(qsizetype count);

} // namespace RecordingRecovery
} // namespace kelvra
