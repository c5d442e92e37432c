#pragma once

#include "ui/models/note_list_model.h"

#include <QObject>

namespace kelvra {

class AppState;

// The first `limit` of AppState's recent notes (the panel shows three). Empty while recording in
// the panel: the panel hides the list then.
class RecentNotes : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* model READ model CONSTANT)
    Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)
public:
    explicit RecentNotes(AppState& state, int limit, QObject* parent = nullptr);

    NoteListModel* model() { return &m_model; }
    int limit() const { return m_limit; }
    void setLimit(int limit);

Q_SIGNALS:
    void limitChanged();

private:
    void update();

    AppState& m_state;
    int m_limit;
    NoteListModel m_model;
};

} // namespace kelvra
