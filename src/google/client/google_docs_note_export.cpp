#include "google/client/google_docs_note_export.h"

#include "base/bounded_file.h"
#include "base/file_system_error.h"
#include "google/google_docs_note_exporter.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace kelvra::GoogleDocsNoteExporter {
namespace {

Result<QString> readUtf8(const QString& path)
{
    return BoundedFile::readUtf8(path);
}

} // namespace

QCoro::Task<Result<QUrl>> exportNote(QString markdownPath, QString fallbackTitle, GoogleDocsLiveClient client)
{
    const Result<QString> markdown = readUtf8(markdownPath);
    if (!markdown) {
        co_return markdown.error();
    }
    const LiveNoteState note = state(*markdown, fallbackTitle);
    const QString name = documentName(*markdown, note.title, QFileInfo(markdownPath).fileName(), fallbackTitle);

    const Result<GoogleDocsLiveClient::Document> document = co_await client.createDocument(name);
    if (!document) {
        co_return document.error();
    }
    const Status<> rendered = co_await client.render(note, document->id);
    if (!rendered) {
        co_return rendered.error();
    }
    co_return document->url;
}

} // namespace kelvra::GoogleDocsNoteExporter
