/*
 * Repairs recognised speech by comparing words in a normalised form while keeping the original
 * spelling for output. Both repairs start by splitting on whitespace and reducing each word to
 * letters, digits and marks. One then measures how far the end of one text overlaps the start of
 * the next; the other cuts repeated phrases out of a single text, using a word list and its
 * normalised twin that must stay aligned index by index.
 */
#include "transcription/streaming/transcript_text_repair.h"

#include <QChar>

#include <algorithm>

namespace kelvra {
namespace {

constexpr int maximumSeamOverlap = 32;
// The shortest repeat handled is a phrase of two words said twice, which takes four words.
constexpr int minimumWordsForRepeats = 4;
constexpr int longTextWords = 47;
constexpr int longestRepeatedPhrase = 24;

// Marks are accepted explicitly because Qt does not count them as letters or numbers; dropping
// them would make words that differ only in a combining sign compare equal.
bool isLetterDigitOrMark(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return QChar::isLetterOrNumber(codePoint);
    }
}

QStringList normalizedWords(const QStringList& words)
{
    QStringList normalized;
    normalized.reserve(words.size());
    for (const QString& word : words) {
        normalized.append(normalizedWord(word));
    }
    return normalized;
}

bool samePhrase(const QStringList& normalized, qsizetype first, qsizetype second, qsizetype length)
{
    for (qsizetype i = 0; i < length; ++i) {
        const QString& word = normalized[first + i];
        // An empty word stands for pure punctuation and never matches, so two runs of dashes are
        // not taken for a repeat.
        if (word.isEmpty() || word != normalized[second + i]) {
            return false;
        }
    }
    return true;
}

// Removes the first immediately repeated phrase found (longest phrases first, then leftmost).
bool removeOneRepeat(QStringList& words, QStringList& normalized)
{
    const qsizetype count = words.size();
    // Two copies must fit, so half the word count is the natural limit: 10 words allow phrases of
    // up to 5. From 48 words on the limit stays at 24, which bounds the search.
    const qsizetype longest = count > longTextWords ? longestRepeatedPhrase : count / 2;
    for (qsizetype length = longest; length >= 2; --length) {
        for (qsizetype start = 0; start + 2 * length <= count; ++start) {
            if (samePhrase(normalized, start, start + length, length)) {
                // The second copy goes, so the first keeps its spelling and punctuation. Both
                // lists lose the same range to stay aligned.
                words.remove(start + length, length);
                normalized.remove(start + length, length);
                return true;
            }
        }
    }
    return false;
}

} // namespace

QStringList whitespaceWords(QStringView text)
{
    QStringList words;
    qsizetype begin = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool space = text[i].isSpace();
        if (space && begin >= 0) {
            words.append(text.mid(begin, i - begin).toString());
            begin = -1;
        } else if (!space && begin < 0) {
            begin = i;
        }
    }
    if (begin >= 0) {
        words.append(text.mid(begin).toString());
    }
    return words;
}

QString normalizedWord(QStringView word)
{
    QString kept;
    kept.reserve(word.size());
    for (qsizetype i = 0; i < word.size(); ++i) {
        const QChar unit = word[i];
        // Characters outside the basic plane take two units and must be classified and kept as a
        // pair.
        if (unit.isHighSurrogate() && i + 1 < word.size() && word[i + 1].isLowSurrogate()) {
            if (isLetterDigitOrMark(QChar::surrogateToUcs4(unit, word[i + 1]))) {
                kept.append(unit);
                kept.append(word[i + 1]);
            }
            ++i;
        } else if (isLetterDigitOrMark(unit.unicode())) {
            kept.append(unit);
        }
    }
    return kept.toLower();
}

int wordOverlapCount(QStringView existing, QStringView incoming)
{
    const QStringList existingWords = whitespaceWords(existing);
    const QStringList incomingWords = whitespaceWords(incoming);
    const qsizetype longest = std::min<qsizetype>({maximumSeamOverlap, existingWords.size(), incomingWords.size()});
    if (longest == 0) {
        return 0;
    }
    const QStringList tail = normalizedWords(existingWords.mid(existingWords.size() - longest));
    const QStringList head = normalizedWords(incomingWords.mid(0, longest));
    // Longest first, so the first match is the answer: "we ship it" and "Ship it today" fail at k
    // = 3, then match at k = 2.
    for (qsizetype k = longest; k >= 1; --k) {
        bool matches = true;
        for (qsizetype i = 0; i < k && matches; ++i) {
            const QString& word = tail[tail.size() - k + i];
            matches = !word.isEmpty() && word == head[i];
        }
        if (matches) {
            return static_cast<int>(k);
        }
    }
    return 0;
}

QString collapseRepeatedPhrases(QStringView text)
{
    QStringList words = whitespaceWords(text);
    if (words.size() < minimumWordsForRepeats) {
        return text.trimmed().toString();
    }
    QStringList normalized = normalizedWords(words);
    // Each pass removes at least two words, so the loop ends. "a b a b a b" shrinks to four words,
    // then to "a b".
    while (words.size() >= minimumWordsForRepeats && removeOneRepeat(words, normalized)) {
    }
    return words.join(QLatin1Char(' '));
}

} // namespace kelvra
