#pragma once

#include "notes/library/notes_library.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QVector>

#include <functional>

namespace kelvra {

// A list of notes for the views: title, path, relative modification date and hover help.
class NoteListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { TitleRole = Qt::UserRole + 1, PathRole, RelativeDateRole, HelpRole };

    explicit NoteListModel(QObject* parent = nullptr);

    void setNotes(const QVector<NoteFile>& notes);
    const QVector<NoteFile>& notes() const { return m_notes; }
    int count() const { return static_cast<int>(m_notes.size()); }
    // The clock the relative dates are measured against (tests fix it).
    void setClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    Q_INVOKABLE QString pathAt(int row) const;
    Q_INVOKABLE int rowOf(const QString& path) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    QVector<NoteFile> m_notes;
    std::function<QDateTime()> m_now;
};

} // namespace kelvra
