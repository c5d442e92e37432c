/*
 * Exports a single note in a fixed order: check the file, check the Google configuration, build a
 * client from the saved sign-in, then upload and print the address. Each step returns 1 on
 * failure, so nothing is sent until all the local checks have passed.
 */
#include "cli_command.h"
#include "google_cli_support.h"

#include "app/runtime/google_docs_connection.h"
#include "credentials/secret_service_credential_store.h"
#include "google/client/google_docs_note_export.h"

#include <QCoro/QCoroTask>
#include <QFileInfo>
#include <QNetworkAccessManager>

namespace kelvra::cli {

// One note file into a new Google Doc; prints the document's address. Works whenever an account
// is connected, whether or not notes are exported after each meeting.
int googleExport(const QStringList& arguments)
{
    if (arguments.size() != 1) {
        return usageError();
    }
    const QFileInfo note(arguments.first());
    if (!note.isFile()) {
        printError(QStringLiteral("No such note file: ") + arguments.first());
        return 1;
    }
    const KelvraConfig config = KelvraConfig::load();
    GoogleDocsSettings settings = GoogleDocsConnection::settings(config);
    // Changes this local copy only; the saved setting for automatic export is not touched.
    settings.createGoogleDoc = true;
    // Called for their checks and messages; the values are dropped. If the client is missing, the
    // endpoints are not looked at, so one message appears.
    if (!googleClientOrSay(config) || !googleEndpointsOrSay()) {
        return 1;
    }
    QNetworkAccessManager network;
    const std::optional<GoogleDocsLiveClient> client = GoogleDocsConnection::client(settings, SecretServiceCredentialStore::shared(), &network);
    if (!client) {
        printError(QStringLiteral("No Google account is connected; run kelvra-cli google signin first."));
        return 1;
    }
    // The title is the file name without its last suffix: `plan.v2.md` becomes `plan.v2`.
    const Result<QUrl> document = QCoro::waitFor(GoogleDocsNoteExporter::exportNote(note.absoluteFilePath(), note.completeBaseName(), *client));
    if (!document) {
        printError(QStringLiteral("Google Docs export failed: ") + document.error().description());
        return 1;
    }
    printLine(document->toString());
    return 0;
}

} // namespace kelvra::cli
