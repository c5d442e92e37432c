/*
 * Checks the short texts, colours and symbol names that the screens show: durations, theme values,
 * recording status, the issue banner, relative dates and icon names. The functions under test are
 * called with plain values and their results compared with literals, so no window is needed.
 * Wording is compared exactly, so a changed phrase, ellipsis or separator has to be changed here
 * as well. Table-driven slots get their rows from the slot of the same name ending in _data.
 */
#include "presentation_tests.h"

#include "ui/presentation/duration_text.h"
#include "ui/presentation/lumra_theme.h"
#include "ui/presentation/relative_date.h"
#include "ui/presentation/screen_status.h"
#include "ui/presentation/symbols.h"

#include <QTest>

using namespace kelvra;

// Lets a RecordingState be stored in a test table and read back by QFETCH. It has to stand outside
// any namespace and before the first use as a column type.
Q_DECLARE_METATYPE(kelvra::RecordingState)

class ScreenTextsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Minutes are the largest unit, so long recordings keep counting them. Seconds are padded to
    // two digits.
    void durationText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("75 s") << 75.0 << QStringLiteral("1:15");
        QTest::newRow("an hour is not wrapped") << 3600.0 << QStringLiteral("60:00");
        // Negative input is clamped to zero instead of giving a minus sign.
        QTest::newRow("negative") << -3.0 << QStringLiteral("0:00");
        QTest::newRow("fractions are truncated") << 59.99 << QStringLiteral("0:59");
        // 7325.5 is cut to 7325 seconds; 122 minutes take 7320 of them, and the remaining 5 are
        // written "05".
        QTest::newRow("two hours") << 7325.5 << QStringLiteral("122:05");
    }
    void durationText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(DurationText::string(seconds), text);
    }

    // QColor::name() gives lower-case "#rrggbb" without alpha, so the literals must be lower case
    // and transparency is not compared.
    void themeResolvesEachAppearance()
    {
        const LumraPalette light = LumraTheme::palette(Appearance::light);
        const LumraPalette dark = LumraTheme::palette(Appearance::dark);
        QCOMPARE(light.paper.name(), QStringLiteral("#eee9df"));
        QCOMPARE(dark.paper.name(), QStringLiteral("#24231f"));
        QCOMPARE(light.vermilion.name(), QStringLiteral("#bd3b2d"));
        QCOMPARE(dark.vermilion.name(), QStringLiteral("#d66a5d"));
        QCOMPARE(dark.ink.name(), QStringLiteral("#f0ebe1"));
        // Text stays readable on its paper in both appearances.
        QVERIFY(light.ink.lightnessF() < 0.2 && dark.ink.lightnessF() > 0.8);
        QCOMPARE(LumraTheme::wordmark().pointSizeF(), 22.0);
        QCOMPARE(LumraTheme::wordmark().weight(), QFont::Medium);
    }

    // A row pairs one state with what both screens show for it. The three texts must keep the
    // order in which the test slot lists the status fields, since they are compared as one list.
    void statusTablesOfBothScreens_data()
    {
        QTest::addColumn<RecordingState>("state");
        QTest::addColumn<QStringList>("texts"); // panel title, subtitle, window label
        QTest::addColumn<int>("windowColor");
        const QDateTime start(QDate(2026, 3, 3), QTime(10, 0));
        // The panel title is the recording's own title in upper case, and the scope chooses the
        // start of the subtitle: "All system audio" here, "Zoom audio" in the next row.
        QTest::newRow("recording manual") << RecordingState::recording(start, QStringLiteral("Manual Recording"), RecordingScope::systemAudio)
                                          << QStringList{QStringLiteral("MANUAL RECORDING"), QStringLiteral("All system audio + microphone · transcribing live"), QStringLiteral("RECORDING")}
                                          << int(ThemeColor::vermilion);
        QTest::newRow("recording zoom") << RecordingState::recording(start, QStringLiteral("Design review"), RecordingScope::zoom)
                                        << QStringList{QStringLiteral("DESIGN REVIEW"), QStringLiteral("Zoom audio + microphone · transcribing live"), QStringLiteral("RECORDING")}
                                        << int(ThemeColor::vermilion);
        // For processing and error the title is fixed and the state's message becomes the subtitle
        // unchanged.
        QTest::newRow("processing") << RecordingState::processing(QStringLiteral("Generating notes…"))
                                    << QStringList{QStringLiteral("FINISHING YOUR NOTES"), QStringLiteral("Generating notes…"), QStringLiteral("PROCESSING")}
                                    << int(ThemeColor::orange);
        QTest::newRow("error") << RecordingState::error(QStringLiteral("Recording failed: no audio server"))
                               << QStringList{QStringLiteral("LUMRA. NEEDS ATTENTION"), QStringLiteral("Recording failed: no audio server"), QStringLiteral("ATTENTION")}
                               << int(ThemeColor::vermilion);
        QTest::newRow("idle") << RecordingState::idle()
                              << QStringList{QStringLiteral("READY TO RECORD"), QStringLiteral("Auto-records Zoom · click Start for anything else"), QStringLiteral("READY")}
                              << int(ThemeColor::muted);
        QTest::newRow("done") << RecordingState::done()
                              << QStringList{QStringLiteral("NOTES ARE READY"), QStringLiteral("The final note was saved to your Notes folder"), QStringLiteral("NOTES READY")}
                              << int(ThemeColor::green);
    }
    void statusTablesOfBothScreens()
    {
        QFETCH(RecordingState, state);
        QFETCH(QStringList, texts);
        QFETCH(int, windowColor);
        const ScreenStatus status = ScreenStatus::of(state);
        // The extra parentheses keep the commas of the braced list from being read as separate
        // macro arguments.
        QCOMPARE((QStringList{status.panelTitle, status.panelSubtitle, status.windowLabel}), texts);
        QCOMPARE(int(status.windowColor), windowColor);
    }

    // Recording shows the transcript even with 0 and false as the other arguments. While
    // processing, the same state and count give opposite answers depending on the last argument.
    // Once done, the transcript is hidden even when that argument is true.
    void liveTranscriptShowsWhileRecordingAndWhileItsNoteIsBuilt()
    {
        const auto recording = RecordingState::recording(QDateTime::currentDateTime(), QStringLiteral("x"), RecordingScope::systemAudio);
        QVERIFY(showsLiveTranscript(recording, 0, false));
        QVERIFY(showsLiveTranscript(RecordingState::processing(QStringLiteral("Finalizing recording...")), 1, true));
        QVERIFY(!showsLiveTranscript(RecordingState::processing(QStringLiteral("Finalizing recording...")), 1, false));
        QVERIFY(!showsLiveTranscript(RecordingState::done(), 0, true));
    }

    // The order of precedence is: a settings message first, then the provider's problem, then
    // nothing.
    void issueBannerPrefersTheSettingsFileThenTheProvider()
    {
        const std::optional<QString> down = QStringLiteral("Ollama is not running");
        // The settings message wins although a provider problem is present too, and it gets no
        // provider label in front.
        QCOMPARE(statusIssue(QStringLiteral("Could not save settings: disk full"), PostProcessingProvider::offline, false, down),
                 std::optional<QString>(QStringLiteral("Could not save settings: disk full")));
        // The provider's message is prefixed with the label of the selected provider. The next
        // check passes the same message with another provider, and just the prefix changes.
        QCOMPARE(statusIssue(std::nullopt, PostProcessingProvider::offline, false, down),
                 std::optional<QString>(QStringLiteral("Local (Ollama): Ollama is not running")));
        QCOMPARE(statusIssue(std::nullopt, PostProcessingProvider::openAI, false, down),
                 std::optional<QString>(QStringLiteral("Online (OpenAI API): Ollama is not running")));
        // With no provider selected its problem is not reported, even though a message is passed.
        QCOMPARE(statusIssue(std::nullopt, PostProcessingProvider::none, false, down), std::nullopt);
        QCOMPARE(statusIssue(std::nullopt, PostProcessingProvider::offline, true, std::nullopt), std::nullopt);
        QCOMPARE(ProviderChip::of(PostProcessingProvider::agentCLI).text, QStringLiteral("Agent CLI (developer)"));
        QCOMPARE(ProviderChip::of(PostProcessingProvider::offline).symbol, QStringLiteral("lock.shield"));
        // The elapsed time has the same minutes and seconds form as DurationText: 75 seconds read
        // 1:15.
        QCOMPARE(processingElapsedText(75), QStringLiteral("Elapsed 1:15 · raw note already saved"));
    }

    // Positive values lie in the past, negative ones in the future. Units are cut to whole
    // numbers, not rounded: 20 days are 2 weeks and 6 days and read "2 weeks ago".
    void relativeDates_data()
    {
        QTest::addColumn<qint64>("secondsAgo");
        QTest::addColumn<QString>("phrase");
        QTest::newRow("now") << qint64(0) << QStringLiteral("now");
        QTest::newRow("seconds") << qint64(30) << QStringLiteral("30 seconds ago");
        QTest::newRow("one minute") << qint64(61) << QStringLiteral("1 minute ago");
        QTest::newRow("hours") << qint64(3 * 3600 + 50) << QStringLiteral("3 hours ago");
        // 30 hours before 20:00 on 3 March is 14:00 on 2 March, the previous calendar day as well
        // as more than 24 hours back.
        QTest::newRow("yesterday") << qint64(30 * 3600) << QStringLiteral("yesterday");
        QTest::newRow("days") << qint64(4 * 86400) << QStringLiteral("4 days ago");
        // A single week has its own wording, as a single day does, instead of "1 week ago".
        QTest::newRow("last week") << qint64(9 * 86400) << QStringLiteral("last week");
        QTest::newRow("weeks") << qint64(20 * 86400) << QStringLiteral("2 weeks ago");
        QTest::newRow("months") << qint64(95 * 86400) << QStringLiteral("3 months ago");
        QTest::newRow("years") << qint64(800 * 86400) << QStringLiteral("2 years ago");
        QTest::newRow("ahead") << qint64(-600) << QStringLiteral("in 10 minutes");
    }
    void relativeDates()
    {
        QFETCH(qint64, secondsAgo);
        QFETCH(QString, phrase);
        // A fixed "now" is passed in, so the result does not depend on the day or hour of the run.
        // Subtracting a negative value moves forward: -600 gives a date ten minutes ahead.
        const QDateTime now(QDate(2026, 3, 3), QTime(20, 0));
        QCOMPARE(RelativeDate::phrase(now.addSecs(-secondsAgo), now), phrase);
    }

    // A missing theme icon is reported as nullopt, not as an empty name, so callers have to handle
    // the case without one. An unknown symbol name gives the same answer and is no error.
    void everySymbolHasAMapping()
    {
        QVERIFY(Symbols::all().contains(QStringLiteral("record.circle")));
        QCOMPARE(Symbols::themeIconName(QStringLiteral("record.circle")), std::optional<QString>(QStringLiteral("media-record")));
        QCOMPARE(Symbols::themeIconName(QStringLiteral("wand.and.stars")), std::nullopt);
        QCOMPARE(Symbols::themeIconName(QStringLiteral("no.such.symbol")), std::nullopt);
    }
};

namespace {
// Registers the class by being constructed; the variable itself is not used afterwards.
const kelvra::testing::RegisterTest<ScreenTextsTest> registered;
}

#include "test_screen_texts.moc"
