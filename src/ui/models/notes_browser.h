#pragma once

#include "ui/models/note_document.h"
#include "ui/models/note_list_model.h"

#include <QObject>
#include <QVariantList>

namespace kelvra {

class AppCoordinator;
class AppState;

// The main window's library: every note, the search over them, the selection and the selected
// note's document. Refreshes when the window appears and whenever AppState's recent notes change;
// a note that AppState asks to show (the panel's recent notes) becomes the selection.
class NotesBrowser : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(QObject* results READ results CONSTANT)
    Q_PROPERTY(QObject* document READ document CONSTANT)
    Q_PROPERTY(QString selectedPath READ selectedPath WRITE select NOTIFY selectedPathChanged)
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedPathChanged)
    Q_PROPERTY(bool hasNotes READ hasNotes NOTIFY notesChanged)
    Q_PROPERTY(QString emptyListText READ emptyListText NOTIFY notesChanged)
    Q_PROPERTY(QString emptyListSymbol READ emptyListSymbol NOTIFY notesChanged)
    Q_PROPERTY(QString noSelectionText READ noSelectionText NOTIFY notesChanged)
    // Recordings whose notes could not be made (no speech model, an engine error), newest first:
    // maps of name, title, date and failure.
    Q_PROPERTY(QVariantList waitingRecordings READ waitingRecordings NOTIFY waitingRecordingsChanged)
    // Transcribing them needs the speech model first: the rows offer its download instead.
    Q_PROPERTY(bool needsSpeechModel READ needsSpeechModel NOTIFY waitingRecordingsChanged)
    Q_PROPERTY(bool downloadingSpeechModel READ downloadingSpeechModel NOTIFY waitingRecordingsChanged)
public:
    NotesBrowser(AppCoordinator& coordinator, Theme& theme, QObject* parent = nullptr);

    const QString& searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString& query);
    NoteListModel* results() { return &m_results; }
    NoteDocument* document() { return &m_document; }
    const QString& selectedPath() const { return m_selectedPath; }
    int selectedRow() const { return m_results.rowOf(m_selectedPath); }
    bool hasNotes() const { return !m_allNotes.isEmpty(); }
    QString emptyListText() const;
    QString emptyListSymbol() const;
    QString noSelectionText() const;
    const QVariantList& waitingRecordings() const { return m_waiting; }
    bool needsSpeechModel() const;
    bool downloadingSpeechModel() const;

    // Reads the folder again; selects the newest note when nothing is selected. A selection whose
    // file has gone is kept.
    Q_INVOKABLE void refreshNotes();
    Q_INVOKABLE void select(const QString& path);
    Q_INVOKABLE void showInFileManager(const QString& path) const;
    Q_INVOKABLE void openInDefaultEditor(const QString& path) const;
    // Runs the usual post-call job on a waiting recording (by its name); its note opens when made.
    Q_INVOKABLE void transcribeRecording(const QString& name);
    // Moves a waiting recording's audio to the Trash.
    Q_INVOKABLE void discardRecording(const QString& name);

    // "No notes match “query”."
    static QString noMatchText(const QString& query);

Q_SIGNALS:
    void searchQueryChanged();
    void selectedPathChanged();
    void notesChanged();
    void waitingRecordingsChanged();

private:
    void applySearch();
    void takeRequestedNote();
    void refreshWaiting();

    AppCoordinator& m_coordinator;
    AppState& m_state;
    QString m_searchQuery;
    QVector<NoteFile> m_allNotes;
    QVector<NoteFile> m_recentSeen;
    NoteListModel m_results;
    QString m_selectedPath;
    NoteDocument m_document;
    QVariantList m_waiting;
    bool m_needsSpeechModel = false;
    bool m_downloadingSpeechModel = false;
};

} // namespace kelvra
