#pragma once

#include <QString>
#include <QStringView>

namespace kelvra::Graphemes {

// Number of user-perceived characters (extended grapheme clusters).
qsizetype count(QStringView text);

// The first `n` user-perceived characters.
QString prefix(const QString& text, qsizetype n);

// True when every UTF-16 unit is one whole character on its own (no combining marks, surrogates,
// CR LF pairs or joiners), so that units and characters coincide.
bool isSimple(QStringView text);

} // namespace kelvra::Graphemes
