#pragma once

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace kelvra::ArtifactNaming {

// "yyMMdd-HHmmss" in the given zone; names a recording's WAV files.
QString recordingTimestamp(const QDateTime& startTime, const QTimeZone& timeZone);

// "yyMMdd-HHmm" in the given zone; the base name of a recording's other files.
QString artifactBaseName(const QDateTime& startTime, const QTimeZone& timeZone);

// A model-generated title cleaned for display: white space collapsed, quotes and number signs
// trimmed, at most 80 characters; the fallback when nothing is left.
QString generatedNoteTitle(const std::optional<QString>& generated, const QString& fallback);

// A file base name (without ".md") for a generated title that does not collide with a note in
// notesDirectory: the title without the characters file names cannot hold, cut to fit the file
// system's name limit; the fallback when nothing is left. A name that is taken, or that would read
// as a recording's working file ("…-raw", "…-live"), gets the fallback added, then a counter.
QString generatedNoteFileBaseName(const std::optional<QString>& generated, const QString& fallback, const QString& notesDirectory);

// The longest file name (in bytes) that Linux file systems hold.
inline constexpr qsizetype kFileNameMaxBytes = 255;

// `name` cut at a character boundary so that it and `reservedBytes` more fit kFileNameMaxBytes.
QString fittedFileName(const QString& name, qsizetype reservedBytes);

} // namespace kelvra::ArtifactNaming
