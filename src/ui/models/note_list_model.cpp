/*
 * Offers a list of notes to the views and finds a row by path or a path by row. setNotes()
 * replaces the whole list in one model reset, and data() reads from that copy.
 */
#include "ui/models/note_list_model.h"

#include "ui/presentation/relative_date.h"

namespace kelvra {

NoteListModel::NoteListModel(QObject* parent) : QAbstractListModel(parent), m_now([] { return QDateTime::currentDateTime(); }) {}

void NoteListModel::setNotes(const QVector<NoteFile>& notes)
{
    // A reset makes views drop their position and current item, so an equal list must not cause
    // one.
    if (notes == m_notes) return;
    const int oldCount = count();
    beginResetModel();
    m_notes = notes;
    endResetModel();
    if (count() != oldCount) Q_EMIT countChanged();
}

// A row outside the list gives an empty path, so rowOf()'s -1 can be passed on.
QString NoteListModel::pathAt(int row) const { return row >= 0 && row < count() ? m_notes.at(row).path : QString(); }

int NoteListModel::rowOf(const QString& path) const
{
    for (int i = 0; i < count(); ++i) {
        if (m_notes.at(i).path == path) return i;
    }
    return -1;
}

int NoteListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant NoteListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= count()) return {};
    const NoteFile& note = m_notes.at(index.row());
    switch (role) {
    case TitleRole: return note.title;
    case PathRole: return note.path;
    // Worked out at each call from the replaceable clock, not stored with the note.
    case RelativeDateRole: return RelativeDate::phrase(note.modified, m_now());
    case HelpRole: return QStringLiteral("Open ") + note.title;
    default: return {};
    }
}

QHash<int, QByteArray> NoteListModel::roleNames() const
{
    return {{TitleRole, "title"}, {PathRole, "path"}, {RelativeDateRole, "relativeDate"}, {HelpRole, "help"}};
}

} // namespace kelvra
