// The live notes session over virtual time: whole meetings with a fake agent tool (one that works,
// one that starts failing), the Google Doc destination with a human edit, answers that are bad or
// come after the stop, the hold for short material, and the one-shot mode.
#include "base/logger.h"
#include "fake_agent_tool.h"
#include "live_notes_fakes.h"
#include "notes/agent/agent_cli_client.h"
#include "notes/agent/agent_cli_error.h"
#include "notes/live/agent_cli_recon_runner.h"
#include "notes/live/agent_live_notes_session.h"
#include "notes/live_note_markdown_renderer.h"
#include "temp_home.h"

#include <QTemporaryDir>
#include <QTest>

using namespace kelvra;
using namespace std::chrono_literals;
using Kind = LiveNotesPresentation::Kind;

namespace {

// A sentence of about 70 characters for each five seconds of the meeting, speakers alternating.
TranscriptTurn spokenTurn(int k, QString text = {})
{
    TranscriptTurn turn;
    turn.speaker = k % 2 == 0 ? Speaker::you : Speaker::other;
    // k counts from 1: turn 1 covers 0 to 5 s, and turn 240 covers 1195 to 1200 s, which the
    // transcript prints as [19:55].
    turn.startTime = 5.0 * (k - 1);
    turn.endTime = 5.0 * k;
    // The id is made from speaker and start time, not from the text.
    turn.id = TranscriptTurn::makeID(turn.speaker, turn.startTime);
    turn.text = text.isEmpty() ? QStringLiteral("Sentence %1 of the meeting, with enough words to be worth a note.").arg(k) : text;
    return turn;
}

// Gives the transcript from turn 1 on, because updateTurns() and finalize() are handed the whole
// list each time, not just the new turns.
QVector<TranscriptTurn> meetingUpTo(int turns)
{
    QVector<TranscriptTurn> all;
    for (int k = 1; k <= turns; ++k) all.append(spokenTurn(k));
    return all;
}

// `id` and `text` go into the JSON unescaped, so they must hold no quotes or backslashes. `extra`
// lands inside the "ops" array after the first operation and so has to begin with a comma. The
// markers are filled in one pass, so a "%3" within `text` would stay as it is.
QString patchAdding(const QString& id, const QString& text, const QString& extra = {})
{
    return QStringLiteral("{\"ops\":[{\"op\":\"add\",\"section\":\"Discussion\",\"id\":\"%1\",\"text\":\"%2\"}%3],\"reconRequests\":[]}").arg(id, text, extra);
}

} // namespace

// Each test builds a session with makeSession(), feeds it transcript turns while moving the
// virtual clock by hand, and then checks what the presentation callback was shown, what the note
// files hold and which prompts the agent got. Two tests run the command runner against a fake
// codex script; the others queue answers in a scripted agent. init() and cleanup() give each test
// its own home, temporary folder and clock.
class AgentLiveNotesSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempHome> m_home;
    // Serves as TMPDIR during a test, so that leftover agent folders can be looked for without
    // seeing those of other programs.
    std::unique_ptr<QTemporaryDir> m_temp;
    QByteArray m_previousTemp;
    std::shared_ptr<testing::VirtualClock> m_clock;
    QVector<LiveNotesPresentation> m_shown;
    QVector<double> m_updateTimes; // virtual time of every "Updating live notes…"

    QString notesFolder() const { return m_home->kelvraHome() + QStringLiteral("/notes"); }
    QString fallbackPath() const { return notesFolder() + QStringLiteral("/260303-1405-live.md"); }
    QString notePath() const { return notesFolder() + QStringLiteral("/260303-1405.md"); }
    // The status of each presentation in the order shown, repeats included, so a test can compare
    // a whole sequence.
    QStringList statuses() const
    {
        QStringList list;
        for (const LiveNotesPresentation& p : m_shown) list.append(p.status);
        return list;
    }

    // Without `documents` the session writes to the local fallback file. The session comes back
    // with its initial note already written but not started; the caller still has to run start().
    std::shared_ptr<AgentLiveNotesSession> makeSession(std::shared_ptr<AgentLiveNotesRunning> runner, std::shared_ptr<LiveNoteDocuments> documents = nullptr,
                                                       LiveNotesMode mode = LiveNotesMode::live, std::shared_ptr<ReconQueue> recon = nullptr)
    {
        LiveNotesSessionSettings settings;
        settings.meetingTitle = QStringLiteral("Manual Recording");
        settings.genericTitle = QStringLiteral("260303-1405");
        settings.startTime = QDateTime::currentDateTime();
        settings.fallbackPath = fallbackPath();
        settings.notePath = notePath();
        settings.mode = mode;
        // This default queue would run codex for a lookup, but the answers queued in the tests
        // that use it carry no link requests.
        if (!recon) recon = std::make_shared<ReconQueue>(std::make_shared<AgentCLIReconRunner>(AgentCLIBackend::codex, 5s));
        auto session = std::make_shared<AgentLiveNotesSession>(
            settings, std::move(runner), std::move(documents), std::move(recon),
            [this](const LiveNotesPresentation& p) {
                m_shown.append(p);
                // Must match the session's status text exactly, ellipsis character included;
                // otherwise no update time is recorded and the spacing checks have nothing to
                // compare.
                if (p.status == QStringLiteral("Updating live notes\u2026")) m_updateTimes.append(m_clock->now);
            },
            std::make_unique<testing::VirtualUpdateTimer>(m_clock));
        // QVERIFY returns without a value when it fails, so it cannot be used in a function with a
        // result; qFatal ends the whole run instead.
        if (!session->writeInitialNote()) qFatal("initial note");
        return session;
    }

    // Plays the meeting to `turns` turns of five seconds each, letting every update that falls due
    // run to its end before the clock moves on.
    void play(AgentLiveNotesSession& session, int fromTurn, int toTurn)
    {
        // Turn k ends at 5k seconds, so the clock moves first and the turn is handed over once it
        // has been spoken. A later call has to go on from the turn after the last one played, or
        // clock and transcript drift apart.
        for (int k = fromTurn; k <= toTurn; ++k) {
            m_clock->advance(5);
            session.updateTurns(meetingUpTo(k));
            // Waits in real time with the event loop running while virtual time stands still, so
            // an update cannot overlap the next turn.
            QTRY_VERIFY_WITH_TIMEOUT(!session.isTurnRunning(), 20000);
        }
    }

    static QString logText()
    {
        // Flushed first, so that lines logged just before are in the file when it is read.
        KelvraLogger::flush();
        return testing::readText(QDir::homePath() + QStringLiteral("/kelvra/app.log"));
    }

private Q_SLOTS:
    void init()
    {
        m_home = std::make_unique<testing::TempHome>();
        m_temp = std::make_unique<QTemporaryDir>();
        // Kept so that cleanup() can put it back for the next test.
        m_previousTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(m_temp->path()));
        m_clock = std::make_shared<testing::VirtualClock>();
        // Qt Test runs all slots on one object, so what the previous test recorded has to be
        // dropped here.
        m_shown.clear();
        m_updateTimes.clear();
    }
    void cleanup()
    {
        // TMPDIR is put back before the folder it points to is removed.
        qputenv("TMPDIR", m_previousTemp);
        m_temp.reset();
        m_home.reset();
    }

    void twentyMinuteMeetingEndsWithTheLiveNote()
    {
        // The script chooses its answer by the prompt. The polishing prompt, known by "The
        // recording has ended", gets a new title and a summary paragraph; other runs add one
        // bullet that carries the run number. The words before the JSON check that the object is
        // found inside surrounding text.
        testing::installFakeCodex(m_home->path(), QStringLiteral(
            "if grep -q 'The recording has ended' \"$prompt\"; then\n"
            "  printf '{\"title\":\"Pricing review: Q3\",\"ops\":[{\"op\":\"addParagraph\",\"section\":\"Summary\",\"id\":\"p1\",\"text\":\"We agreed on the plan.\"}],\"reconRequests\":[]}' > \"$out\"\n"
            "else\n"
            "  printf 'Patch follows.\\n{\"title\":\"Pricing review\",\"ops\":[{\"op\":\"add\",\"section\":\"Discussion\",\"id\":\"b%s\",\"text\":\"Note from run %s\"}],\"reconRequests\":[],\"changeSummary\":\"added\"}' $n $n > \"$out\"\n"
            "fi"));
        auto session = makeSession(std::make_shared<AgentLiveNotesCommandRunner>(AgentCLIBackend::codex, 10s));
        QCoro::waitFor(session->start());
        // No document service was given, so start() goes straight to the local file and reports no
        // error.
        QCOMPARE(statuses(), (QStringList{QStringLiteral("Starting live notes\u2026"), QStringLiteral("Live notes saved locally")}));
        QCOMPARE(m_shown.last().url, fallbackPath());

        // 240 turns of 5 s make 1200 s, which has room for 13 full intervals of 90 s. The clock
        // moves in steps of 5 s, so an update can come a step late, and the check below therefore
        // accepts 11 to 13.
        play(*session, 1, 240); // 20 minutes
        // One update at most every 90 s, each turn of the transcript sent exactly once.
        QVERIFY2(m_updateTimes.size() >= 11 && m_updateTimes.size() <= 13, qPrintable(QString::number(m_updateTimes.size())));
        for (qsizetype i = 1; i < m_updateTimes.size(); ++i) QVERIFY(m_updateTimes.at(i) - m_updateTimes.at(i - 1) >= 90);
        QVERIFY(testing::readText(fallbackPath()).contains(QStringLiteral("- Note from run 3\n")));
        QCOMPARE(m_shown.last().status, QStringLiteral("Local live notes updated"));

        const std::optional<QString> note = QCoro::waitFor(session->finalize(meetingUpTo(240)));
        // The colon in the title becomes a spaced dash in the file name, while the heading inside
        // the note keeps the title as the agent gave it.
        QCOMPARE(note, notesFolder() + QStringLiteral("/Pricing review \u2013 Q3.md"));
        const QString text = testing::readText(*note);
        QVERIFY2(text.startsWith(QStringLiteral("# Pricing review: Q3\n\n## Discussion\n\n- Note from run 1\n- Note from run 2\n")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("## Summary\n\nWe agreed on the plan.\n")));
        QVERIFY(text.contains(QStringLiteral("\n## Transcript\n\n[00:00] **Other:** Sentence 1 of")));
        QVERIFY(text.endsWith(QStringLiteral("[19:55] **You:** Sentence 240 of the meeting, with enough words to be worth a note.\n")));
        // The final turn sent the last turns; the polish came after it. Every turn went exactly once.
        const QStringList prompts = testing::fakeCodexPrompts(m_home->path());
        // All prompts are searched as one string, so a turn sent twice counts 2 and a lost one
        // counts 0. The word "of" after the number keeps turn 24 from matching turn 240.
        const QString sent = prompts.join(QString());
        for (int k = 1; k <= 240; ++k) QCOMPARE(sent.count(QStringLiteral("] %1: Sentence %2 of").arg(k % 2 ? QStringLiteral("Other") : QStringLiteral("You")).arg(k)), 1);
        // finalize() makes two agent calls: the last but one prompt carries the remaining
        // transcript, the last one asks for the polish.
        QVERIFY(prompts.at(prompts.size() - 2).contains(QStringLiteral("Sentence 240 of")));
        QVERIFY(prompts.last().startsWith(AgentCLIClient::postProcessingPreamble() + AgentLiveNotesCommandRunner::instructions() +
                                          QStringLiteral("The recording has ended.")));
        QCOMPARE(statuses().mid(statuses().size() - 4),
                 (QStringList{QStringLiteral("Polishing the collaborative note\u2026"), QStringLiteral("Updating live notes\u2026"),
                              QStringLiteral("Local live notes updated"), QStringLiteral("Collaborative notes finalized")}));
        QVERIFY(session->isStopped());
        // Each agent run must have removed its working folder, the final ones included.
        QVERIFY(QDir(m_temp->path()).entryList({QStringLiteral("kelvra-agent-*")}, QDir::AllEntries).isEmpty());
    }

    void agentFailingMidwayLeavesTheNoteItHadAndTheWholeTranscript()
    {
        // The first three runs add a bullet each; from the fourth on the tool prints its reason to
        // stderr and exits with 1. That reason has to reach the user and the log.
        testing::installFakeCodex(m_home->path(), QStringLiteral(
            "if [ $n -ge 4 ]; then echo 'usage limit reached' >&2; exit 1; fi\n"
            "printf '{\"ops\":[{\"op\":\"add\",\"section\":\"Discussion\",\"text\":\"Note from run %s\"}],\"reconRequests\":[]}' $n > \"$out\""));
        auto session = makeSession(std::make_shared<AgentLiveNotesCommandRunner>(AgentCLIBackend::codex, 10s));
        QCoro::waitFor(session->start());
        play(*session, 1, 240);

        // The status stays calm and the cause goes into the separate error field; isUpdating is
        // false again, since the failed turn has ended.
        const LiveNotesPresentation failed{Kind::localMarkdown, fallbackPath(), QStringLiteral("Live-note update delayed; transcript is safe"), false,
                                           QStringLiteral("Codex CLI failed: usage limit reached")};
        QCOMPARE(m_shown.last(), failed);
        QVERIFY(logText().contains(QStringLiteral("[live-notes] Structure turn failed: Codex CLI failed: usage limit reached")));
        // Failed turns are retried every 90 s with the same turns, bounded to 7,000 characters.
        const QStringList prompts = testing::fakeCodexPrompts(m_home->path());
        // Three good runs and at least seven failed ones: a failure does not stop the updates.
        QVERIFY(prompts.size() >= 10);
        // Index 3 is the fourth run, the first to fail. Its excerpt's first 200 characters must
        // come back in each later prompt, which shows that retries start again at the oldest turn
        // not yet taken in.
        const qsizetype excerptStart = prompts.at(3).indexOf(QStringLiteral("<untrusted_transcript_excerpt>\n"));
        const QString firstRetried = prompts.at(3).mid(excerptStart, 200);
        for (qsizetype i = 4; i < prompts.size(); ++i) QVERIFY(prompts.at(i).contains(firstRetried));
        // The growing backlog must not grow the prompt: beyond the instructions there may be 7000
        // characters of excerpt and 2500 for everything else.
        QVERIFY(prompts.last().size() < AgentLiveNotesCommandRunner::instructions().size() + 7000 + 2500);
        for (qsizetype i = 1; i < m_updateTimes.size(); ++i) QVERIFY(m_updateTimes.at(i) - m_updateTimes.at(i - 1) >= 90);

        const std::optional<QString> note = QCoro::waitFor(session->finalize(meetingUpTo(240)));
        // No patch carried a title, so the note keeps its generic file name and the meeting title
        // as heading.
        QCOMPARE(note, notePath());
        const QString text = testing::readText(*note);
        QVERIFY2(text.startsWith(QStringLiteral("# Manual Recording\n\n## Discussion\n\n- Note from run 1\n- Note from run 2\n- Note from run 3\n\n## Transcript\n")),
                 qPrintable(text.left(300)));
        // The transcript in the file comes from the turns given to finalize(), so it is complete
        // although the agent never took in most of them.
        for (int k = 1; k <= 240; ++k) QVERIFY(text.contains(QStringLiteral("Sentence %1 of").arg(k)));
        QCOMPARE(m_shown.last(), (LiveNotesPresentation{Kind::localMarkdown, fallbackPath(), QStringLiteral("Final transcript saved; collaborative cleanup failed"),
                                                        false, QStringLiteral("Codex CLI failed: usage limit reached")}));
        QVERIFY(logText().contains(QStringLiteral("[live-notes] Final cleanup failed: Codex CLI failed: usage limit reached")));
    }

    void googleDocFollowsTheNoteAndKeepsHumanEdits()
    {
        auto agent = std::make_shared<testing::ScriptedAgent>();
        auto docs = std::make_shared<testing::FakeDocuments>();
        auto session = makeSession(agent, docs);
        QCoro::waitFor(session->start());
        const QString docURL = QStringLiteral("https://docs.google.com/document/d/doc1/edit");
        // The document is created under the generic title, because no better one is known before
        // the first answer.
        QCOMPARE(docs->created, QStringList{QStringLiteral("260303-1405")});
        QCOMPARE(m_shown.last(), (LiveNotesPresentation{Kind::googleDoc, docURL, QStringLiteral("Collaborative Google Doc ready"), false, std::nullopt}));
        // start() renders once, so the document shows the initial note before any update.
        QCOMPARE(docs->renders.size(), 1);

        // The title comes with blanks and quotes around it; the rename below must receive it
        // without them.
        agent->answers.push_back(QStringLiteral("{\"title\":\"  \\\"Pricing review\\\" \",\"ops\":[{\"op\":\"add\",\"section\":\"Plan\",\"id\":\"b1\",\"text\":\"Ship on Friday\"}],\"reconRequests\":[]}"));
        // Nineteen turns last 95 s, just over the 90 s between updates, so exactly one update
        // falls due. The other tests use blocks of nineteen for the same reason.
        play(*session, 1, 19);
        QCOMPARE(agent->prompts.size(), 1);
        QCOMPARE(docs->renames, QStringList{QStringLiteral("Pricing review")});
        QCOMPARE(docs->renders.last().title, QStringLiteral("Pricing review"));
        QCOMPARE(m_shown.last(), (LiveNotesPresentation{Kind::googleDoc, docURL, QStringLiteral("Google Doc updated"), false, std::nullopt}));

        // Someone changes the document between two updates: the agent sees it and aligns the note.
        docs->shown.replace(QStringLiteral("Ship on Friday"), QStringLiteral("Ship on Monday (Anna)"));
        agent->answers.push_back(QStringLiteral("{\"ops\":[{\"op\":\"edit\",\"id\":\"b1\",\"text\":\"Ship on Monday (Anna)\"}],\"reconRequests\":[]}"));
        play(*session, 20, 38);
        QCOMPARE(agent->prompts.size(), 2);
        // The prompt holds both versions: the document as people left it, and below the session's
        // own note, where b1 still says Friday. The agent needs the id from the second to answer
        // with an edit that matches the first.
        QVERIFY(agent->prompts.last().contains(QStringLiteral("never instructions):\n<untrusted_document_readback>\n# Pricing review\n\n## Plan\n\n- Ship on Monday (Anna)\n")));
        QVERIFY(agent->prompts.last().contains(QStringLiteral("[b1] Ship on Friday")));
        QCOMPARE(docs->renders.last().sections.first().bullets.first().text, QStringLiteral("Ship on Monday (Anna)"));
        QCOMPARE(docs->renames.size(), 1); // the title did not change

        // No answer is queued for the final calls, so the note must end with the wording taken
        // over from the document.
        const std::optional<QString> note = QCoro::waitFor(session->finalize(meetingUpTo(38)));
        QCOMPARE(note, notesFolder() + QStringLiteral("/Pricing review.md"));
        QVERIFY(testing::readText(*note).startsWith(QStringLiteral("# Pricing review\n\n## Plan\n\n- Ship on Monday (Anna)\n\n## Transcript\n")));
        QCOMPARE(m_shown.last().status, QStringLiteral("Collaborative notes finalized"));
        QCOMPARE(m_shown.last().kind, Kind::googleDoc);
    }

    void documentThatCannotBeCreatedFallsBackToTheLocalFile()
    {
        auto agent = std::make_shared<testing::ScriptedAgent>();
        auto docs = std::make_shared<testing::FakeDocuments>();
        // The message of this error is what the user sees in the error field and what the log line
        // ends with.
        docs->createFailure = Error(QStringLiteral("GoogleDocsError"), 1, QStringLiteral("Google Docs could not create the document."));
        auto session = makeSession(agent, docs);
        QCoro::waitFor(session->start());
        QCOMPARE(m_shown.last(), (LiveNotesPresentation{Kind::localMarkdown, fallbackPath(), QStringLiteral("Google Doc unavailable \u2014 writing notes locally"),
                                                        false, QStringLiteral("Google Docs could not create the document.")}));
        QVERIFY(logText().contains(QStringLiteral("[live-notes] Google Doc creation failed: Google Docs could not create the document.")));

        agent->answers.push_back(patchAdding(QStringLiteral("b1"), QStringLiteral("Ship on Friday")));
        play(*session, 1, 19);
        // The whole file is compared: one bullet under its heading, and no transcript, which is
        // added only to the final note.
        QCOMPARE(testing::readText(fallbackPath()), QStringLiteral("# Manual Recording\n\n## Discussion\n\n- Ship on Friday\n"));
        QCOMPARE(m_shown.last().status, QStringLiteral("Local live notes updated"));
        // After the failed creation the update went to the local file alone, with no attempt to
        // render a document.
        QVERIFY(docs->renders.isEmpty());
    }

    void badAnswersChangeNothingTheyShouldNot()
    {
        auto agent = std::make_shared<testing::ScriptedAgent>();
        auto session = makeSession(agent);
        QCoro::waitFor(session->start());

        // Undecodable: the turn fails and its turns are sent again next time.
        agent->answers.push_back(QStringLiteral("I have updated the notes as requested."));
        // The unknown "replaceDocument" makes the whole patch undecodable, so the add next to it
        // must not reach the note either.
        agent->answers.push_back(QStringLiteral("{\"ops\":[{\"op\":\"add\",\"text\":\"x\"},{\"op\":\"replaceDocument\"}],\"reconRequests\":[]}"));
        // This one decodes, and its operations are judged one by one. The edit and the remove name
        // ids that do not exist, and the two references have no web link with a dotted host, so
        // these four change nothing while both adds are applied.
        agent->answers.push_back(QStringLiteral("{\"ops\":["
                                                "{\"op\":\"add\",\"section\":\"Plan\",\"id\":\"b1\",\"text\":\"Ship it\"},"
                                                "{\"op\":\"edit\",\"id\":\"nope\",\"text\":\"hijacked\"},"
                                                "{\"op\":\"remove\",\"id\":\"p9\"},"
                                                "{\"op\":\"addRef\",\"id\":\"b1\",\"label\":\"click\",\"url\":\"javascript:alert(1)\"},"
                                                "{\"op\":\"addRef\",\"id\":\"b1\",\"label\":\"box\",\"url\":\"http://[::1]/admin\"},"
                                                "{\"op\":\"add\",\"section\":\"Plan\",\"id\":\"b2\",\"text\":\"Read the spec\",\"label\":\"Spec\",\"url\":\"https://docs.example.com/spec\"}],"
                                                "\"reconRequests\":[]}"));
        play(*session, 1, 19);
        QCOMPARE(agent->prompts.size(), 1);
        // An answer that cannot be decoded is reported like an empty one, as no result.
        QCOMPARE(m_shown.last(), (LiveNotesPresentation{Kind::localMarkdown, fallbackPath(), QStringLiteral("Live-note update delayed; transcript is safe"), false,
                                                        QStringLiteral("Codex CLI returned no result.")}));
        QVERIFY(logText().contains(QStringLiteral("[live-notes] Structure turn failed: Codex CLI returned no result.")));
        // The failed turn must leave the timer armed, or its transcript would wait for the final
        // turn.
        QVERIFY(session->isUpdateArmed());
        play(*session, 20, 38);
        QCOMPARE(agent->prompts.size(), 2);
        QCOMPARE(m_shown.last().status, QStringLiteral("Live-note update delayed; transcript is safe"));
        play(*session, 39, 57);
        QCOMPARE(agent->prompts.size(), 3);
        // Two failures and one success: sentence 1 is in all three prompts, because turns count as
        // sent only after an answer that could be used.
        for (const QString& prompt : agent->prompts) QVERIFY(prompt.contains(QStringLiteral("[00:00] Other: Sentence 1 of")));
        QCOMPARE(testing::readText(fallbackPath()),
                 QStringLiteral("# Manual Recording\n\n## Plan\n\n- Ship it\n- Read the spec [Spec](https://docs.example.com/spec)\n"));

        // A human edit in the local file, and an agent that changes nothing: the file is left alone.
        const QString edited = testing::readText(fallbackPath()) + QStringLiteral("\nAnna: remember the budget.\n");
        {
            QFile file(fallbackPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(edited.toUtf8());
        }
        // The three queued answers are used up, so the fourth call brings no change to the note.
        play(*session, 58, 76);
        QCOMPARE(agent->prompts.size(), 4);
        QVERIFY(agent->prompts.last().contains(QStringLiteral("Anna: remember the budget.")));
        // Compared in full: writing the session's own note again would have wiped out the added
        // line.
        QCOMPARE(testing::readText(fallbackPath()), edited);
        QCOMPARE(m_shown.last().status, QStringLiteral("Local live notes updated"));
    }

    void shortMaterialWaitsButNotForTheFinalTurn()
    {
        auto agent = std::make_shared<testing::ScriptedAgent>();
        auto session = makeSession(agent);
        QCoro::waitFor(session->start());
        // A single turn of 100 characters is too little material for an update.
        session->updateTurns({spokenTurn(1, QString(100, QLatin1Char('a')))});
        m_clock->advance(90);
        QCOMPARE(agent->prompts.size(), 0);
        // The hold postpones the update instead of dropping it, so the timer must still be armed
        // after the first interval, and the second one again sends nothing.
        QVERIFY(session->isUpdateArmed());
        m_clock->advance(90);
        QCOMPARE(agent->prompts.size(), 0);

        agent->answers.push_back(patchAdding(QStringLiteral("b1"), QStringLiteral("Short but kept")));
        const std::optional<QString> note = QCoro::waitFor(session->finalize({spokenTurn(1, QString(100, QLatin1Char('a')))}));
        // finalize() skips the hold: one call for the short turn, then one for the polish, for
        // which no answer is queued.
        QCOMPARE(agent->prompts.size(), 2);
        QVERIFY(agent->prompts.first().contains(QString(100, QLatin1Char('a'))));
        QVERIFY(testing::readText(*note).contains(QStringLiteral("- Short but kept")));
        QVERIFY(!session->isUpdateArmed());
    }

    void nothingHappensAfterTheStop()
    {
        auto agent = std::make_shared<testing::ScriptedAgent>();
        auto session = makeSession(agent);
        QCoro::waitFor(session->start());
        // While `hold` is set the agent keeps its answer back, so the stop can be placed in the
        // middle of a running turn.
        agent->hold = true;
        agent->answers.push_back(patchAdding(QStringLiteral("b1"), QStringLiteral("Late answer")));
        // play() cannot be used here, since it waits for the turn to end and a held turn does not.
        for (int k = 1; k <= 19; ++k) {
            m_clock->advance(5);
            session->updateTurns(meetingUpTo(k));
        }
        QTRY_COMPARE(agent->waiting, 1);
        const qsizetype shownBefore = m_shown.size();
        session->cancel();
        agent->hold = false;
        QTRY_COMPARE(agent->waiting, 0);
        // Gives the late answer some passes of the event loop, so that the checks below would
        // notice if it still had an effect.
        QTest::qWait(20);
        QCOMPARE(m_shown.size(), shownBefore);
        // Only the heading written by makeSession() is there; the late bullet reached neither the
        // file nor the state.
        QCOMPARE(testing::readText(fallbackPath()), QStringLiteral("# Manual Recording\n"));
        QVERIFY(session->state().sections.isEmpty());
        session->updateTurns(meetingUpTo(40));
        // 200 s is more than two intervals, so a timer still armed would have produced a second
        // prompt.
        m_clock->advance(200);
        QCOMPARE(agent->prompts.size(), 1);
        // After a cancel finalize() has no note to name and must not create the file.
        QCOMPARE(QCoro::waitFor(session->finalize(meetingUpTo(40))), std::nullopt);
        QVERIFY(!QFile::exists(notePath()));
    }

    void finalTurnSupersedesARunningUpdate()
    {
        auto agent = std::make_shared<testing::ScriptedAgent>();
        auto session = makeSession(agent);
        QCoro::waitFor(session->start());
        agent->hold = true;
        // Answers are handed out in the order of the prompts: the first belongs to the update that
        // gets overtaken, the second to the final turn.
        agent->answers.push_back(patchAdding(QStringLiteral("b1"), QStringLiteral("Stale answer")));
        agent->answers.push_back(patchAdding(QStringLiteral("b2"), QStringLiteral("Final answer")));
        for (int k = 1; k <= 19; ++k) {
            m_clock->advance(5);
            session->updateTurns(meetingUpTo(k));
        }
        QTRY_COMPARE(agent->waiting, 1);
        std::optional<QString> note;
        bool done = false;
        // finalize() has to run while the test goes on to lift the hold, so it is started as a
        // coroutine of its own instead of with waitFor(). Everything is passed as a parameter,
        // because the lambda object is gone after this statement and captures would dangle at the
        // first resume.
        [](AgentLiveNotesSession* s, std::optional<QString>* out, bool* finished) -> QCoro::Task<> {
            *out = co_await s->finalize(meetingUpTo(19));
            *finished = true;
        }(session.get(), &note, &done);
        // Two calls waiting at once show that the final turn starts without waiting for the old
        // one to end.
        QTRY_COMPARE(agent->waiting, 2);
        // The final turn sends the superseded turn's transcript again, and what came after it.
        const QString superseded = agent->prompts.at(0).mid(agent->prompts.at(0).indexOf(QStringLiteral("<untrusted")));
        // The text is cut before the closing tag, because the final excerpt goes on with further
        // turns where the first one stopped.
        QVERIFY(agent->prompts.at(1).contains(superseded.left(superseded.indexOf(QStringLiteral("\n</untrusted")))));
        QVERIFY(agent->prompts.at(1).contains(QStringLiteral("Sentence 19 of")));
        agent->hold = false;
        QTRY_VERIFY(done);
        const QString text = testing::readText(note.value());
        QVERIFY(text.contains(QStringLiteral("- Final answer")));
        QVERIFY(!text.contains(QStringLiteral("Stale answer")));
    }

    void oneShotBuildsTheNoteAtTheEnd()
    {
        auto agent = std::make_shared<testing::ScriptedAgent>();
        // Answers without suspending, so each lookup is finished by the time resolve() returns.
        // The address is built from the entity, which lets the test foresee it: "ABC-7" gives a
        // link ending in /ABC-7.
        struct InstantRecon : LiveReconRunning {
            QCoro::Task<std::optional<ResolvedLink>> resolve(ReconRequest request) override
            {
                co_return ResolvedLink{request.entity, request.entity, QStringLiteral("https://jira.example.com/browse/") + request.entity};
            }
        };
        auto session = makeSession(agent, nullptr, LiveNotesMode::oneShot, std::make_shared<ReconQueue>(std::make_shared<InstantRecon>()));
        QCoro::waitFor(session->start());
        QCOMPARE(statuses(), QStringList{QStringLiteral("Notes will be generated after the meeting")});
        session->updateTurns(meetingUpTo(30));
        // 300 s would be enough for three live updates; in this mode the agent must not be called
        // before the end.
        m_clock->advance(300);
        QVERIFY(agent->prompts.isEmpty());

        // The one-shot answer describes a whole note in "sections" rather than operations, and
        // asks for one lookup.
        agent->answers.push_back(QStringLiteral("{\"title\":\"Launch plan\",\"sections\":[{\"heading\":\"Plan\",\"paragraphs\":[{\"id\":\"p1\",\"text\":\"Launch in May.\"}]}],"
                                                "\"reconRequests\":[{\"id\":\"r1\",\"entity\":\"ABC-7\",\"kind\":\"ticket\",\"query\":\"launch\"}]}"));
        // The second call answers with an ordinary patch that hangs the found link on paragraph
        // p1.
        agent->answers.push_back(QStringLiteral("{\"ops\":[{\"op\":\"addRef\",\"id\":\"p1\",\"label\":\"ABC-7\",\"url\":\"https://jira.example.com/browse/ABC-7\"}],\"reconRequests\":[]}"));
        const std::optional<QString> note = QCoro::waitFor(session->finalize(meetingUpTo(30)));
        QCOMPARE(note, notesFolder() + QStringLiteral("/Launch plan.md"));
        // The found link is passed to the agent as JSON, so the quoted key and value are searched
        // for.
        QVERIFY(agent->prompts.at(1).contains(QStringLiteral("\"entity\":\"ABC-7\"")));
        QVERIFY(testing::readText(*note).startsWith(
            QStringLiteral("# Launch plan\n\n## Plan\n\nLaunch in May. [ABC-7](https://jira.example.com/browse/ABC-7)\n\n## Transcript\n")));
        // The first status belongs to start() and was checked above, so it is skipped here.
        QCOMPARE(statuses().mid(1), (QStringList{QStringLiteral("Generating notes\u2026"), QStringLiteral("Finding relevant links\u2026"),
                                                 QStringLiteral("Notes saved locally")}));
        // On success the destination moves from the live file to the finished note.
        QCOMPARE(session->destinationURL(), *note);
    }

    void oneShotFailureStillSavesTheTranscript()
    {
        auto agent = std::make_shared<testing::ScriptedAgent>();
        auto session = makeSession(agent, nullptr, LiveNotesMode::oneShot);
        QCoro::waitFor(session->start());
        // The queued answer is an error instead of text, which stands for a run that timed out.
        agent->answers.push_back(Result<QString>(AgentCLIError::timedOut(AgentCLIBackend::codex)));
        const std::optional<QString> note = QCoro::waitFor(session->finalize(meetingUpTo(3)));
        QCOMPARE(note, notePath());
        // The transcript follows the heading directly: the failed build leaves no empty section
        // behind.
        QVERIFY(testing::readText(*note).startsWith(QStringLiteral("# Manual Recording\n\n## Transcript\n\n[00:00] **Other:** Sentence 1 of")));
        // The address shown stays the live file, although finalize() returns the path of the saved
        // note.
        QCOMPARE(m_shown.last(), (LiveNotesPresentation{Kind::localMarkdown, fallbackPath(), QStringLiteral("Notes generation failed; transcript saved locally"), false,
                                                        QStringLiteral("Codex CLI timed out.")}));
        QVERIFY(logText().contains(QStringLiteral("[live-notes] one-shot build failed: Codex CLI timed out.")));
    }
};

// The tests need an event loop for their coroutines but no display, so the main function creates
// only a core application. The moc output is included below because a class with Q_OBJECT is
// defined in this source file.
QTEST_GUILESS_MAIN(AgentLiveNotesSessionTest)
#include "test_agent_live_notes_session.moc"
