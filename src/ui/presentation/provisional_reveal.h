#pragma once

#include "transcript/transcript_turn.h"

#include <QString>
#include <QVector>

#include <optional>

namespace kelvra {

// What one transcript row shows: the confirmed and provisional parts of its turn's text, and whether
// the row owns the typing animation. A change of any of the three restarts the row's typing.
struct TranscriptRenderTarget {
    QString confirmed;
    QString provisional;
    bool animates = false;
    friend bool operator==(const TranscriptRenderTarget&, const TranscriptRenderTarget&) = default;

    // The turn's text split after its confirmed characters (all of it when the count is larger).
    static TranscriptRenderTarget of(const TranscriptTurn& turn, bool animates);
};

// What a row has typed so far.
struct TypedText {
    QString previousConfirmed; // the confirmed text at the last render
    QString visibleProvisional; // the part of the provisional text already typed
    friend bool operator==(const TypedText&, const TypedText&) = default;
};

namespace ProvisionalReveal {

// The part of the provisional text already on screen that typing may continue from, or absent when
// the typed text cannot continue (the text was revised) and the whole provisional text shows at once.
std::optional<QString> alreadyVisible(const TranscriptRenderTarget& target, const TypedText& typed);

// The provisional text the row displays now.
QString displayedProvisional(const TranscriptRenderTarget& target, const TypedText& typed);

// One typed character: the wait before it, the character (a whole grapheme cluster), and whether
// the view should follow the text once it is shown (every fourth character and at punctuation).
struct TypingStep {
    int delayMilliseconds = 0;
    QString character;
    bool reportsProgress = false;
    friend bool operator==(const TypingStep&, const TypingStep&) = default;
};

// How a render goes from `typed` to `target`: where typing starts and the characters still to type.
// With no steps the row shows its target at once (and reports progress once).
struct RevealPlan {
    TypedText start;
    QVector<TypingStep> steps;
};

RevealPlan plan(const TranscriptRenderTarget& target, const TypedText& typed);

// The wait before typing a character, given how many remain to be typed (this one included): far
// behind it types fast, near the end it slows down.
int typingDelayMilliseconds(qsizetype remaining);

} // namespace ProvisionalReveal
} // namespace kelvra
