/*
 * Turns recording times and generated titles into names. A title is first tidied by
 * generatedNoteTitle(); generatedNoteFileBaseName() then replaces what a file name cannot hold,
 * has fittedFileName() cut it to size, and tries variants until no note has that name. Titles are
 * limited in characters, file names in UTF-8 bytes. Nothing is created on disk, so a name is free
 * only as of the moment it was looked up.
 */
#include "base/artifact_naming.h"

#include "base/graphemes.h"
#include "base/recording_files.h"

#include <QFileInfo>

#include <algorithm>
#include <QLocale>
#include <QStringList>

namespace kelvra::ArtifactNaming {
namespace {

QString formatInZone(const QDateTime& time, const QTimeZone& zone, const QString& pattern)
{
    // The C locale keeps the digits and the pattern the same whatever language the user has set.
    return QLocale::c().toString(time.toTimeZone(zone), pattern);
}

bool isTitleTrimCharacter(QChar c)
{
    switch (c.unicode()) {
    case u'#':
    case u'"':
    case u'\'':
    case u' ':
    case u'\u201C': // left double quotation mark
    case u'\u201D': // right double quotation mark
    case u'\u2018': // left single quotation mark
    case u'\u2019': // right single quotation mark
        return true;
    default:
        return false;
    }
}

// Only the ends are trimmed, never the middle. Text made up wholly of matching characters comes
// out empty, which callers use as the sign that nothing is left.
QString trimmedWhere(const QString& text, bool (*predicate)(QChar))
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && predicate(text.at(begin))) {
        ++begin;
    }
    while (end > begin && predicate(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin);
}

bool isSpace(QChar c) { return c.isSpace(); }

bool isForbiddenInFileName(QChar c)
{
    switch (c.unicode()) {
    case u'/': case u':': case u'\\': case u'"': case u'?': case u'*': case u'<': case u'>': case u'|':
        return true;
    default:
        return false;
    }
}

bool noteExists(const QString& notesDirectory, const QString& name)
{
    return QFileInfo::exists(notesDirectory + QLatin1Char('/') + name + QStringLiteral(".md"));
}

} // namespace

QString recordingTimestamp(const QDateTime& startTime, const QTimeZone& timeZone)
{
    return formatInZone(startTime, timeZone, QStringLiteral("yyMMdd-HHmmss"));
}

QString artifactBaseName(const QDateTime& startTime, const QTimeZone& timeZone)
{
    return formatInZone(startTime, timeZone, QStringLiteral("yyMMdd-HHmm"));
}

QString generatedNoteTitle(const std::optional<QString>& generated, const QString& fallback)
{
    if (!generated) {
        return fallback;
    }
    QStringList pieces;
    QString current;
    for (QChar c : *generated) {
        if (c.isSpace()) {
            if (!current.isEmpty()) {
                pieces.append(current);
                current.clear();
            }
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty()) {
        pieces.append(current);
    }
    // Joining the pieces with single spaces removes line breaks and runs of spaces. A heading such
    // as # "Weekly  sync" becomes Weekly sync, because the trim set holds the space as well as the
    // marks.
    const QString collapsed = trimmedWhere(pieces.join(QLatin1Char(' ')), isTitleTrimCharacter);
    if (collapsed.isEmpty()) {
        return fallback;
    }
    // The cut can fall just after a space, so the ends are trimmed once more.
    return trimmedWhere(Graphemes::prefix(collapsed, 80), isSpace);
}

QString generatedNoteFileBaseName(const std::optional<QString>& generated, const QString& fallback, const QString& notesDirectory)
{
    const QString title = generatedNoteTitle(generated, fallback);
    QStringList pieces;
    QString current;
    // Ends the piece in hand. Empty pieces are dropped, so two forbidden characters in a row give
    // one separator, not two.
    auto finishPiece = [&] {
        const QString piece = trimmedWhere(current, isSpace);
        if (!piece.isEmpty()) {
            pieces.append(piece);
        }
        current.clear();
    };
    for (QChar c : title) {
        // A forbidden character splits the title, while a control character just disappears.
        // "Q1/Q2: plan" becomes "Q1 – Q2 – plan".
        if (isForbiddenInFileName(c)) {
            finishPiece();
        } else if (c.category() != QChar::Other_Control) {
            current.append(c);
        }
    }
    finishPiece();
    const QString separator = QStringLiteral(" \u2013 ");
    // Room for the longest ending added below: the separator, the fallback, a counter and ".md".
    const qsizetype reserved = separator.toUtf8().size() + fallback.toUtf8().size() + qsizetype(sizeof(" (99999).md")) - 1;
    // A title equal to the fallback leaves the name empty, so that the fallback is not joined to
    // itself below. For an 11-byte fallback, reserved is 5 + 11 + 11 = 27, which leaves 228 bytes
    // for the title.
    const QString name = title == fallback ? QString() : fittedFileName(trimmedWhere(pieces.join(separator), isSpace), reserved);
    // A name that reads as one of a recording's working files would be hidden from the library.
    const bool readsAsWorkingFile = RecordingFiles::isWorkingNote(name + QStringLiteral(".md"));
    if (!name.isEmpty() && !readsAsWorkingFile && !noteExists(notesDirectory, name)) {
        return name;
    }
    // The fallback, or the name with it; never a note that is there already.
    const QString withFallback = name.isEmpty() ? fallback : name + separator + fallback;
    if (!noteExists(notesDirectory, withFallback)) {
        return withFallback;
    }
    // Counting starts at 2 because the name without a number is the first. If "Plan" and "Plan –
    // 250102-0930" are taken, "Plan – 250102-0930 (2)" is tried next.
    for (int counter = 2;; ++counter) {
        const QString numbered = withFallback + QStringLiteral(" (") + QString::number(counter) + QLatin1Char(')');
        if (!noteExists(notesDirectory, numbered)) {
            return numbered;
        }
    }
}

QString fittedFileName(const QString& name, qsizetype reservedBytes)
{
    // A reserve larger than the limit gives a budget of 0, and then an empty name.
    const qsizetype budget = std::max<qsizetype>(0, kFileNameMaxBytes - reservedBytes);
    if (name.toUtf8().size() <= budget) {
        return name;
    }
    // The most whole characters from the start that fit.
    qsizetype fits = 0;
    // Binary search in which a prefix of `fits` characters is within the budget and one of
    // `tooMany` is not; the test above has shown that the whole name is too long. With four 3-byte
    // characters and a budget of 5, the middle 2 (6 bytes) is too many and 1 (3 bytes) fits, so
    // one character is kept.
    qsizetype tooMany = Graphemes::count(name);
    while (tooMany - fits > 1) {
        const qsizetype middle = fits + (tooMany - fits) / 2;
        (Graphemes::prefix(name, middle).toUtf8().size() <= budget ? fits : tooMany) = middle;
    }
    return trimmedWhere(Graphemes::prefix(name, fits), isSpace);
}

} // namespace kelvra::ArtifactNaming
