#pragma once

#include <QString>

namespace kelvra::InlineMarkdown {

// One line's inline Markdown (emphasis, strong, code spans, links, backslash escapes) as rich text
// for the reading view. Everything else is escaped and shown as written; a delimiter without its
// partner stays literal, so any text renders. Only http, https and mailto links become clickable: a
// note's text may come from a model, and a link to a local file or program is shown as plain text.
QString toHtml(const QString& text);

// The same text with the markup taken out, for accessibility and search.
QString toPlainText(const QString& text);

bool isOpenableLink(const QString& url);

} // namespace kelvra::InlineMarkdown
