#pragma once

#include "base/result.h"
#include "google/client/google_docs_live_client.h"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

namespace kelvra::GoogleDocsNoteExporter {

// A finished Markdown note as a new Google Doc: reads the file (UTF-8), reads it back into a
// structured note, creates the document under documentName() and renders the note into it;
// returns the document's address. A file that cannot be read fails before anything is created;
// a document created before a failing render is left in place (the error says why).
QCoro::Task<Result<QUrl>> exportNote(QString markdownPath, QString fallbackTitle, GoogleDocsLiveClient client);

} // namespace kelvra::GoogleDocsNoteExporter
