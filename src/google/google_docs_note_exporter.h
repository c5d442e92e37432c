#pragma once

#include "notes/live_note_state.h"

#include <QString>

// Reading a finished Markdown note back into a structured note, so that it can be written into a
// Google Doc. The export itself (create the document, render into it) is exportNote() of
// google/client/google_docs_note_export.h.
namespace kelvra::GoogleDocsNoteExporter {

// Reads both note layouts (the fixed-layout note whose first line is "## title — date", and
// "# title" with "## heading" sections) and the live note's Markdown. Sections are opened by "## "
// and "### " headings and keep their paragraphs and bullets; the "Transcript" section and what
// follows it, the "**Duration:" line and text before the first heading are left out. Links and
// bold marks stay literal text; indented bullets come back at the top level. Paragraph and bullet
// ids are new upper-case UUIDs.
LiveNoteState state(const QString& markdown, const QString& fallbackTitle);

// The new document's name: `noteTitle` (what state() read, cleaned as a generated title) when the
// file has a "# " title line and its name (without extension) is not `fallbackTitle`; otherwise
// `fallbackTitle`.
QString documentName(const QString& markdown, const QString& noteTitle, const QString& fileName, const QString& fallbackTitle);

} // namespace kelvra::GoogleDocsNoteExporter
