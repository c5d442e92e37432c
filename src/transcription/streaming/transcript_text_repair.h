#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace kelvra {

// Repairs for the typical faults of a speech engine on short windows: a phrase said once but
// transcribed twice in a row, and words repeated across the seam of two overlapping passes.

// The text split on whitespace (any Unicode space or line break), empty pieces dropped.
QStringList whitespaceWords(QStringView text);

// A word as compared for repeats: lower case, only letters and digits (and the marks that belong
// to them), so "Ship," and "ship" match. Punctuation alone normalises to an empty word.
QString normalizedWord(QStringView word);

// The largest k ≤ 32 such that the last k words of `existing` equal the first k words of
// `incoming` after normalisation, or 0.
int wordOverlapCount(QStringView existing, QStringView incoming);

// Removes phrases of two or more words that are immediately repeated ("the cat sat the cat sat" →
// "the cat sat"), over and over until none is left; the words come back joined by one blank. A
// text of fewer than four words is only trimmed.
QString collapseRepeatedPhrases(QStringView text);

} // namespace kelvra
