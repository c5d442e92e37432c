// The Docs / Drive client and the token endpoint against the stand-in Google server: what a
// document holds after each operation, and every way a request can fail.
#include "google/client/google_docs_live_client.h"
#include "google/client/google_docs_note_export.h"
#include "google/client/google_oauth.h"
#include "google/google_docs_error.h"
#include "google/google_oauth_error.h"
#include "network/network_error.h"

#include "base/file_system_error.h"
#include "base/logger.h"
#include "base/paths.h"
#include "fake_google_server.h"
#include "temp_home.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTest>

using namespace kelvra;
using kelvra::testing::FakeGoogleServer;
using Route = FakeGoogleServer::Route;
using Reply = FakeGoogleServer::Reply;
using Paragraph = kelvra::testing::FakeDocsModel::Paragraph;

namespace {

// A note with the shapes that are easy to get wrong: emoji that take two UTF-16 units, an accent
// stored as a separate combining character, a bullet inside a bullet, references on a paragraph
// and on a bullet, and a section with nothing in it. The expected texts, styles and indents in
// createRenderAndReadBack() follow from it line by line, so a change here means changing them too.
LiveNoteState syncState()
{
    return LiveNoteState{
        QStringLiteral("Sync \U0001F680"),
        {NoteSection{QStringLiteral("Plan"),
                     {NoteParagraph{QStringLiteral("p1"), QStringLiteral("Ship \u65e5\u672c"), {Ref{QStringLiteral("Spec \U0001F4C4"), QStringLiteral("https://example.com/spec")}}}},
                     {Bullet{QStringLiteral("b1"), QStringLiteral("A"), {},
                             {Bullet{QStringLiteral("b2"), QStringLiteral("Cafe\u0301"), {Ref{QStringLiteral("B"), QStringLiteral("https://example.com/b")}}, {}}}}}},
         NoteSection{QStringLiteral("Empty"), {}, {}},
         NoteSection{QStringLiteral("Risks"), {NoteParagraph{QStringLiteral("p2"), QStringLiteral("None"), {}}}, {}}}};
}

QStringList paragraphTexts(const QVector<Paragraph>& paragraphs)
{
    QStringList texts;
    for (const Paragraph& p : paragraphs) texts.append(p.text);
    return texts;
}

// The failure's description, for messages (evaluated even when the check passes).
template <typename T>
QByteArray why(const Result<T>& result)
{
    return result.hasValue() ? QByteArray() : result.error().description().toUtf8();
}

// Runs an event loop until the task has finished, which keeps sockets and timers working while the
// test function waits for the value.
template <typename T>
T await(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

} // namespace

// Tests the client, the note export and the token endpoint over real local connections. The test
// framework calls init() and cleanup() around every test function and every data row, so each of
// them works with its own server and refresh token, while the network manager is shared by the
// whole class. Most tests script an answer or prepare a document, run an operation through
// await(), and then look at the result, the server's documents and the requests it recorded.
class GoogleDocsClientTest : public QObject {
    Q_OBJECT

    testing::TempHome m_home;
    QNetworkAccessManager m_network;
    std::unique_ptr<FakeGoogleServer> m_google;
    QString m_refreshToken;

    GoogleOAuthClient oauthClient() const { return {m_google->clientId(), m_google->clientSecret()}; }

    // Each call builds a new client on the current server, so it must come after init(). The tests
    // override the time limit only where no answer is expected.
    GoogleDocsLiveClient client(std::optional<QString> folder = std::nullopt, std::chrono::milliseconds timeout = googleRequestTimeout)
    {
        return GoogleDocsLiveClient(m_refreshToken, oauthClient(), std::move(folder), &m_network, GoogleEndpoints::at(m_google->baseUrl()), timeout);
    }

    GoogleOAuth oauth() { return GoogleOAuth(&m_network, GoogleEndpoints::at(m_google->baseUrl())); }

    QString logText()
    {
        // Flushed first so that entries still held by the logger are in the file when it is read.
        KelvraLogger::flush();
        QFile file(Paths::appLog());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(Paths::ensureDirectories(StorageFolder::standard()).hasValue()); }

    void init()
    {
        // A new server starts without documents or recorded requests; the exact counts in the
        // tests, such as one document or no request at all, depend on that.
        m_google = std::make_unique<FakeGoogleServer>();
        QVERIFY(m_google->isListening());
        m_refreshToken = m_google->grantRefreshToken();
    }

    void cleanup()
    {
        // Whatever happened, no token and no client secret reach the log.
        const QString log = logText();
        // Collected while the server still exists, because it alone knows which tokens it gave
        // out; that is why the reset comes last.
        const QStringList secrets = m_google->issuedTokens() << m_google->clientSecret();
        for (const QString& token : secrets) {
            QVERIFY2(!log.contains(token), qPrintable(log));
        }
        m_google.reset();
    }

    // Follows one document through its whole life: created and moved into a folder, rendered, read
    // back as text and renamed. The server's record is then checked for what those four operations
    // sent.
    void createRenderAndReadBack()
    {
        m_google->addFolder(QStringLiteral("folder_1"));
        const GoogleDocsLiveClient docs = client(QStringLiteral("folder_1"));

        const auto created = await(docs.createDocument(QStringLiteral("Weekly Sync")));
        QVERIFY2(created.hasValue(), why(created).constData());
        QCOMPARE(created->url, QUrl(m_google->baseUrl().toString() + QStringLiteral("/document/d/") + created->id + QStringLiteral("/edit")));
        QCOMPARE(m_google->document(created->id)->title, QStringLiteral("Weekly Sync"));
        // The folder replaces the root as parent and is not added beside it, matching the
        // removeParents=root of the move checked at the end.
        QCOMPARE(m_google->document(created->id)->parents, QStringList{QStringLiteral("folder_1")});

        const Status<> rendered = await(docs.render(syncState(), created->id));
        QVERIFY2(rendered.hasValue(), why(rendered).constData());

        const QVector<Paragraph> body = m_google->document(created->id)->body.paragraphs();
        // Seven paragraphs: the title, two headings, two paragraphs and two bullets. The section
        // "Empty" leaves no trace, not even its heading, and a reference follows its text as a
        // title in square brackets.
        QCOMPARE(paragraphTexts(body), (QStringList{QStringLiteral("Sync \U0001F680"), QStringLiteral("Plan"),
                                                    QStringLiteral("Ship \u65e5\u672c [Spec \U0001F4C4]"), QStringLiteral("A"),
                                                    QStringLiteral("Cafe\u0301 [B]"), QStringLiteral("Risks"), QStringLiteral("None")}));
        const QStringList styles{QStringLiteral("TITLE"), QStringLiteral("HEADING_1"), QStringLiteral("NORMAL_TEXT"), QStringLiteral("NORMAL_TEXT"),
                                 QStringLiteral("NORMAL_TEXT"), QStringLiteral("HEADING_1"), QStringLiteral("NORMAL_TEXT")};
        // Only paragraphs 3 and 4, the bullets "A" and its child, have a bullet and an indent. The
        // indent grows by 36 per level, so the outer one stands at 36 and the inner one at 72.
        for (int i = 0; i < styles.size(); ++i) {
            QCOMPARE(body[i].namedStyle, styles[i]);
            QCOMPARE(body[i].bulletPreset.has_value(), i == 3 || i == 4);
            QCOMPARE(body[i].indentStart, i == 3 ? 36.0 : i == 4 ? 72.0 : 0.0);
        }
        QCOMPARE(body[2].links.size(), 1);
        // The link covers the reference's title without the brackets. Docs positions count UTF-16
        // units, so the emoji in the title line takes two; counting it as one would shift this
        // range by a place.
        QCOMPARE(body[2].links[0].text, QStringLiteral("Spec \U0001F4C4"));
        QCOMPARE(body[2].links[0].url, QStringLiteral("https://example.com/spec"));
        QCOMPARE(body[4].links.size(), 1);
        QCOMPARE(body[4].links[0].text, QStringLiteral("B"));

        const auto text = await(docs.readPlainText(created->id));
        QVERIFY(text.hasValue());
        // The paragraphs come back one per line, bullets without a marker, and the body's closing
        // line break is not part of the text.
        QCOMPARE(text.value(), QStringLiteral("Sync \U0001F680\nPlan\nShip \u65e5\u672c [Spec \U0001F4C4]\nA\nCafe\u0301 [B]\nRisks\nNone"));

        QVERIFY(await(docs.renameDocument(created->id, QStringLiteral("Renamed"))).hasValue());
        QCOMPARE(m_google->document(created->id)->title, QStringLiteral("Renamed"));

        // One token request per operation, each a refresh of our token with the client's id and
        // secret; every API request carries a token the server issued.
        const auto tokens = m_google->requests(Route::token);
        // Create, render, read and rename make four. The folder move adds none because it belongs
        // to createDocument() and uses the token fetched for it.
        QCOMPARE(tokens.size(), 4);
        for (const auto& request : tokens) {
            const QList<std::pair<QString, QString>> expected{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                                              {QStringLiteral("refresh_token"), m_refreshToken},
                                                              {QStringLiteral("client_id"), m_google->clientId()},
                                                              {QStringLiteral("client_secret"), m_google->clientSecret()}};
            // Comparing lists checks the order as well as the contents; it is the order in which
            // accessTokenFor() joins its own fields and those of clientFields().
            QCOMPARE(request.form, expected);
        }
        for (const auto& request : m_google->requests()) {
            if (request.route != Route::token) QVERIFY(request.request.header("authorization").startsWith("Bearer ya29.access-"));
        }
        const auto move = m_google->requests(Route::driveFile).first();
        // The move is expressed entirely by the query, so the body is just an empty JSON object.
        QCOMPARE(move.request.query.toString(), QStringLiteral("addParents=folder_1&removeParents=root"));
        QCOMPARE(move.request.body, QByteArray("{}"));
    }

    void renderReplacesWhatTheDocumentHeld()
    {
        const QString id = m_google->addDocument(QStringLiteral("Old"), {QStringLiteral("Hello"), QString(), QStringLiteral("World")});
        const GoogleDocsLiveClient docs = client();
        // The blank paragraph in the middle exists in the document but is dropped from the plain
        // text.
        QCOMPARE(await(docs.readPlainText(id)).value(), QStringLiteral("Hello\nWorld"));
        QCOMPARE(m_google->document(id)->body.endIndex(), 14);

        QVERIFY(await(docs.render(syncState(), id)).hasValue());
        const QJsonArray sent = QJsonDocument::fromJson(m_google->requests(Route::batchUpdate).last().request.body).object().value(QStringLiteral("requests")).toArray();
        // The deletion has to be the first request of the batch, ahead of the insertions. Its end
        // is exclusive, so 1 to 13 removes everything but the line break at index 13, the last of
        // the body, which Docs does not allow to be deleted. QJsonObject sorts its keys, hence
        // endIndex before startIndex.
        QCOMPARE(QJsonDocument(sent.first().toObject()).toJson(QJsonDocument::Compact),
                 QByteArray(R"({"deleteContentRange":{"range":{"endIndex":13,"startIndex":1}}})"));
        QVERIFY(await(docs.readPlainText(id)).value().startsWith(QStringLiteral("Sync \U0001F680\nPlan\n")));

        // A body that ends in a list item leaves its bullet on the line break that survives the
        // emptying; the rewrite must not hand it on to the new lines.
        const LiveNoteState listLast{QString(), {NoteSection{QStringLiteral("L"), {}, {Bullet{QStringLiteral("b"), QStringLiteral("item"), {}, {}}}}}};
        QVERIFY(await(docs.render(listLast, id)).hasValue());
        // Makes sure the starting point is real: without a bullet on the last paragraph, the check
        // after the next render would prove nothing.
        QVERIFY(m_google->document(id)->body.paragraphs().last().bulletPreset);
        const LiveNoteState small{QStringLiteral("Only"), {}};
        QVERIFY(await(docs.render(small, id)).hasValue());
        const QVector<Paragraph> rewritten = m_google->document(id)->body.paragraphs();
        QCOMPARE(paragraphTexts(rewritten), QStringList{QStringLiteral("Only")});
        QCOMPARE(rewritten.first().namedStyle, QStringLiteral("TITLE"));
        // The surviving line break belonged to a list item before this render, so a missing bullet
        // shows that the formatting was reset along with the text.
        QVERIFY(!rewritten.first().bulletPreset);

        // A note that writes nothing never clears a document.
        const int updates = static_cast<int>(m_google->requests(Route::batchUpdate).size());
        QVERIFY(await(docs.render(LiveNoteState{QString(), {NoteSection{QStringLiteral("Empty"), {}, {}}}}, id)).hasValue());
        QCOMPARE(m_google->requests(Route::batchUpdate).size(), updates);
        QCOMPARE(await(docs.readPlainText(id)).value(), QStringLiteral("Only"));
    }

    // Exports a file from disk to a document, then tries a path that does not exist to show that
    // the failure comes before anything is created.
    void exportsANoteFile()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Budget review.md"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The escaped bytes are the UTF-8 form of U+1F680, which the expected text below spells as
        // a code point. The Transcript section is there to be left out: its words must not appear
        // in the document.
        file.write("# Budget review\n\n## Decisions\n\n- Cut travel \xF0\x9F\x9A\x80\n\n## Transcript\n\n**You** (0:01): secret words\n");
        // Closing writes out the buffered bytes, which must be on disk before the export opens the
        // file by its path.
        file.close();

        const auto url = await(GoogleDocsNoteExporter::exportNote(path, QStringLiteral("260305-1000"), client()));
        QVERIFY2(url.hasValue(), why(url).constData());
        // The address path is "/document/d/<id>/edit". Splitting it at each slash gives an empty
        // section 0 before the leading one, then "document", "d" and, as section 3, the id.
        const QString id = url->path().section(QLatin1Char('/'), 3, 3);
        // The given fallback title is not used; the file name and the note's heading both say
        // "Budget review".
        QCOMPARE(m_google->document(id)->title, QStringLiteral("Budget review"));
        QCOMPARE(await(client().readPlainText(id)).value(), QStringLiteral("Budget review\nDecisions\nCut travel \U0001F680"));

        const auto missing = await(GoogleDocsNoteExporter::exportNote(folder.filePath(QStringLiteral("gone.md")), QStringLiteral("x"), client()));
        QVERIFY(!missing.hasValue());
        QVERIFY(missing.error().is<FileSystemError>(FileSystemError::Kind::read));
        // Still only the document of the first export.
        QCOMPARE(m_google->documentIds().size(), 1);
    }

    // Each row is one answer of the token endpoint with the error it must lead to. Domain and code
    // are separate columns because the rows end in three different error classes.
    void tokenEndpointFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("kind");

        const int refresh = static_cast<int>(GoogleDocsError::Kind::tokenRefreshFailed);
        const int unreadable = static_cast<int>(NetworkError::Kind::malformedAnswer);
        const QString docs = QStringLiteral("GoogleDocsError");
        const QString network = QStringLiteral("NetworkError");
        QTest::newRow("400 invalid_grant") << 400 << QByteArray(R"({"error":"invalid_grant"})") << docs << refresh;
        QTest::newRow("401 invalid_client") << 401 << QByteArray(R"({"error":"invalid_client"})") << QStringLiteral("GoogleOAuthError")
                                            << static_cast<int>(GoogleOAuthError::Kind::clientRejected);
        QTest::newRow("500") << 500 << QByteArray("<html>oops</html>") << docs << refresh;
        // The escape stops after 01 because "g" is not a hexadecimal digit; a word starting with a
        // to f would be drawn into it.
        QTest::newRow("garbage") << 200 << QByteArray("\x01garbage{") << network << unreadable;
        QTest::newRow("not an object") << 200 << QByteArray(R"(["ya29.x"])") << network << unreadable;
        QTest::newRow("token of the wrong type") << 200 << QByteArray(R"({"access_token": 42})") << network << unreadable;
        // A well-formed answer without the key passes the decoder and fails afterwards in
        // accessTokenFor(), so it counts as a failed refresh, unlike the malformed rows above it.
        QTest::newRow("no access token") << 200 << QByteArray(R"({"token_type":"Bearer"})") << docs << refresh;
    }

    void tokenEndpointFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, domain);
        QFETCH(int, kind);
        const QString id = m_google->addDocument(QStringLiteral("Doc"), {QStringLiteral("Kept")});
        // Three answers are queued for the three operations below. Access tokens are not cached,
        // so each operation asks the token endpoint again and uses up one.
        m_google->answerNext(Route::token, Reply::json(body, status), 3);

        const auto created = await(client().createDocument(QStringLiteral("New")));
        const auto rendered = await(client().render(syncState(), id));
        const auto read = await(client().readPlainText(id));
        for (const Error& error : {created.error(), rendered.error(), read.error()}) {
            QCOMPARE(error.domain(), domain);
            QCOMPARE(error.code(), kind);
        }
        // No API request went out, and nothing changed.
        QCOMPARE(m_google->requests().size(), m_google->requests(Route::token).size());
        QCOMPARE(m_google->documentIds().size(), 1);
        QCOMPARE(m_google->document(id)->body.text(), QStringLiteral("Kept\n"));
    }

    // Takes the refresh token back and checks the failure twice: through the document client, with
    // the full sentence shown to the user, and directly at GoogleOAuth, which reports the same
    // kind.
    void revokedRefreshToken()
    {
        m_google->revokeRefreshToken(m_refreshToken);
        const auto created = await(client().createDocument(QStringLiteral("New")));
        QVERIFY(created.error().is<GoogleDocsError>(GoogleDocsError::Kind::tokenRefreshFailed));
        QCOMPARE(created.error().description(),
                 QStringLiteral("Google did not grant access to Google Docs. Try again later, or connect Google Docs again in the settings."));
        QVERIFY(m_google->documentIds().isEmpty());

        const auto exchanged = await(oauth().accessToken(m_refreshToken, oauthClient()));
        QVERIFY(exchanged.error().is<GoogleDocsError>(GoogleDocsError::Kind::tokenRefreshFailed));
    }

    // A refresh without the desktop client's secret, or with another one, is turned away by
    // Google; the error says what to fix (and never shows a secret), and nothing is created.
    void refreshWithoutTheRightSecret()
    {
        const GoogleEndpoints endpoints = GoogleEndpoints::at(m_google->baseUrl());
        // An empty secret keeps client_secret out of the form, so the refusal is reported as a
        // missing secret and not as a wrong one.
        const GoogleDocsLiveClient withoutSecret(m_refreshToken, GoogleOAuthClient{m_google->clientId(), QString()}, std::nullopt, &m_network, endpoints);
        const auto missing = await(withoutSecret.createDocument(QStringLiteral("New")));
        QVERIFY(missing.error().is<GoogleOAuthError>(GoogleOAuthError::Kind::clientSecretMissing));

        const GoogleDocsLiveClient wrongSecret(m_refreshToken, GoogleOAuthClient{m_google->clientId(), QStringLiteral("GOCSPX-other")}, std::nullopt,
                                               &m_network, endpoints);
        const auto rejected = await(wrongSecret.createDocument(QStringLiteral("New")));
        QVERIFY(rejected.error().is<GoogleOAuthError>(GoogleOAuthError::Kind::clientRejected));
        QVERIFY(!rejected.error().description().contains(QStringLiteral("GOCSPX")));
        // cleanup() searches the log only for the server's own secret and tokens, so this other
        // secret has to be looked for here.
        QVERIFY(!logText().contains(QStringLiteral("GOCSPX-other")));
        QVERIFY(m_google->documentIds().isEmpty());
        // The refusal came at the token step, before any request to create a document.
        QVERIFY(m_google->requests(Route::createDocument).isEmpty());
    }

    // The same refusal is reported differently depending on whether a secret was sent, so each row
    // states that along with the answer. The last three rows are errors that do not concern the
    // client and must not be mistaken for a refusal.
    void clientRefusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("secretSent");
        QTest::addColumn<int>("kind"); // -1: not a refusal of the client
        const int missing = static_cast<int>(GoogleOAuthError::Kind::clientSecretMissing);
        const int rejected = static_cast<int>(GoogleOAuthError::Kind::clientRejected);
        QTest::newRow("invalid_client, no secret") << 401 << QByteArray(R"({"error":"invalid_client","error_description":"Unauthorized"})") << false << missing;
        QTest::newRow("invalid_client, a secret") << 401 << QByteArray(R"({"error":"invalid_client"})") << true << rejected;
        QTest::newRow("client_secret is missing") << 400 << QByteArray(R"({"error":"invalid_request","error_description":"client_secret is missing."})")
                                                  << false << missing;
        // The code invalid_request alone is not enough; the description has to name client_secret,
        // and this one is about something else.
        QTest::newRow("another invalid_request") << 400 << QByteArray(R"({"error":"invalid_request","error_description":"Missing code."})") << false << -1;
        QTest::newRow("revoked token") << 400 << QByteArray(R"({"error":"invalid_grant"})") << true << -1;
        // The text contains the right word, but only the "error" key of a JSON object counts.
        QTest::newRow("not JSON") << 401 << QByteArray("invalid_client") << false << -1;
    }

    void clientRefusals()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, secretSent);
        QFETCH(int, kind);
        const std::optional<GoogleOAuthError::Kind> refusal = GoogleOAuth::clientRefusal(HttpAnswer{status, body}, secretSent);
        // An absent refusal is turned into -1 so that it can be compared with the data column.
        QCOMPARE(refusal ? static_cast<int>(*refusal) : -1, kind);
    }

    void deletedDocument()
    {
        // Adding and then deleting gives an id that is well formed but unknown to the server, so
        // the id check lets it through and the server is the one to refuse.
        const QString id = m_google->addDocument(QStringLiteral("Doc"), {QStringLiteral("Text")});
        m_google->deleteDocument(id);
        const GoogleDocsLiveClient docs = client();

        const Status<> rendered = await(docs.render(syncState(), id));
        QVERIFY(rendered.error().is<GoogleDocsError>(GoogleDocsError::Kind::readFailed));
        // render() reads the document before changing it, so a failed read ends it without an
        // update being sent.
        QVERIFY(m_google->requests(Route::batchUpdate).isEmpty());

        // The readback does not look at the status: Google's error object reads as no text.
        QCOMPARE(await(docs.readPlainText(id)).value(), QString());

        const Status<> renamed = await(docs.renameDocument(id, QStringLiteral("New name")));
        QVERIFY(renamed.error().is<GoogleDocsError>(GoogleDocsError::Kind::batchUpdateFailed));
        // The server's answer is quoted from its first character, so the user sees the reason in
        // it.
        QVERIFY2(renamed.error().description().startsWith(QStringLiteral("Google Docs refused the change: {\"error\":")), qPrintable(renamed.error().description()));
        QVERIFY(renamed.error().description().contains(QStringLiteral("File not found")));
    }

    // Goes through bad answers at each API step. As a rule, JSON of the wrong shape or an error
    // status gives the operation's own GoogleDocsError, while a body that is not JSON where JSON
    // is needed gives a NetworkError.
    void refusedAndMalformedAnswers()
    {
        const QString id = m_google->addDocument(QStringLiteral("Doc"), {QStringLiteral("Kept")});
        const GoogleDocsLiveClient docs = client();

        // A refused batch update leaves the document as it was and names Google's reason.
        m_google->answerNext(Route::batchUpdate, Reply::json(R"({"error":{"code":400,"message":"Invalid requests[0].insertText","status":"INVALID_ARGUMENT"}})", 400));
        const Status<> refused = await(docs.render(syncState(), id));
        QVERIFY(refused.error().is<GoogleDocsError>(GoogleDocsError::Kind::batchUpdateFailed));
        QVERIFY(refused.error().description().contains(QStringLiteral("Invalid requests[0].insertText")));
        QCOMPARE(m_google->document(id)->body.text(), QStringLiteral("Kept\n"));

        // The bytes ff and fe cannot occur in UTF-8, so there is no text to quote and the message
        // falls back to the status.
        m_google->answerNext(Route::batchUpdate, Reply::json(QByteArray("\xff\xfe not text"), 500));
        QCOMPARE(await(docs.render(syncState(), id)).error().description(), QStringLiteral("Google Docs refused the change: status 500"));

        // Queued twice because both render() and readPlainText() read the document. An array is
        // valid JSON but not a document, so this is a failed read and not a malformed answer.
        m_google->answerNext(Route::readDocument, Reply::json("[1, 2]", 200), 2);
        QVERIFY(await(docs.render(syncState(), id)).error().is<GoogleDocsError>(GoogleDocsError::Kind::readFailed));
        QVERIFY(await(docs.readPlainText(id)).error().is<GoogleDocsError>(GoogleDocsError::Kind::readFailed));

        m_google->answerNext(Route::readDocument, Reply::json("<html>", 200));
        QVERIFY(await(docs.readPlainText(id)).error().is<NetworkError>(NetworkError::Kind::malformedAnswer));

        m_google->answerNext(Route::createDocument, Reply::json("{}", 200));
        QVERIFY(await(docs.createDocument(QStringLiteral("x"))).error().is<GoogleDocsError>(GoogleDocsError::Kind::createFailed));
        m_google->answerNext(Route::createDocument, Reply::json(R"({"error":{"code":403}})", 403));
        QVERIFY(await(docs.createDocument(QStringLiteral("x"))).error().is<GoogleDocsError>(GoogleDocsError::Kind::createFailed));
        m_google->answerNext(Route::createDocument, Reply::json("not json", 200));
        QVERIFY(await(docs.createDocument(QStringLiteral("x"))).error().is<NetworkError>(NetworkError::Kind::malformedAnswer));
        // Ids that come from the server are checked like those passed in: this one, put into a
        // request path as it stands, would lead to a different address.
        m_google->answerNext(Route::createDocument, Reply::json(R"({"documentId":"../../drive/v3/files/x"})", 200));
        QVERIFY(await(docs.createDocument(QStringLiteral("x"))).error().is<GoogleDocsError>(GoogleDocsError::Kind::invalidIdentifier));
        QCOMPARE(m_google->document(id)->body.text(), QStringLiteral("Kept\n"));
    }

    // The move into the folder comes after the creation and is not allowed to undo it: the call
    // succeeds, the document stays under the root, and the log entry with its status is what tells
    // of the failure.
    void folderMoveFailureKeepsTheDocument()
    {
        const auto created = await(client(QStringLiteral("no_such_folder")).createDocument(QStringLiteral("Doc")));
        QVERIFY(created.hasValue());
        QCOMPARE(m_google->document(created->id)->parents, QStringList{QStringLiteral("root")});
        QVERIFY(logText().contains(QStringLiteral("[app] Google Drive folder move failed; the document stays where Drive put it status=404")));

        // A blank folder setting means no folder.
        const auto unfiled = await(client(QStringLiteral("  ")).createDocument(QStringLiteral("Doc")));
        QVERIFY(unfiled.hasValue());
        // The one move request is that of the unknown folder above; the blank setting added none.
        QCOMPARE(m_google->requests(Route::driveFile).size(), 1);
    }

    void idsAreCheckedBeforeAnyRequest()
    {
        // The folder id goes into the query of the move, where an unchecked "&" would start
        // another parameter. It is checked ahead of the creation, although it is needed only
        // afterwards.
        const auto badFolder = await(client(QStringLiteral("folder&removeParents=x")).createDocument(QStringLiteral("Doc")));
        QVERIFY(badFolder.error().is<GoogleDocsError>(GoogleDocsError::Kind::invalidIdentifier));
        const GoogleDocsLiveClient docs = client();
        QVERIFY(await(docs.render(syncState(), QStringLiteral("../x"))).error().is<GoogleDocsError>(GoogleDocsError::Kind::invalidIdentifier));
        QVERIFY(await(docs.readPlainText(QStringLiteral("a b"))).error().is<GoogleDocsError>(GoogleDocsError::Kind::invalidIdentifier));
        QVERIFY(await(docs.renameDocument(QStringLiteral("x?y=1"), QStringLiteral("t"))).error().is<GoogleDocsError>(GoogleDocsError::Kind::invalidIdentifier));
        // Counts token requests as well: a bad id is refused before a token is even asked for.
        QVERIFY(m_google->requests().isEmpty());
    }

    // Starts from settings that do give a client, then takes away one condition at a time: the
    // switch, the refresh token and the client id. The client secret is empty throughout, so it is
    // not a condition for getting a client.
    void clientNeedsSwitchTokenAndClientId()
    {
        const GoogleEndpoints endpoints = GoogleEndpoints::at(m_google->baseUrl());
        const GoogleOAuthClient oauth{QStringLiteral("client"), QString()};
        const GoogleDocsSettings on{true, oauth, std::nullopt};
        QVERIFY(GoogleDocsLiveClient::make(on, QStringLiteral("token"), &m_network, endpoints));
        QVERIFY(!GoogleDocsLiveClient::make(GoogleDocsSettings{false, oauth, std::nullopt}, QStringLiteral("token"), &m_network, endpoints));
        QVERIFY(!GoogleDocsLiveClient::make(on, std::nullopt, &m_network, endpoints));
        QVERIFY(!GoogleDocsLiveClient::make(GoogleDocsSettings{true, std::nullopt, std::nullopt}, QStringLiteral("token"), &m_network, endpoints));
    }

    void unansweredAndUnreachable()
    {
        // The server gives the token as usual and then leaves the create request hanging, so it is
        // that request which runs into the 300 ms limit.
        m_google->answerNext(Route::createDocument, Reply::never());
        const auto timedOut = await(client(std::nullopt, std::chrono::milliseconds(300)).createDocument(QStringLiteral("x")));
        QVERIFY(timedOut.error().is<NetworkError>(NetworkError::Kind::timedOut));
        const QString timedOutText = timedOut.error().description();
        // The port differs from run to run, so only the start and the end are compared; 300 ms
        // must read as 0.3 s.
        QVERIFY2(timedOutText.startsWith(QStringLiteral("No answer from http://127.0.0.1:")) && timedOutText.endsWith(QStringLiteral(" within 0.3 s.")),
                 qPrintable(timedOutText));

        // Here the connection breaks at the token step, before a whole answer has arrived, which
        // counts as a transport failure and not as an unreadable answer.
        m_google->answerNext(Route::token, Reply::json(QByteArray("{}")).droppingConnection());
        QVERIFY(await(client().createDocument(QStringLiteral("x"))).error().is<NetworkError>(NetworkError::Kind::transport));

        // Listening briefly lets the system pick a free port; after closing it, nothing is
        // expected to answer there and the connection is refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl closedUrl(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
        closed.close();
        const auto refused = await(GoogleOAuth(&m_network, GoogleEndpoints::at(closedUrl)).accessToken(m_refreshToken, oauthClient()));
        QVERIFY(refused.error().is<NetworkError>(NetworkError::Kind::transport));
        // The message names the full address asked, including the "/token" that at() appended.
        QVERIFY2(refused.error().description().startsWith(QStringLiteral("Could not reach %1/token: ").arg(closedUrl.toString())),
                 qPrintable(refused.error().description()));
        QVERIFY(m_google->documentIds().isEmpty());
    }

    void formBodyEncodesEverythingButUnreserved()
    {
        // Slash, plus, space, ampersand and equals sign inside the token are all encoded, the
        // space as %20 and not as "+", while "~", ".", "_" and "-" stay. The second pair shows
        // that names are encoded too and that a null value still leaves its "=".
        QCOMPARE(GoogleOAuth::formBody({{QStringLiteral("refresh_token"), QStringLiteral("1//0a+b c&d=e~f.g_h-i")}, {QStringLiteral("x y"), QString()}}),
                 QByteArray("refresh_token=1%2F%2F0a%2Bb%20c%26d%3De~f.g_h-i&x%20y="));
    }

    // The token address stands for all endpoints, since they are built from the same base. The
    // rows cover the slash that is cut off, the path prefix that is kept, and the three ways to be
    // refused: plain http to another host, credentials, and text that is no address.
    void endpointsFromTheEnvironment_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("token"); // empty: refused
        QTest::newRow("unset") << QString() << QStringLiteral("https://oauth2.googleapis.com/token");
        QTest::newRow("loopback http") << QStringLiteral("http://127.0.0.1:8080/") << QStringLiteral("http://127.0.0.1:8080/token");
        QTest::newRow("localhost http") << QStringLiteral("http://localhost:9") << QStringLiteral("http://localhost:9/token");
        QTest::newRow("https with a path") << QStringLiteral("https://proxy.example.com/google") << QStringLiteral("https://proxy.example.com/google/token");
        QTest::newRow("plain http elsewhere") << QStringLiteral("http://proxy.example.com") << QString();
        QTest::newRow("with credentials") << QStringLiteral("https://user:pw@proxy.example.com") << QString();
        QTest::newRow("not an address") << QStringLiteral("::nonsense") << QString();
    }

    void endpointsFromTheEnvironment()
    {
        QFETCH(QString, value);
        QFETCH(QString, token);
        const QByteArray previous = qgetenv(GoogleEndpoints::environmentVariable);
        qputenv(GoogleEndpoints::environmentVariable, value.toUtf8());
        const Result<GoogleEndpoints> endpoints = GoogleEndpoints::fromEnvironment();
        // Put back before the first check, because a failing check leaves the function at once and
        // the changed value would reach later tests. A variable that was unset comes back empty,
        // which fromEnvironment() treats alike.
        qputenv(GoogleEndpoints::environmentVariable, previous);
        QCOMPARE(endpoints.hasValue(), !token.isEmpty());
        if (endpoints) {
            QCOMPARE(endpoints->token.toString(), token);
        } else {
            QVERIFY(endpoints.error().is<GoogleEndpointsError>(GoogleEndpointsError::Kind::unusableBaseURL));
            QCOMPARE(endpoints.error().description(),
                     QStringLiteral("KELVRA_GOOGLE_BASE_URL must be an https address, or an http address on this machine; it is \"%1\".")
                         .arg(value));
        }
    }
};

// Supplies a main() with a QCoreApplication, enough for the event loop that networking needs, and
// without a display. The include below is required because the Q_OBJECT class is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(GoogleDocsClientTest)
#include "test_google_docs_client.moc"
