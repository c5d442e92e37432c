#pragma once

#include "ui/models/theme.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

namespace kelvra {

// What a note's file held when it was read or last written here: whether it existed, and a
// digest of its bytes. A save compares the file with it to find a change made outside.
struct NoteFileVersion {
    bool exists = false;
    QByteArray digest;

    // The file as it is now; absent when it exists but cannot be read.
    static std::optional<NoteFileVersion> of(const QString& path);
    static NoteFileVersion ofBytes(const QByteArray& bytes);
    friend bool operator==(const NoteFileVersion&, const NoteFileVersion&) = default;
};

// One note in the main window's detail column: its Markdown text, read or edited in place, and
// saved atomically. Loading runs off the main thread; choosing another note cancels an older load.
//
// A save never writes less than the file holds: a note that is not UTF-8 text, or that cannot be
// read, is shown read-only (with the reason) and is never saved; a note changed on disk since it
// was read (the post-call job, another editor, a sync tool) is not saved over until the user
// chooses between their version, theirs, or both.
class NoteDocument : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(QString fileLabel READ fileLabel NOTIFY pathChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString readingHtml READ readingHtml NOTIFY textChanged)
    Q_PROPERTY(bool isEditing READ isEditing WRITE setEditing NOTIFY editingChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(bool isReadOnly READ isReadOnly NOTIFY readOnlyChanged)
    Q_PROPERTY(QString readOnlyNotice READ readOnlyNotice NOTIFY readOnlyChanged)
    Q_PROPERTY(bool hasConflict READ hasConflict NOTIFY conflictChanged)
public:
    explicit NoteDocument(Theme& theme, QObject* parent = nullptr);

    const QString& path() const { return m_path; }
    // Loads the note (empty text when there is no file yet), leaves editing and clears the status.
    void setPath(const QString& path);
    // The file name without extension, upper-cased.
    QString fileLabel() const;
    const QString& text() const { return m_text; }
    // Ignored while the note is read-only.
    void setText(const QString& text);
    QString readingHtml() const;
    bool isEditing() const { return m_isEditing; }
    // Editing is refused while the note is read-only.
    void setEditing(bool editing);
    const QString& statusMessage() const { return m_statusMessage; }
    bool loading() const { return m_loading; }
    bool isReadOnly() const { return !m_readOnlyNotice.isEmpty(); }
    // Why the note is read-only, for the user; empty when it is not.
    const QString& readOnlyNotice() const { return m_readOnlyNotice; }
    // A save found the file changed on disk and waits for keepTheirs(), keepMineAsCopy() or
    // overwrite().
    bool hasConflict() const { return m_hasConflict; }

    // Writes the text as UTF-8 through a temporary file moved into place. "Saved" and saved() on
    // success; the system's reason as the status otherwise. Writes nothing while loading, for a
    // read-only note, or when the file changed on disk since it was read (then hasConflict()).
    Q_INVOKABLE bool save();
    // The answers to a conflict. Theirs: the edit is dropped and the file read again. Mine as a
    // copy: the edit goes to the next free name beside the note ("name 2.md", "name 3.md", ...),
    // whose name the status shows, and the note is read again. Overwrite: the edit replaces the file.
    Q_INVOKABLE void keepTheirs();
    Q_INVOKABLE bool keepMineAsCopy();
    Q_INVOKABLE bool overwrite();
    Q_INVOKABLE void openInDefaultEditor() const;

Q_SIGNALS:
    void pathChanged();
    void textChanged();
    void editingChanged();
    void statusMessageChanged();
    void loadingChanged();
    void readOnlyChanged();
    void conflictChanged();
    // The note, or a copy of the user's version beside it, was written.
    void saved();
    // A load finished (the text is the note's).
    void loaded();

private:
    void load();
    bool write();
    void setStatusMessage(const QString& message);
    void setLoading(bool loading);
    void setReadOnlyNotice(const QString& notice);
    void setConflict(bool conflict);

    Theme& m_theme;
    QString m_path;
    QString m_text;
    bool m_isEditing = false;
    QString m_statusMessage;
    bool m_loading = false;
    quint64 m_loadGeneration = 0;
    // The file as read or last written; absent when it could not be read.
    std::optional<NoteFileVersion> m_version;
    QString m_readOnlyNotice;
    bool m_hasConflict = false;
};

} // namespace kelvra
