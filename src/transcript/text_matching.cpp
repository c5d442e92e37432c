/*
 * Turns text into numeric keys and compares sequences of such keys. One scanner walks the text and
 * pushes kept characters and word breaks into a small sink, so word strings, word hashes and
 * character keys follow the same normalisation and differ just in what the sink stores. The
 * comparisons see the key vectors alone: each builds a table of positions for its first argument,
 * then runs through the second, updating 64 positions per machine word. Nothing is kept between
 * calls.
 */
#include "transcript/text_matching.h"

#include "base/code_points.h"
#include "base/graphemes.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <bit>

namespace kelvra::TextMatching {
namespace {

constexpr std::uint64_t fnvOffset = 1469598103934665603ULL;
constexpr std::uint64_t fnvPrime = 1099511628211ULL;

// Multiplying after each XOR makes the result depend on order, so "ab" and "ba" hash differently.
// Overflow wraps modulo 2^64, as unsigned arithmetic defines.
std::uint64_t mix(std::uint64_t hash, std::uint64_t value) { return (hash ^ value) * fnvPrime; }

// A lone code point is its own key, which keeps ASCII keys below 128, the range PositionMasks
// looks up directly. An empty cluster gives 0.
CharacterKey keyOf(QStringView cluster)
{
    CodePointReader it(cluster);
    const char32_t first = it.hasNext() ? it.next() : 0;
    if (!it.hasNext()) {
        return first;
    }
    // The top bit keeps multi-code-point characters apart from single code points.
    std::uint64_t hash = mix(fnvOffset, first);
    while (it.hasNext()) {
        hash = mix(hash, it.next());
    }
    return hash | (1ULL << 63);
}

// Text whose every unit is one character that lower-cases to one unit, so the work can be done
// unit by unit. U+0130 (capital I with dot) lower-cases to two code points.
bool unitsAreCharacters(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Combining marks start at U+0300 and surrogates lie above it, so text with either takes
        // the grapheme path. So does text with a control character that is not white space.
        if (u < 0x20 ? !c.isSpace() : (u >= 0x0300 || u == 0x0130)) {
            return false;
        }
    }
    return true;
}

// Feeds the normalised text to `sink` as a stream: each kept character (its key and its UTF-16
// units) through sink.character(key, units) and each word break through sink.wordBreak().
template <typename Sink>
void scan(const QString& text, Sink& sink)
{
    // Two texts may take different branches and still be compared, so both must give equal keys:
    // U+00C9 yields 0xE9 here through toLower() and below through keyOf() on the lowered text.
    if (unitsAreCharacters(text)) {
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (u < 0x80) {
                // ASCII without table look-ups.
                if (u == ' ' || (u >= '\t' && u <= '\r')) {
                    sink.wordBreak();
                } else if ((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) {
                    // The view points at the loop variable, so a sink has to copy the units before
                    // it returns.
                    sink.character(u, QStringView(&c, 1));
                } else if (u >= 'A' && u <= 'Z') {
                    const QChar lower(static_cast<char16_t>(u + ('a' - 'A')));
                    sink.character(lower.unicode(), QStringView(&lower, 1));
                }
                // ASCII punctuation gets here without a sink call: it adds no character and does
                // not end the word, so "it's" becomes "its".
                continue;
            }
            if (c.isSpace()) {
                sink.wordBreak();
                continue;
            }
            const QChar lower = c.toLower();
            if (lower.isLetterOrNumber()) {
                sink.character(lower.unicode(), QStringView(&lower, 1));
            }
        }
        // Closes the last word, which no white space may follow. Sinks ignore a break with nothing
        // pending, so trailing blanks do no harm.
        sink.wordBreak();
        return;
    }

    // Lower-casing can change the length, so every index from here on refers to `lowered`, not to
    // `text`.
    const QString lowered = text.toLower();
    auto scanPiece = [&](qsizetype from, qsizetype to) {
        // Consecutive blanks give empty pieces. They need no break, because the piece before them
        // has already sent its own.
        if (from >= to) {
            return;
        }
        const QStringView piece = QStringView(lowered).mid(from, to - from);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece.data(), piece.size());
        qsizetype start = 0;
        for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
            const QStringView cluster = piece.mid(start, next - start);
            CodePointReader first(cluster);
            // The first code point decides for the whole cluster: a letter keeps the marks
            // attached to it, while a cluster that starts with a mark or symbol is dropped.
            if (first.hasNext() && QChar::isLetterOrNumber(first.next())) {
                sink.character(keyOf(cluster), cluster);
            }
            start = next;
        }
        sink.wordBreak();
    };
    CodePointReader it(lowered);
    qsizetype pieceStart = 0;
    while (it.hasNext()) {
        // Taken before next() advances, so it is the position of the white space itself;
        // it.index() afterwards is where the following piece starts.
        const qsizetype position = it.index();
        if (QChar::isSpace(it.next())) {
            scanPiece(pieceStart, position);
            pieceStart = it.index();
        }
    }
    scanPiece(pieceStart, lowered.size());
}

struct WordCollector {
    QStringList words;
    QString current;
    void character(CharacterKey, QStringView units) { current.append(units); }
    void wordBreak()
    {
        if (!current.isEmpty()) {
            words.append(current);
            current.clear();
        }
    }
};

// Hashes the UTF-16 units of a word as they arrive. `empty` records whether there were any, since
// the hash value alone cannot prove that.
struct WordKeyCollector {
    std::vector<WordKey> keys;
    std::uint64_t hash = fnvOffset;
    bool empty = true;
    void character(CharacterKey, QStringView units)
    {
        for (QChar unit : units) {
            hash = mix(hash, unit.unicode());
        }
        empty = false;
    }
    void wordBreak()
    {
        if (!empty) {
            keys.push_back(hash);
        }
        hash = fnvOffset;
        empty = true;
    }
};

// The word hash must be built exactly as in WordKeyCollector, or keys from normalized() and
// normalizedWordKeys() would no longer match.
struct BothCollector {
    NormalizedText result;
    std::uint64_t hash = fnvOffset;
    bool empty = true;
    void character(CharacterKey key, QStringView units)
    {
        result.characters.push_back(key);
        for (QChar unit : units) {
            hash = mix(hash, unit.unicode());
        }
        empty = false;
    }
    void wordBreak()
    {
        if (!empty) {
            result.words.push_back(hash);
        }
        hash = fnvOffset;
        empty = true;
    }
};

// Word breaks are ignored, so characters run on across words: "ab c" gives a, b, c.
struct CharacterCollector {
    std::vector<CharacterKey> keys;
    void character(CharacterKey key, QStringView) { keys.push_back(key); }
    void wordBreak() {}
};

// Bit masks of where each distinct element occurs in a pattern, 64 positions per word. ASCII keys
// index a table directly; other keys go through a small open-addressing hash table.
class PositionMasks {
public:
    // `blocks` must be the pattern length divided by 64, rounded up; a smaller value would let i /
    // 64 run past a key's row.
    PositionMasks(const std::vector<std::uint64_t>& pattern, std::size_t blocks)
        : m_blocks(blocks), m_ascii(128 * blocks, 0)
    {
        std::size_t capacity = 16;
        // At most half the slots get filled, so each probe sequence meets a free one and ends. A
        // pattern of 100 gives 256 slots; the power of two lets m_mask wrap the index.
        while (capacity < pattern.size() * 2) {
            capacity *= 2;
        }
        m_mask = capacity - 1;
        m_keys.assign(capacity, 0);
        m_slots.assign(capacity, -1);
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const std::uint64_t key = pattern[i];
            // The row pointer is taken after insert() returns, because growing m_others can move
            // its storage.
            std::uint64_t* masks = key < 128 ? &m_ascii[key * m_blocks] : &m_others[static_cast<std::size_t>(insert(key)) * m_blocks];
            // Element 70 sets bit 6 of word 1.
            masks[i / 64] |= 1ULL << (i % 64);
        }
    }

    // The masks of `key`, or null when the pattern does not contain it.
    const std::uint64_t* masks(std::uint64_t key) const
    {
        // An ASCII key that the pattern lacks gets a row of zeros rather than null. Both have the
        // same effect on the callers: nothing matches.
        if (key < 128) {
            return &m_ascii[key * m_blocks];
        }
        for (std::size_t probe = hash(key);; probe = (probe + 1) & m_mask) {
            const int slot = m_slots[probe];
            if (slot < 0) {
                return nullptr;
            }
            if (m_keys[probe] == key) {
                return &m_others[static_cast<std::size_t>(slot) * m_blocks];
            }
        }
    }

private:
    // Uses the upper bits of the product, since its low bits depend on the low bits of the key
    // alone.
    std::size_t hash(std::uint64_t key) const { return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ULL) >> 40) & m_mask; }

    int insert(std::uint64_t key)
    {
        for (std::size_t probe = hash(key);; probe = (probe + 1) & m_mask) {
            if (m_slots[probe] < 0) {
                m_keys[probe] = key;
                // Read before the resize, so the first key gets row 0 and the next row 1. A
                // repeated key returns its existing row, which then collects several positions.
                m_slots[probe] = static_cast<int>(m_others.size() / m_blocks);
                m_others.resize(m_others.size() + m_blocks, 0);
                return m_slots[probe];
            }
            if (m_keys[probe] == key) {
                return m_slots[probe];
            }
        }
    }

    std::size_t m_blocks;
    std::vector<std::uint64_t> m_ascii;
    std::vector<std::uint64_t> m_others;
    std::vector<std::uint64_t> m_keys;
    std::vector<int> m_slots;
    std::size_t m_mask = 0;
};

} // namespace

QStringList normalizedWords(const QString& text)
{
    WordCollector collector;
    scan(text, collector);
    return collector.words;
}

std::vector<WordKey> normalizedWordKeys(const QString& text)
{
    WordKeyCollector collector;
    scan(text, collector);
    return collector.keys;
}

std::vector<CharacterKey> normalizedCharacters(const QString& text)
{
    CharacterCollector collector;
    collector.keys.reserve(static_cast<std::size_t>(text.size()));
    scan(text, collector);
    return collector.keys;
}

NormalizedText normalized(const QString& text)
{
    BothCollector collector;
    collector.result.characters.reserve(static_cast<std::size_t>(text.size()));
    scan(text, collector);
    // A member of a local is not moved implicitly on return; without std::move both vectors would
    // be copied.
    return std::move(collector.result);
}

int longestCommonSubsequenceLengthOfKeys(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b)
{
    // Bit-parallel LCS: bit i of v is cleared once a[i] has been matched in the best alignment
    // so far; each element of b updates all of a at once with one addition and one subtraction.
    if (a.empty() || b.empty()) {
        return 0;
    }
    const std::size_t blocks = (a.size() + 63) / 64;
    const PositionMasks positions(a, blocks);
    if (blocks == 1) {
        std::uint64_t v = ~0ULL;
        for (std::uint64_t element : b) {
            if (const std::uint64_t* match = positions.masks(element)) {
                // With a = x, y and b = x, y, v ends in 11, then 10, then 00: two cleared bits,
                // length 2. With b = y, x it ends in 01, then 10: length 1.
                const std::uint64_t u = v & *match;
                v = (v + u) | (v - u);
            }
        }
        // Shifting a 64-bit value by 64 is undefined, so a full block has its own case.
        const std::uint64_t mask = a.size() == 64 ? ~0ULL : ((1ULL << a.size()) - 1);
        return std::popcount(~v & mask);
    }
    std::vector<std::uint64_t> v(blocks, ~0ULL);
    for (std::uint64_t element : b) {
        const std::uint64_t* match = positions.masks(element);
        if (!match) {
            continue;
        }
        std::uint64_t carry = 0;
        std::uint64_t borrow = 0;
        for (std::size_t k = 0; k < blocks; ++k) {
            const std::uint64_t vk = v[k];
            const std::uint64_t u = vk & match[k];
            const std::uint64_t sum = vk + u + carry;
            // The addition runs across blocks as one long number. With a carry coming in, sum ==
            // vk means u was all ones and the block overflowed.
            carry = (sum < vk || (carry && sum == vk)) ? 1 : 0;
            const std::uint64_t difference = vk - u - borrow;
            borrow = (vk < u || (borrow && vk == u)) ? 1 : 0;
            v[k] = sum | difference;
        }
    }
    int matched = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
        // For 100 elements the blocks count 64 and 36 bits.
        const std::size_t bits = std::min<std::size_t>(64, a.size() - k * 64);
        const std::uint64_t mask = bits == 64 ? ~0ULL : ((1ULL << bits) - 1);
        matched += std::popcount(~v[k] & mask);
    }
    return matched;
}

int bestSubstringDistance(const std::vector<CharacterKey>& needle, const std::vector<CharacterKey>& haystack)
{
    // Myers' bit-vector algorithm for approximate matching, in blocks of 64 needle characters.
    // Column j of the edit-distance table is kept as vertical deltas: bit i of pv/mv says that
    // row i+1 is one more / one less than row i. Row 0 is all zeros (a match may start anywhere),
    // so no horizontal change enters the top block.
    const std::size_t m = needle.size();
    if (m == 0) {
        return 0;
    }
    const std::size_t blocks = (m + 63) / 64;
    const PositionMasks positions(needle, blocks);

    const std::uint64_t lastBit = 1ULL << ((m - 1) % 64);
    // Against an empty substring the whole needle must be deleted. The result therefore never
    // exceeds m, and an empty haystack returns m.
    int score = static_cast<int>(m); // D[m][0]
    int best = score;

    if (blocks == 1) {
        // Column 0 reads 0, 1, 2 and so on up to m, so each row is one more than the row above.
        std::uint64_t pv = ~0ULL;
        std::uint64_t mv = 0;
        for (CharacterKey c : haystack) {
            const std::uint64_t* eqRow = positions.masks(c);
            const std::uint64_t eq = eqRow ? *eqRow : 0;
            const std::uint64_t xv = eq | mv;
            // The addition carries a match down through a run of set pv bits, which settles in one
            // step how each cell depends on the one above it.
            const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
            std::uint64_t ph = mv | ~(xh | pv);
            std::uint64_t mh = pv & xh;
            // Read before the shifts below: here bit i is still the horizontal change of row i +
            // 1, and after them it is the change entering that row from above.
            score += (ph & lastBit) ? 1 : ((mh & lastBit) ? -1 : 0);
            ph <<= 1;
            mh <<= 1;
            pv = mh | ~(xv | ph);
            mv = ph & xv;
            // The best match may end at any column. Needle "ab" in "xab" gives scores 2, 1, 0, so
            // the distance is 0.
            best = std::min(best, score);
        }
        return best;
    }

    std::vector<std::uint64_t> pv(blocks, ~0ULL);
    std::vector<std::uint64_t> mv(blocks, 0);

    for (CharacterKey c : haystack) {
        const std::uint64_t* eqRow = positions.masks(c);
        int carry = 0; // horizontal delta entering the block from above
        for (std::size_t b = 0; b < blocks; ++b) {
            std::uint64_t eq = eqRow ? eqRow[b] : 0;
            const std::uint64_t pvb = pv[b];
            const std::uint64_t mvb = mv[b];
            // Computed before the incoming carry alters eq: a decrease from above acts as a match
            // for the horizontal step but not for the vertical one.
            const std::uint64_t xv = eq | mvb;
            if (carry < 0) {
                eq |= 1;
            }
            const std::uint64_t xh = (((eq & pvb) + pvb) ^ pvb) | eq;
            std::uint64_t ph = mvb | ~(xh | pvb);
            std::uint64_t mh = pvb & xh;

            // Inner blocks hand on the change of their bottom row, bit 63. The last block reports
            // row m, which is bit 5 for a needle of 70.
            const std::uint64_t outBit = (b + 1 == blocks) ? lastBit : (1ULL << 63);
            int out = 0;
            if (ph & outBit) {
                out = 1;
            } else if (mh & outBit) {
                out = -1;
            }
            ph <<= 1;
            mh <<= 1;
            // The shift left bit 0 empty; it takes the change that the block above passed down.
            if (carry < 0) {
                mh |= 1;
            } else if (carry > 0) {
                ph |= 1;
            }
            pv[b] = mh | ~(xv | ph);
            mv[b] = ph & xv;
            carry = out;
        }
        // After the last block, carry is the change of row m, the one row whose score is tracked.
        score += carry;
        best = std::min(best, score);
    }
    return best;
}

double bestSubstringSimilarity(const std::vector<CharacterKey>& needle, const std::vector<CharacterKey>& haystack)
{
    // Guards the division. Otherwise the distance lies between 0 and the needle length, so the
    // result stays within 0 and 1: distance 1 for 4 characters gives 0.75.
    if (needle.empty() || haystack.empty()) {
        return 0;
    }
    return 1.0 - static_cast<double>(bestSubstringDistance(needle, haystack)) / static_cast<double>(needle.size());
}

} // namespace kelvra::TextMatching
