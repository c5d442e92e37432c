/*
 * Lists, names and searches the Markdown notes of a folder straight from disk. allNotes filters
 * the directory entries and calls title for each, so listing reads the notes' text as well; search
 * then works on the list it is given and opens a file again only when title and file name do not
 * match. A file that cannot be read is no error here: it keeps its file name as title and counts
 * as empty in a search.
 */
#include "notes/library/notes_library.h"

#include "base/bounded_file.h"
#include "base/recording_files.h"
#include "base/text_folding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace kelvra::NotesLibrary {
namespace {

// Drops the reason for a failed read, leaving callers just the choice between text and no text.
std::optional<QString> readUtf8(const QString& path)
{
    Result<QString> text = BoundedFile::readUtf8(path);
    return text ? std::optional<QString>(std::move(text).value()) : std::nullopt;
}

bool isBlankOrTab(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QString trimBlanksAndTabs(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlankOrTab(text[begin])) ++begin;
    while (end > begin && isBlankOrTab(text[end - 1])) --end;
    return text.mid(begin, end - begin).toString();
}

} // namespace

QVector<NoteFile> allNotes(const QString& folder)
{
    QDir dir(folder);
    if (!dir.exists()) {
        return {};
    }
    QVector<NoteFile> notes;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        // The suffix is compared with case, so "plan.MD" is left out.
        if (entry.suffix() != QLatin1String("md") || RecordingFiles::isWorkingNote(name)) {
            continue;
        }
        QDateTime modified = entry.lastModified();
        if (!modified.isValid()) {
            // An unknown date has to sort behind real ones under the newest-first order below.
            modified = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::min() / 2);
        }
        notes.append({entry.absoluteFilePath(), title(entry.absoluteFilePath()), modified});
    }
    std::stable_sort(notes.begin(), notes.end(), [](const NoteFile& a, const NoteFile& b) { return a.modified > b.modified; });
    return notes;
}

QString title(const QString& path)
{
    // Cuts at the last dot only: "plan.v2.md" gives "plan.v2".
    const QString fallback = QFileInfo(path).completeBaseName();
    const auto text = readUtf8(path);
    if (!text) {
        return fallback;
    }
    // Only the first four non-empty lines are looked at. (Taking the rest of the file as a fifth
    // piece would turn a heading on the fifth line into a title running to the end of the file.)
    int pieces = 0;
    qsizetype position = 0;
    // position may equal the size, for an empty file or after a final newline; that gives one
    // empty piece, which is skipped, and the loop ends.
    while (position <= text->size() && pieces < 4) {
        qsizetype end = text->indexOf(QLatin1Char('\n'), position);
        if (end < 0) end = text->size();
        const QStringView piece = QStringView(*text).mid(position, end - position);
        position = end + 1;
        if (piece.isEmpty()) {
            continue;
        }
        // A line holding just spaces is not empty, so it uses up one of the four.
        ++pieces;
        const QString trimmed = trimBlanksAndTabs(piece);
        if (trimmed.startsWith(QLatin1Char('#'))) {
            qsizetype hashes = 0;
            while (hashes < trimmed.size() && trimmed[hashes] == QLatin1Char('#')) ++hashes;
            // No space is needed after the hashes, and a line of hashes alone gives an empty
            // title, not the file name.
            return trimBlanksAndTabs(QStringView(trimmed).mid(hashes));
        }
    }
    return fallback;
}

QVector<NoteFile> search(const QString& query, const QVector<NoteFile>& notes)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty()) {
        return notes;
    }
    // Compared as users expect in their language: case and accents do not matter.
    const QLocale locale;
    // The query and the texts must be folded with the same locale, or equal words could differ.
    const QString needle = TextFolding::folded(trimmed, locale);
    const auto matches = [&](const QString& text) { return TextFolding::folded(text, locale).contains(needle); };
    QVector<NoteFile> found;
    for (const NoteFile& note : notes) {
        if (matches(note.title) || matches(QFileInfo(note.path).fileName()) || matches(readUtf8(note.path).value_or(QString()))) {
            found.append(note);
        }
    }
    return found;
}

} // namespace kelvra::NotesLibrary
