#include "ui/models/note_document.h"

#include "base/atomic_file.h"
#include "base/bounded_file.h"

#include "ui/presentation/markdown_block.h"
#include "ui/presentation/note_reading_view.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvra {
namespace {

QString readUtf8OrEmpty(const QString& path)
{
    return BoundedFile::readUtf8(path).valueOr(QString());
}

constexpr qreal bodyPointSize = 14;

} // namespace

NoteDocument::NoteDocument(Theme& theme, QObject* parent) : QObject(parent), m_theme(theme)
{
    connect(&m_theme, &Theme::changed, this, &NoteDocument::textChanged); // the reading view's colours
}

void NoteDocument::setPath(const QString& path)
{
    const quint64 generation = ++m_loadGeneration;
    m_path = path;
    setEditing(false);
    setStatusMessage({});
    m_text.clear();
    Q_EMIT pathChanged();
    Q_EMIT textChanged();
    if (path.isEmpty()) {
        setLoading(false);
        return;
    }
    setLoading(true);
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != m_loadGeneration) return; // a newer selection replaced this load
        m_text = watcher->result();
        setLoading(false);
        Q_EMIT textChanged();
        Q_EMIT loaded();
    });
    watcher->setFuture(QtConcurrent::run(readUtf8OrEmpty, path));
}

QString NoteDocument::fileLabel() const { return QFileInfo(m_path).completeBaseName().toUpper(); }

void NoteDocument::setText(const QString& text)
{
    if (text != m_text) {
        m_text = text;
        Q_EMIT textChanged();
    }
}

QString NoteDocument::readingHtml() const
{
    return NoteReadingView::html(MarkdownBlock::parse(m_text), m_theme.palette(), bodyPointSize);
}

void NoteDocument::setEditing(bool editing)
{
    if (editing != m_isEditing) {
        m_isEditing = editing;
        Q_EMIT editingChanged();
    }
}

bool NoteDocument::save()
{
    if (m_path.isEmpty() || m_loading) return false;
    if (const auto written = AtomicFile::writeUtf8(m_path, m_text); !written) {
        setStatusMessage(written.error().reason());
        return false;
    }
    setStatusMessage(QStringLiteral("Saved"));
    Q_EMIT saved();
    return true;
}

void NoteDocument::openInDefaultEditor() const
{
    if (!m_path.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(m_path));
}

void NoteDocument::setStatusMessage(const QString& message)
{
    if (message != m_statusMessage) {
        m_statusMessage = message;
        Q_EMIT statusMessageChanged();
    }
}

void NoteDocument::setLoading(bool loading)
{
    if (loading != m_loading) {
        m_loading = loading;
        Q_EMIT loadingChanged();
    }
}

} // namespace kelvra
