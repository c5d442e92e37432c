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

// Writes exportNote(note) as UTF-8 to `path`, replacing any file of that name atomically, and returns
// the path. The folder is made again when it went missing, so the note is not lost. A failed write
// leaves an earlier file untouched and returns the error.
Result<QString> save(const MeetingNote& note, const QString& path);

} // namespace kelvra::MarkdownExporter
