#pragma once

#include "ui/models/theme.h"

#include <QObject>
#include <QString>

namespace kelvra {

// One note in the main window's detail column: its Markdown text, read or edited in place, and
// saved atomically. Loading runs off the main thread; choosing another note cancels an older load.
class NoteDocument : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(QString fileLabel READ fileLabel NOTIFY pathChanged)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString readingHtml READ readingHtml NOTIFY textChanged)
    Q_PROPERTY(bool isEditing READ isEditing WRITE setEditing NOTIFY editingChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    explicit NoteDocument(Theme& theme, QObject* parent = nullptr);

    const QString& path() const { return m_path; }
    // Loads the note (empty text when it cannot be read), leaves editing and clears the status.
    void setPath(const QString& path);
    // The file name without extension, upper-cased.
    QString fileLabel() const;
    const QString& text() const { return m_text; }
    void setText(const QString& text);
    QString readingHtml() const;
    bool isEditing() const { return m_isEditing; }
    void setEditing(bool editing);
    const QString& statusMessage() const { return m_statusMessage; }
    bool loading() const { return m_loading; }

    // Writes the text as UTF-8 through a temporary file moved into place. "Saved" and saved() on
    // success; the system's reason as the status otherwise.
    Q_INVOKABLE bool save();
    Q_INVOKABLE void openInDefaultEditor() const;

Q_SIGNALS:
    void pathChanged();
    void textChanged();
    void editingChanged();
    void statusMessageChanged();
    void loadingChanged();
    void saved();
    // A load finished (the text is the note's).
    void loaded();

private:
    void setStatusMessage(const QString& message);
    void setLoading(bool loading);

    Theme& m_theme;
    QString m_path;
    QString m_text;
    bool m_isEditing = false;
    QString m_statusMessage;
    bool m_loading = false;
    quint64 m_loadGeneration = 0;
};

} // namespace kelvra
