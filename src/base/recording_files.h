#pragma once

#include "base/storage_folder.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace kelvra {

// Every file of one recording, named once when its names are claimed and passed as one value to
// whatever writes or reads them: the recorder, the spooler, live notes, the post-call job, the
// exporters and recovery. Nothing else puts a recording's file names together.
//
// In the recordings folder, by the WAV time stamp ("yyMMdd-HHmmss", "-2", … when taken): the two
// WAV files and the marker of a recording not yet finished; by the base name ("yyMMdd-HHmm", "-2",
// … when taken): the raw transcript. In the notes folder, by the base name: the raw note, the live
// note and the note itself (a recap may be saved under a name of its own title instead).
struct RecordingFiles {
    StorageFolder storage{QString()};
    QString baseName;
    QString recordingStamp;
    QDateTime startTime;

    QString micWav() const;
    QString systemWav() const;
    QString marker() const;
    QString rawTranscript() const;
    QString rawNote() const;
    QString liveNote() const;
    QString note() const;

    // The file names of each kind, for choosing names that are free.
    static QString micWavName(const QString& recordingStamp);
    static QString systemWavName(const QString& recordingStamp);
    static QString markerName(const QString& recordingStamp);
    static QString rawTranscriptName(const QString& baseName);
    static QString rawNoteName(const QString& baseName);
    static QString liveNoteName(const QString& baseName);
    static QString noteName(const QString& baseName);

    // Patterns (for QDir::entryList) of the markers and of the microphone files in the recordings folder.
    static QString markerPattern();
    static QString micWavPattern();
    // The time stamp a marker's or a microphone file's name carries; absent for other names.
    static std::optional<QString> stampOfMarker(const QString& fileName);
    static std::optional<QString> stampOfMicWav(const QString& fileName);
    // The base name a raw transcript's or a raw note's file name carries; absent for other names.
    static std::optional<QString> baseNameOfRawTranscript(const QString& fileName);
    static std::optional<QString> baseNameOfRawNote(const QString& fileName);
    // A file of the notes folder that a recording works in (its raw or live note), not a note.
    static bool isWorkingNote(const QString& fileName);

    friend bool operator==(const RecordingFiles&, const RecordingFiles&) = default;
};

} // namespace kelvra
