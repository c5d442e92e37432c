#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The text comparisons behind echo detection: normalisation of words and characters, the longest
// common subsequence of two word lists, and how well one character string occurs anywhere inside
// another.
namespace kelvra::TextMatching {

// One user-perceived character as a number: its code point when it is a single one, otherwise a
// hash of its code points with the top bit set. Equal characters give equal keys.
using CharacterKey = std::uint64_t;

// One normalised word as a 64-bit hash of its text; equal words give equal keys.
using WordKey = std::uint64_t;

// Split at white space, lower-case, keep letters and numbers only, drop empty words:
// "Hello, World!  it's 5pm" gives hello, world, its, 5pm.
QStringList normalizedWords(const QString& text);

// The same words as keys, for fast comparison.
std::vector<WordKey> normalizedWordKeys(const QString& text);

// The lower-cased letters and numbers of the text, one key per character.
std::vector<CharacterKey> normalizedCharacters(const QString& text);

// Both forms from one pass over the text.
struct NormalizedText {
    std::vector<WordKey> words;
    std::vector<CharacterKey> characters;
};
NormalizedText normalized(const QString& text);

// Longest common subsequence length of two key lists, bit-parallel (64 elements of `a` per
// machine word); equal to longestCommonSubsequenceLength(a, b).
int longestCommonSubsequenceLengthOfKeys(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b);

// Classic longest common subsequence length over exact element equality; 0 when either is empty.
template <typename T>
int longestCommonSubsequenceLength(const std::vector<T>& a, const std::vector<T>& b)
{
    if (a.empty() || b.empty()) {
        return 0;
    }
    std::vector<int> previous(b.size() + 1, 0);
    std::vector<int> current(b.size() + 1, 0);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = 0;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            current[j] = a[i - 1] == b[j - 1] ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// 1 − (smallest edit distance between the needle and any substring of the haystack) / needle length;
// 0 when either is empty. Computed with a bit-parallel search, 64 needle characters per machine word.
double bestSubstringSimilarity(const std::vector<CharacterKey>& needle, const std::vector<CharacterKey>& haystack);

// The smallest edit distance between the needle and any substring of the haystack.
int bestSubstringDistance(const std::vector<CharacterKey>& needle, const std::vector<CharacterKey>& haystack);

} // namespace kelvra::TextMatching
