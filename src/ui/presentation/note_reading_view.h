#pragma once

#include "ui/presentation/lumra_theme.h"
#include "ui/presentation/markdown_block.h"

#include <QString>

namespace kelvra::NoteReadingView {

// The whole note as one rich text, so that a selection can run across lines: headings in the serif
// type (34, 27 and 18 points), bullets after a faint em dash, tasks after a checked or empty box,
// paragraphs in the body type and a small gap for each empty line.
QString html(const QVector<MarkdownBlock>& blocks, const LumraPalette& palette, qreal bodyPointSize);

} // namespace kelvra::NoteReadingView
