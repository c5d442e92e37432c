/*
 * Pins down how text is normalised into words and characters, and how closely two such sequences
 * match. Fixed examples state the rules by hand; seeded random rounds then compare the
 * bit-parallel routines with plain table computations of the same number. Hand-written text passes
 * through the normaliser before it is matched, so case, blanks and punctuation have gone before a
 * distance is measured. The tests share no state and need no particular order.
 */
#include "transcript/text_matching.h"

#include <QRandomGenerator>
#include <QTest>

using namespace kelvra;
using TextMatching::CharacterKey;

namespace {

// The plain two-row table the bit-parallel search must agree with.
int referenceDistance(const std::vector<CharacterKey>& needle, const std::vector<CharacterKey>& haystack)
{
    // Row zero is all zeros because a match may begin at any haystack column for free. For
    // "joining" in "thanksforjoiningus" the best path starts at column 9 with cost 0 and reaches
    // column 16 still at 0.
    std::vector<int> previous(haystack.size() + 1, 0);
    std::vector<int> current(haystack.size() + 1, 0);
    for (std::size_t i = 1; i <= needle.size(); ++i) {
        // Column zero has no haystack character to pair with, so the first i needle characters
        // cost i edits.
        current[0] = static_cast<int>(i);
        for (std::size_t j = 1; j <= haystack.size(); ++j) {
            const int diagonal = previous[j - 1] + (needle[i - 1] == haystack[j - 1] ? 0 : 1);
            // Takes the cheapest of three moves: pair the two characters, accept an extra haystack
            // character, or leave out a needle character.
            current[j] = std::min({diagonal, current[j - 1] + 1, previous[j] + 1});
        }
        std::swap(previous, current);
    }
    // A match may also end at any column, so the answer is the minimum of the last row, which the
    // final swap has left in previous. Column zero takes part, which caps the result at the needle
    // length.
    return *std::min_element(previous.begin(), previous.end());
}

std::vector<CharacterKey> keys(const char* text)
{
    return TextMatching::normalizedCharacters(QString::fromUtf8(text));
}

} // namespace

class TextMatchingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void words_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("words");
        // The apostrophe is removed without splitting the word, so "it's" becomes "its" and not
        // "it" and "s".
        QTest::newRow("punctuation and case") << QStringLiteral("Hello, World!  it's 5pm")
                                              << QStringList{QStringLiteral("hello"), QStringLiteral("world"), QStringLiteral("its"), QStringLiteral("5pm")};
        // U+2003 is an em space, so splitting has to recognise Unicode white space. The escape
        // takes exactly four hex digits, which leaves the d as a letter of its own.
        QTest::newRow("line breaks and tabs") << QStringLiteral("a\nb\tc\u2003d") << QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
        QTest::newRow("pieces of punctuation vanish") << QStringLiteral("yes -- no ...") << QStringList{QStringLiteral("yes"), QStringLiteral("no")};
        // Lower-casing is not case folding: ß stays ß and does not become "ss".
        QTest::newRow("full lower-casing") << QStringLiteral("ÄRGER Straße") << QStringList{QStringLiteral("ärger"), QStringLiteral("straße")};
        // The accent is neither dropped as punctuation nor composed into a single é; the expected
        // word is still the decomposed form.
        QTest::newRow("combining marks stay with their letter")
            << QStringLiteral("Cafe\u0301!") << QStringList{QStringLiteral("cafe\u0301")};
        QTest::newRow("CJK is one piece") << QStringLiteral("你好，世界") << QStringList{QStringLiteral("你好世界")};
        QTest::newRow("empty") << QString() << QStringList{};
    }

    void words()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, words);
        QCOMPARE(TextMatching::normalizedWords(text), words);
    }

    void characters()
    {
        QCOMPARE(keys("A b-C!"), keys("abc"));
        QCOMPARE(keys("A b-C!").size(), std::size_t(3));
        // A decomposed accented letter is one character, different from the bare letter.
        const auto accented = TextMatching::normalizedCharacters(QStringLiteral("e\u0301"));
        // Keys stand for whole user-perceived characters, so a base letter and its mark give one
        // key, not two.
        QCOMPARE(accented.size(), std::size_t(1));
        QVERIFY(accented != keys("e"));
        QVERIFY(keys("...  ").empty());
    }

    void longestCommonSubsequence()
    {
        using V = std::vector<int>;
        // Order matters but adjacency does not: the 9 is skipped and all five numbers still count.
        // In the reversed case below, any two shared numbers are out of order, so just one
        // remains.
        QCOMPARE(TextMatching::longestCommonSubsequenceLength(V{1, 2, 3, 4, 5}, V{1, 2, 3, 4, 9, 5}), 5);
        QCOMPARE(TextMatching::longestCommonSubsequenceLength(V{3, 2, 1}, V{1, 2, 3}), 1);
        QCOMPARE(TextMatching::longestCommonSubsequenceLength(V{}, V{1}), 0);
        QCOMPARE(TextMatching::longestCommonSubsequenceLength(V{1, 2}, V{}), 0);
    }

    void substringSimilarity()
    {
        QCOMPARE(TextMatching::bestSubstringSimilarity(keys("joining"), keys("thanks for joining us")), 1.0);
        // The closest stretch is "abxd", one substitution away from "abcd", which gives 1 - 1/4 =
        // 0.75.
        QCOMPARE(TextMatching::bestSubstringSimilarity(keys("abcd"), keys("xxabxdxx")), 0.75);
        QCOMPARE(TextMatching::bestSubstringSimilarity(keys("abcd"), keys("")), 0.0);
        // An empty needle scores 0, not a perfect 1, although it could be found anywhere without
        // an edit. Dividing by its length would have no meaning.
        QCOMPARE(TextMatching::bestSubstringSimilarity(keys(""), keys("abc")), 0.0);
        // Nothing in common: the best "substring" is the empty one at column 0.
        QCOMPARE(TextMatching::bestSubstringDistance(keys("abc"), keys("xyz")), 3);
    }

    void wordKeysMatchWords()
    {
        const QString a = QStringLiteral("Hello, WORLD! It's 5pm");
        const QString b = QStringLiteral("hello world its 5PM été");
        const auto keysA = TextMatching::normalizedWordKeys(a);
        const auto keysB = TextMatching::normalizedWordKeys(b);
        QCOMPARE(keysA.size(), std::size_t(4));
        // The second text has a fifth word, so only its first four keys are compared. This relies
        // on it yielding at least four.
        QCOMPARE(std::vector<TextMatching::WordKey>(keysB.begin(), keysB.begin() + 4), keysA);
        // The same word through the unit-by-unit path and the full Unicode path.
        QCOMPARE(TextMatching::normalizedWordKeys(QStringLiteral("café x")).front(),
                 TextMatching::normalizedWordKeys(QStringLiteral("CAFÉ İ")).front());
    }

    void bitParallelSubsequenceAgreesWithTheTable()
    {
        // The fixed seed repeats the same inputs on every run, so a reported round can be
        // reproduced. Adding or reordering random draws changes the inputs that follow.
        QRandomGenerator random(99);
        for (int round = 0; round < 3000; ++round) {
            const int alphabet = 2 + random.bounded(8);
            // The upper bound is exclusive: lengths run from 0 to 69, or to 199 in every third
            // round. That covers empty input and both sides of 64.
            std::vector<std::uint64_t> a(static_cast<std::size_t>(random.bounded(round % 3 == 0 ? 200 : 70)));
            std::vector<std::uint64_t> b(static_cast<std::size_t>(random.bounded(200)));
            // Mix small and large keys so both lookup paths are used.
            for (auto& x : a) x = random.bounded(2) ? random.bounded(alphabet) : (1ULL << 40) + random.bounded(alphabet);
            // Both sequences draw from the same two ranges, 0 to alphabet - 1 and the same values
            // above 2^40. The ranges never overlap, and sharing them keeps common keys frequent.
            for (auto& x : b) x = random.bounded(2) ? random.bounded(alphabet) : (1ULL << 40) + random.bounded(alphabet);
            const int expected = TextMatching::longestCommonSubsequenceLength(a, b);
            const int actual = TextMatching::longestCommonSubsequenceLengthOfKeys(a, b);
            // Compared by hand so that the message can carry the round and both sizes; QFAIL then
            // leaves the test at the first mismatch.
            if (expected != actual) {
                QFAIL(qPrintable(QStringLiteral("round %1: |a|=%2 |b|=%3 expected %4 got %5")
                                     .arg(round).arg(a.size()).arg(b.size()).arg(expected).arg(actual)));
            }
        }
    }

    // The bit-parallel search against the plain table, over needles that fill one, several and
    // partial machine words, with small alphabets so that near matches are common.
    void bitParallelSearchAgreesWithTheTable()
    {
        QRandomGenerator random(2026);
        for (int round = 0; round < 3000; ++round) {
            const int alphabet = 2 + random.bounded(6);
            // Adding 1 keeps the needle from being empty, while the haystack below may be empty or
            // shorter than the needle.
            const int needleLength = 1 + random.bounded(round % 3 == 0 ? 200 : 70);
            const int haystackLength = random.bounded(260);
            std::vector<CharacterKey> needle(static_cast<std::size_t>(needleLength));
            std::vector<CharacterKey> haystack(static_cast<std::size_t>(haystackLength));
            for (auto& c : needle) c = 'a' + static_cast<CharacterKey>(random.bounded(alphabet));
            for (auto& c : haystack) c = 'a' + static_cast<CharacterKey>(random.bounded(alphabet));
            if (haystackLength > needleLength && random.bounded(2)) {
                // Plant a mutated copy of the needle.
                const int at = random.bounded(haystackLength - needleLength + 1);
                for (int i = 0; i < needleLength; ++i) {
                    // About one character in ten becomes z. Needle letters go no further than g,
                    // since alphabet is at most 7, so a planted z can never match.
                    haystack[static_cast<std::size_t>(at + i)] = random.bounded(10) == 0 ? 'z' : needle[static_cast<std::size_t>(i)];
                }
            }
            const int expected = referenceDistance(needle, haystack);
            const int actual = TextMatching::bestSubstringDistance(needle, haystack);
            if (expected != actual) {
                QFAIL(qPrintable(QStringLiteral("round %1: needle %2, haystack %3: expected %4, got %5")
                                     .arg(round).arg(needleLength).arg(haystackLength).arg(expected).arg(actual)));
            }
        }
    }
};

// Runs the private slots on a QCoreApplication, so no display is needed. The moc output is
// included afterwards because the Q_OBJECT class lives in a source file.
QTEST_GUILESS_MAIN(TextMatchingTest)
#include "test_text_matching.moc"
