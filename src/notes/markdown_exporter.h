#pragma once

#include "base/result.h"
#include "notes/meeting_note.h"

#include <QString>

#include <optional>

namespace kelvra::MarkdownExporter {

// The note as Markdown lines joined by line feeds, without a final line feed:
//   "## <title> — <date as "MMMM d, yyyy" in the user's locale and time zone>"
//   "**Duration:** <n> min", "", then each non-empty optional section (heading, content, ""),
//   then "### Transcript" and the transcript.
// ("export" is a C++ keyword, hence the name.)
QString exportNote(const MeetingNote& note);

// Writes exportNote(note) as UTF-8 to Paths::notes()/<base><suffix>.md, replacing any file of that
// name atomically, and returns the file's path. base = `baseName`, else the note's local start time
// as "yyMMdd-HHmm". A failed write leaves an earlier file untouched and returns the error.
Result<QString> save(const MeetingNote& note, const QString& suffix, const std::optional<QString>& baseName = std::nullopt);

} // namespace kelvra::MarkdownExporter
