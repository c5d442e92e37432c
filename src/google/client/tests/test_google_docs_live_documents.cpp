// Live notes in a Google Doc, end to end against the stand-in Google server: the document is made
// with the recording's base name, follows the note, is renamed once the agent names the meeting,
// and what someone types into it reaches the agent.
#include "google/client/google_docs_live_documents.h"
#include "notes/live/agent_live_notes_session.h"

#include "base/paths.h"
#include "fake_google_server.h"
#include "live_notes_fakes.h"
#include "temp_home.h"

#include <QNetworkAccessManager>
#include <QTest>

using namespace kelvra;
using namespace std::chrono_literals;
using kelvra::testing::FakeGoogleServer;

namespace {

// Turns follow each other without gaps: k = 1 covers 0 to 10 and k = 9 covers 80 to 90. The number
// in the text keeps them distinct.
TranscriptTurn spoken(int k)
{
    TranscriptTurn turn;
    turn.speaker = Speaker::other;
    turn.startTime = 10.0 * (k - 1);
    turn.endTime = 10.0 * k;
    turn.text = QStringLiteral("Part %1 of a long discussion about the pricing of the new plan.").arg(k);
    return turn;
}

// Returns the whole transcript from turn 1, not just the new part, so upTo(18) repeats the nine
// turns of upTo(9) and adds nine more.
QVector<TranscriptTurn> upTo(int turns)
{
    QVector<TranscriptTurn> all;
    for (int k = 1; k <= turns; ++k) all.append(spoken(k));
    return all;
}

} // namespace

class GoogleDocsLiveDocumentsTest : public QObject {
    Q_OBJECT

    testing::TempHome m_home;
    // Passed by pointer to the client below; as a member it outlives the documents and sessions,
    // which are local to the test function.
    QNetworkAccessManager m_network;

private Q_SLOTS:
    // Qt Test runs this once before the test functions and skips them if it fails, so the folder
    // named in the settings exists before a session writes there.
    void initTestCase() { QVERIFY(Paths::ensureDirectories(StorageFolder::standard()).hasValue()); }

    void liveNoteLivesInTheDocument()
    {
        FakeGoogleServer google;
        QVERIFY(google.isListening());
        // Shared by both sessions below, so the later failure comes from the refused creation and
        // not from a different sign-in or client.
        auto documents = std::make_shared<GoogleDocsLiveDocuments>(
            GoogleDocsLiveClient(google.grantRefreshToken(), GoogleOAuthClient{google.clientId(), google.clientSecret()}, std::nullopt, &m_network, GoogleEndpoints::at(google.baseUrl())));
        auto agent = std::make_shared<testing::ScriptedAgent>();
        // The test and the update timers hold the same clock, so time passes for a session just
        // when the test advances it.
        auto clock = std::make_shared<testing::VirtualClock>();
        // Both sessions append here through a captured reference. It is declared before them so
        // that it is destroyed after them, and last() is the newest presentation from either one.
        QVector<LiveNotesPresentation> shown;
        // The base name 260303-1405 appears both in the note paths and as the first document title
        // checked below.
        LiveNotesSessionSettings settings{QStringLiteral("Manual Recording"), QStringLiteral("260303-1405"), QDateTime::currentDateTime(),
                                          StorageFolder::standard().notes() + QStringLiteral("/260303-1405-live.md"), StorageFolder::standard().notes() + QStringLiteral("/260303-1405.md")};
        AgentLiveNotesSession session(settings, agent, documents, nullptr, [&shown](const LiveNotesPresentation& p) { shown.append(p); },
                                      std::make_unique<testing::VirtualUpdateTimer>(clock));
        QVERIFY(session.writeInitialNote().hasValue());
        QCoro::waitFor(session.start());
        QCOMPARE(shown.last().status, QStringLiteral("Collaborative Google Doc ready"));
        QCOMPARE(google.documentIds().size(), 1);
        const QString id = google.documentIds().first();
        QCOMPARE(google.document(id)->title, QStringLiteral("260303-1405"));
        QVERIFY(shown.last().url.contains(id));

        // Queued before the clock moves, because advancing it is what sets off the agent's turn.
        // The title must reach the document's name and the text its body, which the checks after
        // the turn confirm.
        agent->answers.push_back(QStringLiteral("{\"title\":\"Pricing of the new plan\",\"ops\":[{\"op\":\"add\",\"section\":\"Decisions\",\"id\":\"b1\",\"text\":\"Keep the free tier\"}],\"reconRequests\":[]}"));
        session.updateTurns(upTo(9));
        clock->advance(90);
        // The wait runs the event loop, which the network replies need. Its limit is 20 seconds of
        // real time, independent of the virtual clock.
        QTRY_VERIFY_WITH_TIMEOUT(!session.isTurnRunning(), 20000);
        QCOMPARE(shown.last().status, QStringLiteral("Google Doc updated"));
        QCOMPARE(google.document(id)->title, QStringLiteral("Pricing of the new plan"));
        QVERIFY2(google.document(id)->body.text().contains(QStringLiteral("Keep the free tier")), qPrintable(google.document(id)->body.text()));

        // Someone edits the document between two updates; the next prompt shows their text.
        google.editDocument(id, {QStringLiteral("Pricing of the new plan"), QStringLiteral("Decisions"),
                                 QStringLiteral("Keep the free tier for students only")});
        // No second answer is queued, since this round checks what the agent is asked and not what
        // it replies.
        session.updateTurns(upTo(18));
        clock->advance(90);
        QTRY_VERIFY_WITH_TIMEOUT(!session.isTurnRunning(), 20000);
        QCOMPARE(agent->prompts.size(), 2);
        const QString prompt = agent->prompts.last();
        // Cuts the prompt from the first marker up to the second, so the edited sentence has to
        // appear in the readback itself; finding it elsewhere in the prompt would prove nothing.
        const QString readback = prompt.mid(prompt.indexOf(QStringLiteral("DOCUMENT_READBACK")), prompt.indexOf(QStringLiteral("VERIFIED_LINKS_POOL")) - prompt.indexOf(QStringLiteral("DOCUMENT_READBACK")));
        QVERIFY2(readback.contains(QStringLiteral("Keep the free tier for students only")), qPrintable(prompt));

        // A document that cannot be made leaves the session writing locally.
        google.answerNext(FakeGoogleServer::Route::createDocument, FakeGoogleServer::Reply::json("{\"error\":{\"code\":403,\"message\":\"denied\"}}", 403));
        AgentLiveNotesSession local(settings, agent, documents, nullptr, [&shown](const LiveNotesPresentation& p) { shown.append(p); },
                                    std::make_unique<testing::VirtualUpdateTimer>(clock));
        QCoro::waitFor(local.start());
        QCOMPARE(shown.last().status, QStringLiteral("Google Doc unavailable \u2014 writing notes locally"));
        QCOMPARE(shown.last().kind, LiveNotesPresentation::Kind::localMarkdown);
        QVERIFY(shown.last().error.has_value());
        // Still the one document from the first session: the refused creation added none.
        QCOMPARE(google.documentIds().size(), 1);
    }
};

// Runs with an event loop but without a GUI. The moc include after it is needed because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(GoogleDocsLiveDocumentsTest)
#include "test_google_docs_live_documents.moc"
