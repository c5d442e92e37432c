#pragma once

#include <QLocale>
#include <QString>

namespace kelvra::TextFolding {

// Text as a search compares it: lower-cased in the given locale, case-folded, compatibility
// decomposed and stripped of combining marks, so that "Résumé", "RESUME" and "résumé" are one.
QString folded(const QString& text, const QLocale& locale = QLocale());

// Whether `haystack` contains `needle` once both are folded in the locale. An empty needle matches.
bool contains(const QString& haystack, const QString& needle, const QLocale& locale = QLocale());

} // namespace kelvra::TextFolding
