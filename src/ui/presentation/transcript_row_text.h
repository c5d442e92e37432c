#pragma once

#include "ui/presentation/lumra_theme.h"

#include <QString>

namespace kelvra::TranscriptRowText {

// One transcript row as rich text: the time and the upper-cased speaker in small monospaced type,
// the confirmed text in the ink colour, the displayed provisional text in italics in the secondary
// colour, and, while the turn is provisional, a typing cursor "▌" in vermilion.
QString html(const QString& time, const QString& speaker, const QString& confirmed, const QString& provisional, bool showsCursor,
             const LumraPalette& palette, const QString& monospacedFamily);

} // namespace kelvra::TranscriptRowText
