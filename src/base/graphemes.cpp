/*
 * Counts and cuts text by user-perceived characters, taking plain UTF-16 lengths when isSimple()
 * allows it and walking Qt's grapheme boundaries otherwise.
 */
#include "base/graphemes.h"

#include <QTextBoundaryFinder>

namespace kelvra::Graphemes {

// Control characters fail too, because CR LF is two units but one cluster.
bool isSimple(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Printable Latin-1 and Latin Extended letters stand alone; combining marks begin at U+0300.
        if (u < 0x20 || u >= 0x0300) {
            return false;
        }
    }
    return true;
}

qsizetype count(QStringView text)
{
    if (isSimple(text)) {
        return text.size();
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype clusters = 0;
    // "e" followed by U+0301 is two units but one step, so it counts once.
    while (finder.toNextBoundary() != -1) {
        ++clusters;
    }
    return clusters;
}

QString prefix(const QString& text, qsizetype n)
{
    if (n <= 0) {
        return {};
    }
    if (isSimple(text)) {
        return text.left(n);
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype clusters = 0;
    qsizetype position = 0;
    while (clusters < n) {
        const qsizetype next = finder.toNextBoundary();
        // The text has fewer than n clusters: position is already at its end, so all of it is
        // returned.
        if (next == -1) {
            break;
        }
        position = next;
        ++clusters;
    }
    return text.left(position);
}

} // namespace kelvra::Graphemes
