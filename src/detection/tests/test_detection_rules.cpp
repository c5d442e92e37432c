// The pure rules of meeting detection: window evidence, meeting title, smoothing, which processes,
// windows and audio streams are the Zoom client's.
#include "detection/meeting_presence_stabilizer.h"
#include "detection/zoom_audio_evidence.h"
#include "detection/zoom_client.h"
#include "detection/zoom_meeting_evidence.h"

#include <QTest>

using namespace kelvra;
using Windows = QVector<ZoomWindowSnapshot>;
using Transition = MeetingPresenceStabilizer::Transition;

// QTest keeps table values by their meta type, so the column types used below have to be declared
// to it.
Q_DECLARE_METATYPE(Windows)
Q_DECLARE_METATYPE(QVector<Transition>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Layer 0 is that of an ordinary window; rows that need a raised one pass it explicitly.
ZoomWindowSnapshot window(const QString& title, double width, double height, int layer = 0)
{
    return ZoomWindowSnapshot{title, width, height, layer};
}

} // namespace

class DetectionRulesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Most rows come close to a neighbour and differ in one respect, so that a failing row points
    // at the rule that moved: marker, generic title, number of windows, size or layer.
    void meetingEvidence_data()
    {
        QTest::addColumn<Windows>("windows");
        QTest::addColumn<bool>("meeting");

        QTest::newRow("meeting marker on a single window") << Windows{window("Zoom Meeting", 1440, 900)} << true;
        QTest::newRow("generic title") << Windows{window("Zoom Workplace", 1200, 800)} << false;
        QTest::newRow("lone specific window") << Windows{window("Q3 planning", 1200, 800)} << false;
        // The same window as in the row before. The untitled 64x64 companion makes the difference,
        // so a second window counts even when it is small and has no title.
        QTest::newRow("specific window with a second one") << Windows{window("Q3 planning", 1200, 800), window("", 64, 64)} << true;
        QTest::newRow("only generic titles") << Windows{window("Home", 1200, 800), window("Mail", 900, 700)} << false;
        // Neither layer 25 nor a height of 40 stands in the way, so a share title has to be looked
        // for before windows are sorted out by layer and size.
        QTest::newRow("screen share on any layer and size") << Windows{window("You are sharing", 300, 40, 25)} << true;
        QTest::newRow("screen share, tiny") << Windows{window("Screen Sharing", 10, 10)} << true;
        // There are two windows with specific titles, but one is only 250 high and the other only
        // 300 wide, so their number does not make up for their size.
        QTest::newRow("specific but too small") << Windows{window("Q3 planning", 600, 250), window("Roadmap", 300, 400)} << false;
        QTest::newRow("39 points high is no candidate") << Windows{window("Zoom Meeting", 800, 39)} << false;
        QTest::newRow("layer 3 is no candidate") << Windows{window("Zoom Meeting", 800, 600, 3), window("Q3", 800, 600, 3)} << false;
        // At 300x600 it is as narrow as the Roadmap window that was refused above; the marker in
        // the title removes the need for a large window.
        QTest::newRow("meeting marker on a small candidate") << Windows{window("Participants (3)", 300, 600)} << true;
        QTest::newRow("marker in other case and padding") << Windows{window("  ZOOM WEBINAR\n", 900, 600)} << true;
        // The second window is there on purpose: if the padding hid the generic title, this would
        // pass as a specific window with a companion and count as a meeting.
        QTest::newRow("generic title padded") << Windows{window("\tzoom.us ", 1200, 800), window("", 64, 64)} << false;
        QTest::newRow("title in another script") << Windows{window(QStringLiteral("週次定例 — Réunion"), 1000, 700), window("", 64, 64)} << true;
        // The large window drops out by its layer and the Roadmap window by its size. Conditions
        // met by different windows must not add up to a meeting.
        QTest::newRow("large window raised, specific small ones") << Windows{window("Q3", 1000, 700, 3), window("Roadmap", 200, 200), window("", 64, 64)} << false;
        QTest::newRow("no windows") << Windows{} << false;
    }

    void meetingEvidence()
    {
        QFETCH(Windows, windows);
        QFETCH(bool, meeting);
        QCOMPARE(ZoomMeetingEvidence::indicatesMeeting(windows), meeting);
    }

    void meetingTitle_data()
    {
        QTest::addColumn<Windows>("windows");
        QTest::addColumn<QString>("title");

        // The areas are 480000 and 180000, so the first window wins, and the spaces around its
        // title are removed.
        QTest::newRow("largest specific window, trimmed")
            << Windows{window(" Weekly Sync ", 800, 600), window("Participants", 300, 600)} << QStringLiteral("Weekly Sync");
        // No title is left to choose from, so the fixed name is given, as it is for an empty list.
        QTest::newRow("only generic and screen-share titles")
            << Windows{window("Zoom", 800, 600), window("You are sharing", 300, 40), window("", 64, 64)} << QStringLiteral("Zoom Meeting");
        // Both areas are 120000. The earlier window wins, so a later one has to be strictly larger
        // to replace it.
        QTest::newRow("equal areas keep their order") << Windows{window("First", 400, 300), window("Second", 300, 400)} << QStringLiteral("First");
        // The raised window has 400 times the area and still loses. The chosen one is just
        // 100x100, so the title does not ask for the size that the evidence does.
        QTest::newRow("raised windows are not the meeting")
            << Windows{window("Floating controls", 2000, 2000, 3), window("Design review", 100, 100)} << QStringLiteral("Design review");
        QTest::newRow("case kept, other scripts kept")
            << Windows{window(QStringLiteral("\nRéunion 週次定例\n"), 900, 600)} << QStringLiteral("Réunion 週次定例");
        QTest::newRow("no windows") << Windows{} << QStringLiteral("Zoom Meeting");
    }

    void meetingTitle()
    {
        QFETCH(Windows, windows);
        QFETCH(QString, title);
        QCOMPARE(ZoomMeetingEvidence::bestMeetingTitle(windows), title);
    }

    void windowsAsTheLogShowsThem()
    {
        // Sizes are cut and not rounded, so 64.9 shows as 64, and the number after the l is the
        // layer.
        QCOMPARE(ZoomMeetingEvidence::describe({window("Zoom Meeting", 1440, 900), window("", 64.9, 64)}),
                 QStringLiteral("Zoom Meeting [1440x900 l0], (untitled) [64x64 l0]"));
        // A title may itself contain "%1". It has to come out unchanged and must not be filled in
        // as a placeholder while the text is put together.
        QCOMPARE(ZoomMeetingEvidence::describe({window("50% %1 done", 300, 40, 3)}), QStringLiteral("50% %1 done [300x40 l3]"));
        QCOMPARE(ZoomMeetingEvidence::describe({}), QString());
    }

    void stabilizer_data()
    {
        QTest::addColumn<QVector<bool>>("observations");
        QTest::addColumn<QVector<Transition>>("transitions");
        const Transition none = Transition::none;

        // The runs of positives are 1, then 0 after the negative, then 1 and 2, so the start falls
        // on the fourth poll and not on the third.
        QTest::newRow("a negative breaks the run of positives")
            << QVector<bool>{true, false, true, true} << QVector<Transition>{none, none, none, Transition::started};
        // The positive sets the run of four negatives back to 0, so the last negative counts as
        // the first of a new run.
        QTest::newRow("four negatives and a positive do not end it")
            << QVector<bool>{true, true, false, false, false, false, true, false}
            << QVector<Transition>{none, Transition::started, none, none, none, none, none, none};
        // The meeting ends on the seventh poll, the fifth negative. The next start again needs two
        // positives, because the count was cleared at the first start.
        QTest::newRow("five negatives end it, then two positives start again")
            << QVector<bool>{true, true, false, false, false, false, false, true, true}
            << QVector<Transition>{none, Transition::started, none, none, none, none, Transition::ended, none, Transition::started};
        // Six negatives are more than it takes to end a meeting, yet outside one there is nothing
        // to end and no transition is given.
        QTest::newRow("negatives outside a meeting do nothing") << QVector<bool>{false, false, false, false, false, false}
                                                                << QVector<Transition>(6, none);
    }

    void stabilizer()
    {
        QFETCH(QVector<bool>, observations);
        QFETCH(QVector<Transition>, transitions);
        // One object goes through the whole row, so each expected transition depends on the polls
        // before it.
        MeetingPresenceStabilizer smoothing;
        QVector<Transition> seen;
        for (const bool present : observations) {
            seen.append(smoothing.observe(present));
        }
        QCOMPARE(seen, transitions);
    }

    // A missing executable stands for one that could not be read; the command name decides only
    // then.
    void zoomProcesses_data()
    {
        QTest::addColumn<std::optional<QString>>("executable");
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("zoom");

        QTest::newRow("the zoom binary") << std::optional<QString>(QStringLiteral("zoom")) << QStringLiteral("zoom") << true;
        // Linux adds " (deleted)" to the exe link once the file has been removed or replaced, as
        // happens when a running client is updated.
        QTest::newRow("replaced on disk while running") << std::optional<QString>(QStringLiteral("zoom (deleted)")) << QStringLiteral("zoom") << true;
        QTest::newRow("the launcher is not the client") << std::optional<QString>(QStringLiteral("ZoomLauncher")) << QStringLiteral("ZoomLauncher") << false;
        // A readable executable settles the question, so a process that merely calls itself zoom
        // is refused.
        QTest::newRow("executable wins over a renamed command") << std::optional<QString>(QStringLiteral("bash")) << QStringLiteral("zoom") << false;
        QTest::newRow("unreadable executable, command name") << std::optional<QString>() << QStringLiteral("zoom") << true;
        QTest::newRow("unreadable executable, other command") << std::optional<QString>() << QStringLiteral("zoomer") << false;
        QTest::newRow("name in another case") << std::optional<QString>(QStringLiteral("Zoom")) << QStringLiteral("Zoom") << false;
    }

    void zoomProcesses()
    {
        QFETCH(std::optional<QString>, executable);
        QFETCH(QString, command);
        QFETCH(bool, zoom);
        QCOMPARE(isZoomClientProcess(executable, command), zoom);
    }

    void namespacePids()
    {
        // The last number of the NSpid line is the innermost pid. NSpgid begins much the same and
        // must not be taken for it.
        QCOMPARE(innermostNamespacePid("Name:\tzoom\nPid:\t4711\nNSpid:\t4711\t2\nNSpgid:\t4711\t2\n"), std::optional<qint64>(2));
        QCOMPARE(innermostNamespacePid("Name:\tzoom\nNSpid:\t4711\n"), std::optional<qint64>(4711));
        // The Pid line does not stand in for a missing NSpid line; the result is then no value,
        // and so it is for a line without a number.
        QCOMPARE(innermostNamespacePid("Name:\tzoom\nPid:\t4711\n"), std::nullopt);
        QCOMPARE(innermostNamespacePid("NSpid:\t\n"), std::nullopt);
        QCOMPARE(innermostNamespacePid("NSpid:\tabc\n"), std::nullopt);
        QCOMPARE(innermostNamespacePid(""), std::nullopt);
    }

    void whoseWindowsAndStreams()
    {
        // The two clients differ in how their pids relate: both processes of the first have the
        // same pid inside and out, while the second is 4711 outside and 2 inside its sandbox.
        const ZoomClient host{{ZoomProcess{300, 300}, ZoomProcess{310, 310}}};
        const ZoomClient sandboxed{{ZoomProcess{4711, 2}}};

        QVERIFY(host.ownsWindow(310, QString()));
        // The class alone is not enough: 2 is neither an outer nor an inner pid of this client.
        QVERIFY(!host.ownsWindow(2, QStringLiteral("zoom")));
        QVERIFY(sandboxed.ownsWindow(4711, QString()));
        // An inner pid counts together with the window class, whereas the outer pid 4711 above
        // needed no class.
        QVERIFY(sandboxed.ownsWindow(2, QStringLiteral("zoom")));
        // Other sandboxed applications number their processes from 2 as well.
        QVERIFY(!sandboxed.ownsWindow(2, QStringLiteral("Navigator")));
        // The identity carries pid 300, that of the first process in the list.
        QCOMPARE(host.application(), (ApplicationIdentity{QStringLiteral("zoom"), 300, QStringLiteral("Zoom")}));

        // Three streams for three cases: one known by its names, one by its pid 310 alone, and one
        // that shares the inner pid 2 with the sandboxed client but belongs to another program.
        const AudioStreamOwner zoomVoice{QStringLiteral("zoom"), QStringLiteral("ZOOM VoiceEngine"), 2};
        const AudioStreamOwner byPid{QStringLiteral("pacat"), QStringLiteral("paplay"), 310};
        const AudioStreamOwner browser{QStringLiteral("firefox"), QStringLiteral("Firefox"), 2};
        QVERIFY(isZoomStream(zoomVoice, sandboxed));
        QVERIFY(isZoomStream(byPid, host));
        // The pid matches the sandboxed client's inner one, so the names have to rule the stream
        // out.
        QVERIFY(!isZoomStream(browser, sandboxed));

        // The first list holds the playback streams and the second the recording ones. The voice
        // stream has pid 2, which this client does not have, so its names alone let it count.
        QCOMPARE(zoomCallAudio({{zoomVoice}, {byPid}}, host).describe(), QStringLiteral("playback+recording"));
        QVERIFY(zoomCallAudio({{zoomVoice}, {byPid}}, host).indicatesMeeting());
        // Another program's streams add nothing: with the browser as the only one recording,
        // playback is all that remains.
        QCOMPARE(zoomCallAudio({{zoomVoice, browser}, {browser}}, host).describe(), QStringLiteral("playback"));
        QCOMPARE(zoomCallAudio({{browser}, {zoomVoice}}, sandboxed).describe(), QStringLiteral("recording"));
        QVERIFY(!zoomCallAudio({{browser}, {browser}}, sandboxed).indicatesMeeting());
    }
};

// These rules work on plain values, so the tests need neither a display nor a GUI application.
QTEST_GUILESS_MAIN(DetectionRulesTest)
#include "test_detection_rules.moc"
