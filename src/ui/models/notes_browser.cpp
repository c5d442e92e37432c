/*
 * Connects the notes folder, the search, the selection and the open document for the notes window.
 * refreshNotes() reads all notes into m_allNotes, applySearch() filters them into m_results, and
 * select() hands a path to m_document. Changes of the application state arrive through one signal
 * and may select a requested note, rebuild the waiting recordings or reload the notes; a saved
 * document reloads them too. Transcribing a waiting recording ends in the same refresh and
 * selection.
 */
#include "ui/models/notes_browser.h"

#include "app/app_coordinator.h"
#include "app/unfinished_recordings.h"
#include "transcription/engines/transcription_state.h"
#include "ui/presentation/relative_date.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

namespace kelvra {

NotesBrowser::NotesBrowser(AppCoordinator& coordinator, Theme& theme, QObject* parent)
    : QObject(parent), m_coordinator(coordinator), m_state(coordinator.appState()), m_document(theme)
{
    connect(&m_state, &AppState::changed, this, [this] {
        takeRequestedNote();
        refreshWaiting();
        // The signal does not say what changed. Comparing with the list last seen avoids reading
        // all notes again for unrelated changes.
        if (m_state.recentNotes() != m_recentSeen) {
            m_recentSeen = m_state.recentNotes();
            refreshNotes();
        }
    });
    connect(&m_document, &NoteDocument::saved, this, [this] {
        m_coordinator.refreshRecentNotes();
        refreshNotes();
    });
    m_recentSeen = m_state.recentNotes();
    // Selects the first note by default; a requested note, taken next, replaces it, and the
    // document drops the load that was overtaken.
    refreshNotes();
    takeRequestedNote();
    refreshWaiting();
}

void NotesBrowser::setSearchQuery(const QString& query)
{
    if (query != m_searchQuery) {
        m_searchQuery = query;
        applySearch();
        Q_EMIT searchQueryChanged();
    }
}

void NotesBrowser::refreshNotes()
{
    m_allNotes = NotesLibrary::allNotes(m_coordinator.settings().storage().notes());
    applySearch();
    // Only an empty selection is filled, so the refresh after a save does not move the user to
    // another note.
    if (m_selectedPath.isEmpty() && !m_allNotes.isEmpty()) {
        select(m_allNotes.first().path);
    }
    Q_EMIT notesChanged();
}

void NotesBrowser::applySearch()
{
    m_results.setNotes(NotesLibrary::search(m_searchQuery, m_allNotes));
    Q_EMIT notesChanged();
    Q_EMIT selectedPathChanged(); // the selected row may have moved
}

void NotesBrowser::select(const QString& path)
{
    // Choosing the open note again does not reload it, which would discard text being edited.
    if (path == m_selectedPath) return;
    m_selectedPath = path;
    m_document.setPath(path);
    Q_EMIT selectedPathChanged();
}

void NotesBrowser::takeRequestedNote()
{
    if (const std::optional<QString> requested = m_state.selectedNotePath()) {
        // Cleared before select(), so a state change signalled meanwhile does not find the same
        // request again. The path is held in a local copy.
        m_state.setSelectedNotePath(std::nullopt); // a one-shot request
        select(*requested);
    }
}

void NotesBrowser::refreshWaiting()
{
    QVariantList waiting;
    const QVector<UnfinishedRecording>& recordings = m_state.unfinishedRecordings();
    const QDateTime now = QDateTime::currentDateTime();
    // Walks backwards, so the recording added last comes first.
    for (auto it = recordings.rbegin(); it != recordings.rend(); ++it) {
        if (!it->failure) continue; // interrupted ones have the recovery notice
        waiting.append(QVariantMap{{QStringLiteral("name"), it->files.baseName.isEmpty() ? it->files.recordingStamp : it->files.baseName},
                                   {QStringLiteral("title"), it->title},
                                   {QStringLiteral("date"), RelativeDate::phrase(it->files.startTime, now)},
                                   {QStringLiteral("failure"), *it->failure}});
    }
    const TranscriptionState& transcription = m_state.transcription();
    // A model being downloaded also counts as needed, so downloading is never true without
    // needsModel.
    const bool needsModel = transcription.selectedModelNotDownloaded() || transcription.selectedModelDownloading();
    const bool downloading = transcription.selectedModelDownloading();
    // All three values share one signal, sent only if one of them differs. The date is compared as
    // its phrase, so a row also changes when the wording of its age does.
    if (waiting == m_waiting && needsModel == m_needsSpeechModel && downloading == m_downloadingSpeechModel) return;
    m_waiting = waiting;
    m_needsSpeechModel = needsModel;
    m_downloadingSpeechModel = downloading;
    Q_EMIT waitingRecordingsChanged();
}

bool NotesBrowser::needsSpeechModel() const { return m_needsSpeechModel; }
bool NotesBrowser::downloadingSpeechModel() const { return m_downloadingSpeechModel; }

void NotesBrowser::transcribeRecording(const QString& name)
{
    // The browser and the name are parameters, not captures: a coroutine keeps its parameters
    // until it ends, while captures would go with the temporary lambda. The QPointer turns null if
    // the browser is destroyed during the wait.
    [](QPointer<NotesBrowser> self, QString recording) -> QCoro::Task<> {
        const QVector<Result<QString>> results = co_await self->m_coordinator.unfinishedRecordings().process(UnfinishedRecordings::named(recording));
        // The order matters: the browser may be gone, and first() needs a list that is not empty.
        if (!self || results.isEmpty() || !results.first()) co_return; // a failure shows in the state, and the row comes back
        self->m_coordinator.refreshRecentNotes();
        // The list is reloaded before the selection, so the new note already has a row when it is
        // selected.
        self->refreshNotes();
        self->select(results.first().value());
    }(this, name);
}

void NotesBrowser::discardRecording(const QString& name) { m_coordinator.unfinishedRecordings().discard(UnfinishedRecordings::named(name)); }

QString NotesBrowser::noMatchText(const QString& query)
{
    return QStringLiteral("No notes match \u201C") + query.trimmed() + QStringLiteral("\u201D.");
}

QString NotesBrowser::emptyListText() const
{
    if (!m_results.notes().isEmpty()) return {};
    // A query of spaces alone counts as no search, here and in emptyListSymbol(), so text and
    // symbol agree.
    return m_searchQuery.trimmed().isEmpty() ? QStringLiteral("Finished meeting notes appear here.") : noMatchText(m_searchQuery);
}

QString NotesBrowser::emptyListSymbol() const
{
    return m_searchQuery.trimmed().isEmpty() ? QStringLiteral("doc.text") : QStringLiteral("magnifyingglass");
}

QString NotesBrowser::noSelectionText() const
{
    return hasNotes() ? QStringLiteral("Select a note to read it.") : QStringLiteral("Your first note lands here after a meeting.");
}

void NotesBrowser::showInFileManager(const QString& path) const
{
    // The file manager's standard interface selects the file; without one, open its folder.
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The interface expects URIs, so the path is turned into a file URL first.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Blocks the calling thread for at most 2 seconds. A missing service or a timeout comes back
    // as an error message, and then the folder is opened without selecting the file.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    }
}

void NotesBrowser::openInDefaultEditor(const QString& path) const { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

} // namespace kelvra
