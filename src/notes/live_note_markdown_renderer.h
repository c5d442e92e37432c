#pragma once

#include "notes/live_note_state.h"

#include <QString>

namespace kelvra::LiveNoteMarkdownRenderer {

// The Markdown form of a live note: "# title", then each section with content as "## heading",
// its paragraphs and its bullets (two blanks of indent per level), links as " [label](url)".
// Ends with exactly one line feed.
QString render(const LiveNoteState& state);

} // namespace kelvra::LiveNoteMarkdownRenderer
