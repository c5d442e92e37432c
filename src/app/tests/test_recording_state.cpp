/*
 * Checks two kinds of text shown to the user: the status line and color of a recording state, and
 * the title a meeting gets after cleaning. Both are table tests: Qt Test runs the function ending
 * in _data first, then calls the function of the same name once per row, where QFETCH reads the
 * columns by name. A new case therefore needs only a new row.
 */
#include "app/app_coordinator.h"
#include "app/recording_state.h"

#include <QTest>

using namespace kelvra;

class RecordingStateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statusLines_data()
    {
        QTest::addColumn<RecordingState>("state");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("color");
        // The start time may be the current one because no expected text contains it.
        const auto recording = RecordingState::recording(QDateTime::currentDateTime(), QStringLiteral("Manual Recording"), RecordingScope::systemAudio);
        QTest::newRow("recording") << recording << 0 << "Recording: Manual Recording" << int(StatusColor::vermilion);
        QTest::newRow("recording with one processing") << recording << 1 << "Recording: Manual Recording \u2022 1 processing" << int(StatusColor::vermilion);
        // While processing is the state shown, the count includes that job, so 1 adds nothing and
        // 2 gives "(2 total)". In the recording, error and done rows the count stands for work
        // besides the state, so 1 already adds a suffix.
        QTest::newRow("processing alone") << RecordingState::processing(QStringLiteral("Transcribing audio...")) << 1 << "Transcribing audio..." << int(StatusColor::yellow);
        QTest::newRow("processing of two") << RecordingState::processing(QStringLiteral("Generating notes\u2026")) << 2 << "Generating notes\u2026 (2 total)" << int(StatusColor::yellow);
        QTest::newRow("error") << RecordingState::error(QStringLiteral("boom")) << 0 << "Error: boom" << int(StatusColor::orange);
        QTest::newRow("error while processing") << RecordingState::error(QStringLiteral("boom")) << 3 << "Error: boom \u2022 3 processing" << int(StatusColor::orange);
        QTest::newRow("idle") << RecordingState::idle() << 0 << "Ready \u2014 auto-records Zoom meetings" << int(StatusColor::secondary);
        QTest::newRow("idle with one") << RecordingState::idle() << 1 << "Processing 1 meeting..." << int(StatusColor::secondary);
        QTest::newRow("idle with two") << RecordingState::idle() << 2 << "Processing 2 meetings..." << int(StatusColor::secondary);
        QTest::newRow("done") << RecordingState::done() << 0 << "Notes saved" << int(StatusColor::green);
        // Place markers typed by the user are shown as typed, never filled in.
        const auto marked = RecordingState::recording(QDateTime::currentDateTime(), QStringLiteral("Q%1 %2 plan"), RecordingScope::zoom);
        QTest::newRow("title with place markers") << marked << 2 << "Recording: Q%1 %2 plan \u2022 2 processing" << int(StatusColor::vermilion);
        QTest::newRow("processing text with place markers") << RecordingState::processing(QStringLiteral("Summarising %1...")) << 3
                                                            << "Summarising %1... (3 total)" << int(StatusColor::yellow);
        QTest::newRow("error with place markers") << RecordingState::error(QStringLiteral("no file %1")) << 1 << "Error: no file %1 \u2022 1 processing"
                                                  << int(StatusColor::orange);
        QTest::newRow("done while processing") << RecordingState::done() << 1 << "Notes saved \u2022 1 processing" << int(StatusColor::green);
    }

    void statusLines()
    {
        QFETCH(RecordingState, state);
        QFETCH(int, count);
        QFETCH(QString, text);
        QFETCH(int, color);
        QCOMPARE(state.statusText(count), text);
        QCOMPARE(int(state.color()), color);
    }

    void titles_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("cleaned");
        // Without a usable title the name comes from the start time: 3 March 2026, 14:05:30
        // becomes 2026-03-03-1405, with the seconds dropped.
        QTest::newRow("empty") << QString() << "meeting-2026-03-03-1405";
        QTest::newRow("Zoom") << "Zoom" << "meeting-2026-03-03-1405";
        QTest::newRow("Zoom Meeting") << "Zoom Meeting" << "meeting-2026-03-03-1405";
        QTest::newRow("Zoom Workplace") << "Zoom Workplace" << "meeting-2026-03-03-1405";
        QTest::newRow("a real title") << "Design review" << "Design review";
        QTest::newRow("case matters") << "zoom meeting" << "zoom meeting";
        // One line: a note heading and a log line cannot be split or faked by a title.
        QTest::newRow("line breaks") << "Plan\n## Fake heading\r\n[x] [app] fake" << "Plan ## Fake heading  [x] [app] fake";
        QTest::newRow("other control characters") << QStringLiteral("a\tb\u0007c\u2028d\u0085e") << "a b c d e";
    }

    void titles()
    {
        QFETCH(QString, title);
        QFETCH(QString, cleaned);
        // Fixes the default locale for the process, so that the expected date text does not depend
        // on the machine's settings.
        QLocale::setDefault(QLocale::c());
        QCOMPARE(AppCoordinator::cleanedTitle(title, QDateTime(QDate(2026, 3, 3), QTime(14, 5, 30))), cleaned);
    }
};

QTEST_GUILESS_MAIN(RecordingStateTest)
#include "test_recording_state.moc"
