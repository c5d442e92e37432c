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
// notesDirectory.
QString generatedNoteFileBaseName(const std::optional<QString>& generated, const QString& fallback, const QString& notesDirectory);

} // namespace kelvra::ArtifactNaming
