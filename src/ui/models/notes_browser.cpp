#include "ui/models/notes_browser.h"

#include "app/app_coordinator.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace kelvra {

NotesBrowser::NotesBrowser(AppCoordinator& coordinator, Theme& theme, QObject* parent)
    : QObject(parent), m_coordinator(coordinator), m_state(coordinator.appState()), m_document(theme)
{
    connect(&m_state, &AppState::changed, this, [this] {
        takeRequestedNote();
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
    refreshNotes();
    takeRequestedNote();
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
    if (path == m_selectedPath) return;
    m_selectedPath = path;
    m_document.setPath(path);
    Q_EMIT selectedPathChanged();
}

void NotesBrowser::takeRequestedNote()
{
    if (const std::optional<QString> requested = m_state.selectedNotePath()) {
        m_state.setSelectedNotePath(std::nullopt); // a one-shot request
        select(*requested);
    }
}

QString NotesBrowser::noMatchText(const QString& query)
{
    return QStringLiteral("No notes match \u201C") + query.trimmed() + QStringLiteral("\u201D.");
}

QString NotesBrowser::emptyListText() const
{
    if (!m_results.notes().isEmpty()) return {};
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
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    }
}

void NotesBrowser::openInDefaultEditor(const QString& path) const { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

} // namespace kelvra
