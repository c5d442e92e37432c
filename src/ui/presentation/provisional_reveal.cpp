/*
 * Decides how a transcript row moves from the text it has typed to a new target. of() splits a
 * turn into confirmed and provisional text, alreadyVisible() finds how much of the provisional
 * part is on screen, and plan() turns the rest into timed steps. Nothing is stored here: the
 * caller passes in the typed state and applies the steps.
 */
#include "ui/presentation/provisional_reveal.h"

#include "base/graphemes.h"

#include <QTextBoundaryFinder>

namespace kelvra {

TranscriptRenderTarget TranscriptRenderTarget::of(const TranscriptTurn& turn, bool animates)
{
    QString confirmed = Graphemes::prefix(turn.text, turn.confirmedTextCharacterCount);
    // The confirmed count is in characters, while mid() counts UTF-16 units, so the split uses the
    // size of the prefix itself.
    QString provisional = turn.text.mid(confirmed.size());
    return {std::move(confirmed), std::move(provisional), animates};
}

namespace ProvisionalReveal {
namespace {

QStringList graphemeClusters(const QString& text)
{
    QStringList clusters;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) {
            clusters.append(text.mid(start, end - start));
        }
        start = end;
    }
    return clusters;
}

bool isPunctuation(const QString& character)
{
    return !character.isEmpty() && character.front().isPunct();
}

} // namespace

// Compares whole texts, so words that move from provisional to confirmed are not typed again. With
// "we ship on friday" typed and "we ship " now confirmed, the result is "on friday". If the
// confirmed text has run past what was shown, as "then" after "the", the result is an empty
// string, and typing starts at the first provisional character.
std::optional<QString> alreadyVisible(const TranscriptRenderTarget& target, const TypedText& typed)
{
    const QString shown = typed.previousConfirmed + typed.visibleProvisional;
    const QString full = target.confirmed + target.provisional;
    if (!full.startsWith(shown)) {
        return std::nullopt;
    }
    QString part;
    if (shown.startsWith(target.confirmed)) {
        part = shown.mid(target.confirmed.size());
    } else if (!target.confirmed.startsWith(shown)) {
        return std::nullopt;
    }
    if (!target.provisional.startsWith(part)) {
        return std::nullopt;
    }
    return part;
}

QString displayedProvisional(const TranscriptRenderTarget& target, const TypedText& typed)
{
    if (!target.animates) {
        return target.provisional;
    }
    return alreadyVisible(target, typed).value_or(target.provisional);
}

int typingDelayMilliseconds(qsizetype remaining)
{
    if (remaining < 13) return 20;
    if (remaining < 31) return 10;
    return 5;
}

RevealPlan plan(const TranscriptRenderTarget& target, const TypedText& typed)
{
    const std::optional<QString> visible = target.animates ? alreadyVisible(target, typed) : std::nullopt;
    if (!visible) {
        return {{target.confirmed, target.provisional}, {}};
    }
    RevealPlan result{{target.confirmed, *visible}, {}};
    const QStringList rest = graphemeClusters(target.provisional.mid(visible->size()));
    qsizetype length = Graphemes::count(*visible);
    for (qsizetype i = 0; i < rest.size(); ++i) {
        // The count includes the characters already visible, so the rhythm of every fourth carries
        // on across plans. For "ok, then go" from nothing, progress is reported at the comma
        // (3rd), the space after it (4th) and the "n" (8th).
        ++length;
        result.steps.append({typingDelayMilliseconds(rest.size() - i), rest.at(i), length % 4 == 0 || isPunctuation(rest.at(i))});
    }
    return result;
}

} // namespace ProvisionalReveal
} // namespace kelvra
