// Which settings and stored sign-in give post-call jobs a Google Docs export, and that the export
// they get puts the note into a document.
#include "app/runtime/google_docs_connection.h"

#include "base/logger.h"
#include "base/paths.h"
#include "fake_google_server.h"
#include "in_memory_credential_store.h"
#include "temp_home.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTest>

using namespace kelvra;
using kelvra::testing::FakeGoogleServer;

// One fake server and one network manager serve all the rows. What differs per row is the address
// in the environment, the credential store and the configuration.
class GoogleDocsConnectionTest : public QObject {
    Q_OBJECT

    testing::TempHome m_home;
    FakeGoogleServer m_google;
    QNetworkAccessManager m_network;

private Q_SLOTS:
    void initTestCase()
    {
        // The test later writes a note into the notes folder and reads the application log, so the
        // folders must exist first.
        QVERIFY(Paths::ensureDirectories(StorageFolder::standard()).hasValue());
        QVERIFY(m_google.isListening());
        // Client values left in the tester's shell are removed, so that the rows depend on the
        // configuration they build.
        qunsetenv("KELVRA_GOOGLE_CLIENT_ID");
        qunsetenv("KELVRA_GOOGLE_CLIENT_SECRET");
    }

    // Qt Test runs this after each data row, failed ones included, so one row's address cannot
    // leak into the next.
    void cleanup() { qunsetenv(GoogleEndpoints::environmentVariable); }

    void exportsOnlyWhenSwitchedOnAndSignedIn_data()
    {
        QTest::addColumn<bool>("switchedOn");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<QString>("baseUrl"); // "google": the stand-in
        QTest::addColumn<bool>("exports");
        // The configuration keeps the spaces around the id while the fake server expects
        // `own-client`, so this row also covers an id pasted with padding.
        QTest::newRow("all there") << true << true << QStringLiteral(" own-client ") << QStringLiteral("google") << true;
        QTest::newRow("switched off") << false << true << QStringLiteral("own-client") << QStringLiteral("google") << false;
        QTest::newRow("not signed in") << true << false << QStringLiteral("own-client") << QStringLiteral("google") << false;
        // Two spaces are not an empty string, yet they must count as no client id.
        QTest::newRow("no client id") << true << true << QStringLiteral("  ") << QStringLiteral("google") << false;
        // Everything else is in order here, so plain http is the sole reason for refusing, and the
        // log has to say so.
        QTest::newRow("unusable Google address") << true << true << QStringLiteral("own-client") << QStringLiteral("http://example.com") << false;
    }

    void exportsOnlyWhenSwitchedOnAndSignedIn()
    {
        QFETCH(bool, switchedOn);
        QFETCH(bool, signedIn);
        QFETCH(QString, clientId);
        QFETCH(QString, baseUrl);
        QFETCH(bool, exports);
        m_google.setClientId(clientId.trimmed());
        m_google.addFolder(QStringLiteral("meetings"));
        // `google` is replaced by the running fake server's address; any other text is used as it
        // stands.
        qputenv(GoogleEndpoints::environmentVariable, (baseUrl == QLatin1String("google") ? m_google.baseUrl().toString() : baseUrl).toUtf8());

        testing::InMemoryCredentialStore store;
        if (signedIn) {
            // The fake server grants the token itself, so it can recognise it when the export
            // later exchanges it. Without this step the store stays empty, which is what "not
            // signed in" means.
            QVERIFY(store.save(m_google.grantRefreshToken(), KelvraCredential::googleRefreshToken).hasValue());
        }
        KelvraConfig config;
        config.createGoogleDoc = switchedOn;
        config.googleClientId = clientId;
        config.googleClientSecret = m_google.clientSecret();
        config.googleDocsFolderId = QStringLiteral("meetings");

        const auto makeExport = GoogleDocsConnection::jobExport(store, &m_network);
        // An export is offered as a callable function, so an empty one means that the job gets
        // none.
        const JobServices::GoogleDocExport exportNote = makeExport(config.noteSettings());
        QCOMPARE(static_cast<bool>(exportNote), exports);
        if (baseUrl != QLatin1String("google")) {
            // Flushed first, so that the message is in the file before it is read.
            KelvraLogger::flush();
            QFile log(Paths::appLog());
            QVERIFY(log.open(QIODevice::ReadOnly));
            QVERIFY(log.readAll().contains("[app] Google Docs unavailable error=KELVRA_GOOGLE_BASE_URL must be an https address"));
        }
        // Rows that expect no export end here; "all there" is the one that goes on to write a
        // document.
        if (!exportNote) {
            return;
        }

        const QString note = StorageFolder::standard().notes() + QStringLiteral("/260305-1000.md");
        QFile file(note);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The three escaped bytes are a long dash in UTF-8. The date, the duration and the
        // transcript are there to be left out of the document.
        file.write("## Weekly Sync \xE2\x80\x94 March 5, 2026\n**Duration:** 4 min\n\n### Outcome\nShipped.\n\n### Transcript\n**You:** hi\n");
        file.close();
        const Result<QUrl> url = QCoro::waitFor(exportNote(note, QStringLiteral("260305-1000")));
        QVERIFY(url.hasValue());
        // Field 3 of the path is the document id: "/document/d/abc/edit" splits into an empty
        // field, "document", "d" and "abc".
        const auto document = m_google.document(url->path().section(QLatin1Char('/'), 3, 3));
        QVERIFY(document);
        QCOMPARE(document->title, QStringLiteral("260305-1000"));
        QCOMPARE(document->parents, QStringList{QStringLiteral("meetings")});
        // The heading loses its date and its marks, and the duration and transcript are gone,
        // which leaves three plain lines.
        QCOMPARE(document->body.text(), QStringLiteral("Weekly Sync\nOutcome\nShipped.\n"));
        // The meeting's copy of the settings carried the client secret to the token request.
        const auto refresh = m_google.requests(FakeGoogleServer::Route::token).last().form;
        QVERIFY(refresh.contains(std::pair{QStringLiteral("client_secret"), m_google.clientSecret()}));
    }
};

QTEST_GUILESS_MAIN(GoogleDocsConnectionTest)
#include "test_google_docs_connection.moc"
