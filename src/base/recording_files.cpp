/*
 * Puts together and takes apart the file names of a recording. Building and parsing use the same
 * ending constants, so a parser gives back the stamp or base name that the matching name was made
 * from. The path methods add the folder to the static name functions, which work on bare names.
 */
#include "base/recording_files.h"

namespace kelvra {
namespace {

const QString micEnding = QStringLiteral("-mic.wav");
const QString systemEnding = QStringLiteral("-system.wav");
const QString markerEnding = QStringLiteral("-recording.json");
const QString rawTranscriptEnding = QStringLiteral("-raw.txt");
const QString rawNoteEnding = QStringLiteral("-raw.md");
const QString liveNoteEnding = QStringLiteral("-live.md");
// Also the tail of the raw and live note endings, so ".md" alone does not show that a file is a
// finished note.
const QString noteEnding = QStringLiteral(".md");

QString in(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

std::optional<QString> without(const QString& fileName, const QString& ending)
{
    // A name that is nothing but the ending is refused, so a stamp or base name is never empty.
    // "260303-140509-mic.wav" has 21 characters and loses 8, leaving "260303-140509".
    if (fileName.size() <= ending.size() || !fileName.endsWith(ending)) return std::nullopt;
    return fileName.chopped(ending.size());
}

} // namespace

// The two WAV files and the marker share recordingStamp, so a stamp parsed from a marker leads to
// both WAV files.
QString RecordingFiles::micWav() const { return in(storage.recordings(), micWavName(recordingStamp)); }
QString RecordingFiles::systemWav() const { return in(storage.recordings(), systemWavName(recordingStamp)); }
QString RecordingFiles::marker() const { return in(storage.recordings(), markerName(recordingStamp)); }
QString RecordingFiles::rawTranscript() const { return in(storage.recordings(), rawTranscriptName(baseName)); }
QString RecordingFiles::rawNote() const { return in(storage.notes(), rawNoteName(baseName)); }
QString RecordingFiles::liveNote() const { return in(storage.notes(), liveNoteName(baseName)); }
QString RecordingFiles::note() const { return in(storage.notes(), noteName(baseName)); }

QString RecordingFiles::micWavName(const QString& recordingStamp) { return recordingStamp + micEnding; }
QString RecordingFiles::systemWavName(const QString& recordingStamp) { return recordingStamp + systemEnding; }
QString RecordingFiles::markerName(const QString& recordingStamp) { return recordingStamp + markerEnding; }
QString RecordingFiles::rawTranscriptName(const QString& baseName) { return baseName + rawTranscriptEnding; }
QString RecordingFiles::rawNoteName(const QString& baseName) { return baseName + rawNoteEnding; }
QString RecordingFiles::liveNoteName(const QString& baseName) { return baseName + liveNoteEnding; }
QString RecordingFiles::noteName(const QString& baseName) { return baseName + noteEnding; }

// The star also matches nothing, so "-recording.json" fits the pattern although stampOfMarker()
// refuses it.
QString RecordingFiles::markerPattern() { return QLatin1Char('*') + markerEnding; }
QString RecordingFiles::micWavPattern() { return QLatin1Char('*') + micEnding; }

// Expects a bare file name: given a path, the result would still hold the folder.
std::optional<QString> RecordingFiles::stampOfMarker(const QString& fileName) { return without(fileName, markerEnding); }
std::optional<QString> RecordingFiles::stampOfMicWav(const QString& fileName) { return without(fileName, micEnding); }
std::optional<QString> RecordingFiles::baseNameOfRawTranscript(const QString& fileName) { return without(fileName, rawTranscriptEnding); }
std::optional<QString> RecordingFiles::baseNameOfRawNote(const QString& fileName) { return without(fileName, rawNoteEnding); }

// Looks at the ending only, so a finished note whose title ends in "-raw" or "-live" would count
// as a working file.
bool RecordingFiles::isWorkingNote(const QString& fileName)
{
    return fileName.endsWith(rawNoteEnding) || fileName.endsWith(liveNoteEnding);
}

} // namespace kelvra
