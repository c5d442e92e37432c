#include "base/artifact_naming.h"

#include "base/graphemes.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringList>

namespace kelvra::ArtifactNaming {
namespace {

QString formatInZone(const QDateTime& time, const QTimeZone& zone, const QString& pattern)
{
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
    const QString collapsed = trimmedWhere(pieces.join(QLatin1Char(' ')), isTitleTrimCharacter);
    if (collapsed.isEmpty()) {
        return fallback;
    }
    return trimmedWhere(Graphemes::prefix(collapsed, 80), isSpace);
}

QString generatedNoteFileBaseName(const std::optional<QString>& generated, const QString& fallback, const QString& notesDirectory)
{
    const QString title = generatedNoteTitle(generated, fallback);
    if (title == fallback) {
        return fallback;
    }
    QStringList pieces;
    QString current;
    auto finishPiece = [&] {
        const QString piece = trimmedWhere(current, isSpace);
        if (!piece.isEmpty()) {
            pieces.append(piece);
        }
        current.clear();
    };
    for (QChar c : title) {
        if (isForbiddenInFileName(c)) {
            finishPiece();
        } else {
            current.append(c);
        }
    }
    finishPiece();
    const QString separator = QStringLiteral(" \u2013 ");
    const QString name = trimmedWhere(pieces.join(separator), isSpace);
    if (name.isEmpty()) {
        return fallback;
    }
    if (!noteExists(notesDirectory, name)) {
        return name;
    }
    const QString withFallback = name + separator + fallback;
    if (!noteExists(notesDirectory, withFallback)) {
        return withFallback;
    }
    for (int counter = 2;; ++counter) {
        const QString numbered = withFallback + QStringLiteral(" (") + QString::number(counter) + QLatin1Char(')');
        if (!noteExists(notesDirectory, numbered)) {
            return numbered;
        }
    }
}

} // namespace kelvra::ArtifactNaming
