/*
 * Loads one Markdown note on a worker thread, holds its text for reading and editing, and writes
 * it back only if the file is still the one that was read. load() resets the state and starts
 * loadNote(); its result fills the text, the version and the read-only notice on the document's
 * own thread. save() compares the file with m_version and either calls write() or raises a
 * conflict. The conflict blocks further saves until keepTheirs(), keepMineAsCopy() or overwrite()
 * answers it. Every successful write to the note renews m_version, which the next comparison
 * relies on.
 */
#include "ui/models/note_document.h"

#include "base/atomic_file.h"
#include "base/bounded_file.h"

#include "ui/presentation/markdown_block.h"
#include "ui/presentation/note_reading_view.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QStringDecoder>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace kelvra {
namespace {

// A note as read from disk: its text and version, and why it may only be read, if it may.
struct LoadedNote {
    QString text;
    std::optional<NoteFileVersion> version;
    QString readOnlyNotice;
};

// Runs on a worker thread, so it works on its argument alone and returns everything the document
// needs.
LoadedNote loadNote(const QString& path)
{
    const Result<QByteArray> bytes = BoundedFile::read(path);
    if (!bytes) {
        // A missing file gets a version with exists false, not an absent one. The note stays
        // editable, and if another program creates the file before the first save, the versions
        // differ and a conflict is raised.
        if (!QFileInfo::exists(path)) return {QString(), NoteFileVersion{}, QString()}; // a note not written yet
        // The system's reason alone: the notice stands beside the note's name.
        const QString named = QStringLiteral("Could not read %1: ").arg(path);
        QString reason = bytes.error().description();
        if (reason.startsWith(named)) reason.remove(0, named.size());
        return {QString(), std::nullopt, QStringLiteral("This note could not be read (%1); it cannot be edited here.").arg(reason)};
    }
    // Stateless makes a character cut off at the end of the file count as an error instead of
    // being held back for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion to QString does the decoding, so hasError() has a meaning only after this
    // line.
    QString text = decoder.decode(*bytes); // what is not UTF-8 shows as replacement characters
    const QString notice =
        decoder.hasError() ? QStringLiteral("This note is not UTF-8 text; it is shown read-only so that saving cannot change it.") : QString();
    return {std::move(text), NoteFileVersion::ofBytes(*bytes), notice};
}

// "name 2.md", "name 3.md", ...: the first that does not exist beside `path`, created empty so
// that nothing else takes it; absent when none could be created.
std::optional<QString> reserveCopyBeside(const QString& path)
{
    const QFileInfo info(path);
    // Only the last extension is split off: "plan.v1.md" gives "plan.v1 2.md", and "plan" gives
    // "plan 2" without a dot.
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int number = 2; number < 1000; ++number) {
        const QString candidate = info.dir().filePath(info.completeBaseName() + QLatin1Char(' ') + QString::number(number) + suffix);
        QFile file(candidate);
        // NewOnly fails if the file exists, so testing the name and taking it are one step. The
        // file closes at the end of the pass and stays behind empty for the caller to fill or
        // remove.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return candidate;
        if (!file.exists()) return std::nullopt; // not taken, yet it cannot be created
    }
    return std::nullopt;
}

constexpr qreal bodyPointSize = 14;

} // namespace

// Keeps two failures apart: a missing file is a known version that can equal an earlier one, an
// unreadable file gives none.
std::optional<NoteFileVersion> NoteFileVersion::of(const QString& path)
{
    const Result<QByteArray> bytes = BoundedFile::read(path);
    if (!bytes) {
        if (!QFileInfo::exists(path)) return NoteFileVersion{};
        return std::nullopt;
    }
    return ofBytes(*bytes);
}

// An empty file has exists true and so differs from a missing one.
NoteFileVersion NoteFileVersion::ofBytes(const QByteArray& bytes) { return {true, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)}; }

NoteDocument::NoteDocument(Theme& theme, QObject* parent) : QObject(parent), m_theme(theme)
{
    connect(&m_theme, &Theme::changed, this, &NoteDocument::textChanged); // the reading view's colours
}

// There is no test for an equal path: setting the same one reads the file again, and load() clears
// the text in memory.
void NoteDocument::setPath(const QString& path)
{
    m_path = path;
    setEditing(false);
    setStatusMessage({});
    Q_EMIT pathChanged();
    load();
}

void NoteDocument::load()
{
    // Raised before the test for an empty path, so clearing the path also makes a load under way
    // out of date.
    const quint64 generation = ++m_loadGeneration;
    m_text.clear();
    m_version.reset();
    setReadOnlyNotice({});
    setConflict(false);
    Q_EMIT textChanged();
    if (m_path.isEmpty()) {
        setLoading(false);
        return;
    }
    setLoading(true);
    auto* watcher = new QFutureWatcher<LoadedNote>(this);
    // Connected before setFuture(), so a load that finishes at once is not missed.
    connect(watcher, &QFutureWatcher<LoadedNote>::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // If load 5 starts while load 4 runs, the result of 4 stops here. It must not reach
        // setLoading(false) either, as 5 is still running.
        if (generation != m_loadGeneration) return; // a newer selection replaced this load
        LoadedNote note = watcher->result();
        m_text = std::move(note.text);
        m_version = std::move(note.version);
        setReadOnlyNotice(note.readOnlyNotice);
        // Editing may have been turned on during the load, when the notice was still empty.
        if (isReadOnly()) setEditing(false);
        setLoading(false);
        Q_EMIT textChanged();
        Q_EMIT loaded();
    });
    watcher->setFuture(QtConcurrent::run(loadNote, m_path));
}

QString NoteDocument::fileLabel() const { return QFileInfo(m_path).completeBaseName().toUpper(); }

void NoteDocument::setText(const QString& text)
{
    if (text != m_text && !isReadOnly()) {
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
    if (editing && isReadOnly()) return;
    if (editing != m_isEditing) {
        m_isEditing = editing;
        Q_EMIT editingChanged();
    }
}

bool NoteDocument::save()
{
    if (m_path.isEmpty() || m_loading || isReadOnly() || m_hasConflict) return false;
    // A file that has become unreadable gives no version. m_version is set here, since an absent
    // one comes with a read-only notice, so this too counts as a conflict.
    if (NoteFileVersion::of(m_path) != m_version) {
        setConflict(true);
        return false;
    }
    return write();
}

void NoteDocument::keepTheirs()
{
    if (!m_hasConflict) return;
    setStatusMessage({});
    // load() also ends the conflict.
    load();
}

bool NoteDocument::keepMineAsCopy()
{
    if (!m_hasConflict) return false;
    const std::optional<QString> copy = reserveCopyBeside(m_path);
    if (!copy) {
        setStatusMessage(QStringLiteral("No free name for a copy beside this note"));
        return false;
    }
    if (const auto written = AtomicFile::writeUtf8(*copy, m_text); !written) {
        // Removes the empty file that held the name. The conflict stays, so the user can choose
        // again.
        QFile::remove(*copy);
        setStatusMessage(written.error().reason());
        return false;
    }
    setStatusMessage(QStringLiteral("Saved as ") + QFileInfo(*copy).fileName());
    Q_EMIT saved();
    // The document stays on the original path and now shows the version on disk. load() leaves the
    // status alone, so the copy's name remains visible.
    load();
    return true;
}

bool NoteDocument::overwrite()
{
    if (!m_hasConflict) return false;
    // Writes without comparing. If the write fails, m_version is still the old one, so a later
    // save() finds the difference again.
    setConflict(false);
    return write();
}

bool NoteDocument::write()
{
    const QByteArray bytes = m_text.toUtf8();
    if (const auto written = AtomicFile::write(m_path, bytes); !written) {
        setStatusMessage(written.error().reason());
        return false;
    }
    // Hashes the bytes just written, so the next save() does not take this write for a change from
    // outside.
    m_version = NoteFileVersion::ofBytes(bytes);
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

// The notice is also the read-only flag: isReadOnly() is true while it is not empty, and both
// properties share this signal.
void NoteDocument::setReadOnlyNotice(const QString& notice)
{
    if (notice != m_readOnlyNotice) {
        m_readOnlyNotice = notice;
        Q_EMIT readOnlyChanged();
    }
}

void NoteDocument::setConflict(bool conflict)
{
    if (conflict != m_hasConflict) {
        m_hasConflict = conflict;
        Q_EMIT conflictChanged();
    }
}

} // namespace kelvra
