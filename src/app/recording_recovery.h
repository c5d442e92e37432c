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

    // The files that belong to it (the WAV files, and the marker when there is one).
    QStringList paths() const;

    friend bool operator==(const UnfinishedRecording&, const UnfinishedRecording&) = default;
};

namespace RecordingRecovery {

// The title of a recording found only by its unfinished WAV files.
inline constexpr const char* untitled = "Recovered Recording";

// The unfinished recordings in the storage folder's recordings, oldest first:
// - each marker that nobody holds (see RecordingMarker) and whose recording has neither its note
//   nor lost both its WAV files (such a marker is stale and removed);
// - each pair of WAV files whose header was never written (the zero placeholder) and that no
//   marker names, when no other recording is running in the folder. The start time comes from
//   the files' time stamp.
// Reads only; repairing and processing are the caller's.
QVector<UnfinishedRecording> find(const StorageFolder& storage);

// The one-line notice for `count` unfinished recordings (empty for none).
QString notice(qsizetype count);

} // namespace RecordingRecovery
} // namespace kelvra
