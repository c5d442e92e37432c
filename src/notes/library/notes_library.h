#pragma once

#include <QDateTime>
#include <QString>
#include <QVector>

namespace kelvra {

// One finished note in the notes folder.
struct NoteFile {
    QString path;      // the note's file
    QString title;     // its display title
    QDateTime modified; // content modification time; the distant past when unknown

    QString id() const { return path; }
    friend bool operator==(const NoteFile&, const NoteFile&) = default;
};

// The read side of the notes folder. No index or cache: every call reads the folder again.
namespace NotesLibrary {

// Every finished note in the notes folder `folder` (not the raw or live notes recordings work in),
// newest first; files with equal dates keep the folder's order.
QVector<NoteFile> allNotes(const QString& folder);

// The first Markdown heading among the first four non-empty lines, else the file name without ".md".
QString title(const QString& path);

// The notes whose title, file name or content contain the trimmed query, ignoring case and accents
// in the user's locale, in their given order.
QVector<NoteFile> search(const QString& query, const QVector<NoteFile>& notes);

} // namespace NotesLibrary
} // namespace kelvra
