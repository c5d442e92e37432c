// The real panel and main window on the test environment's display, driven through a coordinator
// with a fake recorder, speech service and post-call services: clicks and typing go through the
// windows; the checks read what the windows show.
#include "app/runtime/kelvra_runtime.h"
#include "app/settings/settings_actions.h"
#include "audio/wav_writer.h"
#include "fake_coordinator_environment.h"
#include "fake_http_server.h"
#include "speech_runtime/models/model_location.h"
#include "tiny_speech_model_archive.h"
#include "in_memory_credential_store.h"
#include "temp_home.h"
#include "test_environment.h"
#include "ui/models/live_transcript_model.h"
#include "ui/models/notes_browser.h"
#include "ui/models/onboarding_flow.h"
#include "ui/models/theme.h"
#include "ui/models/transcript_follower.h"
#include "ui/models/transcription_settings.h"
#include "ui/presentation/symbols.h"
#include "ui/screens/desktop_screens.h"
#include "ui/screens/symbol_image_provider.h"

#include "app/recording_marker.h"
#include "base/paths.h"
#include "app/recording_recovery.h"
#include "app/unfinished_recordings.h"
#include "transcription/engines/transcription_state.h"
#include "transcription/speech_model_error.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <algorithm>
#include <functional>
#include <random>

using namespace kelvra;
using namespace std::chrono_literals;

namespace {

// Depth-first search through the visual tree, the root itself included; the first match in child
// order wins, so rows that share a name need findAll() instead. A null root gives null, which lets
// one lookup be nested in another without a check between them. The contents of popups are not
// under a window's content item and are reached through inPopup() or inSheet().
QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root) return nullptr;
    if (root->objectName() == name) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name)) return found;
    }
    return nullptr;
}

// Collects matches parent before child, in the order of childItems(). Tests that take first(),
// at(1) or last() from the result rely on that order being the order of the rows or sections on
// screen. No match gives an empty list, so a count can be polled while a view is still filling.
QList<QQuickItem*> findAll(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    if (!root) return found;
    if (root->objectName() == name) found.append(root);
    for (QQuickItem* child : root->childItems()) found += findAll(child, name);
    return found;
}

// Shown: visible with its parents, and not faded out.
bool shown(QQuickItem* item)
{
    // An item's opacity() is its own value and does not include its parents', so each ancestor has
    // to be asked. The 0.01 limit counts the tail of a fade-out as gone. Position plays no part:
    // an item scrolled out of view still counts as shown. A null item skips the loop and gives
    // false, so "not shown" also holds for an item that does not exist.
    for (QQuickItem* i = item; i; i = i->parentItem()) {
        if (!i->isVisible() || i->opacity() <= 0.01) return false;
    }
    return item != nullptr;
}

// A file that cannot be opened gives the same empty bytes as an empty file, so a following
// startsWith() check fails instead of reading stale content.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Like findItem(), but for items that cannot be told by an exact name: the file dialog's rows are
// picked by a name prefix together with their fileName property.
QQuickItem* findFirst(QQuickItem* root, const std::function<bool(QQuickItem*)>& matches)
{
    if (!root) return nullptr;
    if (matches(root)) return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findFirst(child, matches)) return found;
    }
    return nullptr;
}

// The "<missing>" text makes a comparison fail with a readable value when the item does not exist,
// where reading the property through a null pointer would crash the whole run. An item that has no
// text property gives an empty string.
QString textOf(QQuickItem* item) { return item ? item->property("text").toString() : QStringLiteral("<missing>"); }

// What a rich-text item shows, as plain text.
QString plainTextOf(QQuickItem* item)
{
    // The text property of a rich-text item carries markup, so a search in it could trip over tags
    // in the middle of a phrase. getText(0, length) returns the characters as displayed. If the
    // item has no such method the text stays empty.
    if (!item) return QStringLiteral("<missing>");
    QString text;
    const int length = item->property("length").toInt();
    QMetaObject::invokeMethod(item, "getText", Q_RETURN_ARG(QString, text), Q_ARG(int, 0), Q_ARG(int, length));
    return text;
}

// Sends one key click per character to the window, which passes it to the item that has the focus;
// the caller must therefore give the field focus first. Characters go through Latin-1, so the text
// has to stay within that range.
void typeText(QWindow* window, const QString& text)
{
    for (const QChar c : text) QTest::keyClick(window, c.toLatin1());
}

// Kept in name order, because installedFiles() lists the folder sorted by name and the two lists
// are compared element by element.
const QStringList kTinyModelFiles{QStringLiteral("decoder.int8.onnx"), QStringLiteral("encoder.int8.onnx"), QStringLiteral("joiner.int8.onnx"),
                                  QStringLiteral("tokens.txt")};

// Loud noise, which the tiny speech model hears as words.
void writeNoise(const QString& path, double seconds)
{
    // The checks in here return from this helper alone when they fail; QtTest marks the test as
    // failed, but the calling test carries on with its next statement.
    auto writer = WAVWriter::open(path);
    QVERIFY(writer);
    // The fixed seed gives the same noise on each run, so what the model hears in it does not
    // change from one run to the next.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.09f, 0.09f);
    // 16000 samples make one second: 3 seconds are 48000 samples and 5 seconds 80000.
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (float& sample : samples) sample = noise(random);
    QVERIFY((*writer)->write(samples));
    QVERIFY((*writer)->finalize());
}

// The real runtime (settings actions, model coordinator, downloader, speech engine) and its
// screens, the speech models fetched from a local model mirror that serves the tiny model as
// the English Parakeet package, in twenty pieces: slowly enough to cancel half-way, or at once.
struct MirroredRuntime {
    // Member order matters here. The mirror's route reads the archive and the slow flag through
    // this, and the screens refer to parts of the runtime. Destruction runs backwards, so the
    // screens go first, then the runtime with any download it still has, then the mirror, and the
    // archive last.
    QByteArray archive = testing::tinySpeechModelArchive(QStringLiteral(KELVRA_TINY_SPEECH_MODEL_DIR));
    // Read when a request is answered, not when the fixture is built: a test can cancel a slow
    // download, set this to false and start a fast one. A reply already handed out keeps the
    // delays it was given.
    bool slow = true;
    testing::FakeHttpServer mirror;
    std::unique_ptr<KelvraRuntime> runtime;
    std::unique_ptr<DesktopScreens> screens;

    // The route and the environment variable are in place before the runtime is made, so the
    // mirror's address holds from the first moment the runtime could read it. The flag passed in
    // decides whether the main window will open with the first-run steps.
    explicit MirroredRuntime(bool onboarded)
    {
        mirror.route("GET", QStringLiteral("/models/") + testing::kTinyModelPackage + QStringLiteral(".tar.bz2"),
                     [this](const testing::FakeHttpServer::Request&) {
                         testing::FakeHttpServer::Reply reply;
                         reply.headers = {{"Content-Type", "application/x-bzip2"}};
                         // Rounding up keeps the count at twenty pieces or fewer, and the added
                         // one keeps the loop moving even for an archive under twenty bytes. For
                         // 100000 bytes a piece is 5001 bytes: nineteen full pieces and a last one
                         // of 4981. With 400 ms for each, the delays add up to about eight
                         // seconds.
                         const qsizetype piece = archive.size() / 20 + 1;
                         for (qsizetype at = 0; at < archive.size(); at += piece) reply.body.append({archive.mid(at, piece), slow ? 400ms : 0ms});
                         return reply;
                     });
        qputenv("KELVRA_MODEL_BASE_URL", mirror.url(QStringLiteral("/models/")).toUtf8());
        KelvraConfig config;
        config.hasCompletedOnboarding = onboarded;
        config.developerMode = true;
        // Notes without a recap, and without speaker labels, whose models would come from the internet.
        config.postProcessingProvider = PostProcessingProvider::none;
        config.anonymousSpeakerAttributionEnabled = false;
        KelvraRuntime::Options runtimeOptions;
        runtimeOptions.watchMeetings = false;
        runtime = std::make_unique<KelvraRuntime>(config, runtimeOptions);
        // The coordinator has finished starting before the screens are built on it, so the first
        // thing the windows show is the started state.
        QCoro::waitFor(runtime->coordinator().start());
        DesktopScreens::Options options;
        options.followSystemAppearance = false;
        // These three point into the runtime, so settings, model state and downloads in the
        // windows act on the same objects that the tests then query through the runtime.
        options.settingsActions = &runtime->settingsActions();
        options.models = &runtime->models();
        options.modelDownloader = &runtime->modelDownloader();
        screens = std::make_unique<DesktopScreens>(runtime->coordinator(), options);
    }
    // The environment belongs to the whole process; without this, later tests would still be
    // directed to a mirror that is gone.
    ~MirroredRuntime() { qunsetenv("KELVRA_MODEL_BASE_URL"); }

    static QStringList modelsFolder()
    {
        // Hidden and system entries are listed as well, so a partial download or a temporary
        // folder left by a cancelled one would show up in the comparison with an empty list.
        return QDir(ModelLocation::modelsRoot()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    static QStringList installedFiles()
    {
        // A package folder that does not exist gives an empty list, so a comparison with the
        // expected files also proves that the folder is there.
        return QDir(ModelLocation::modelsRoot() + QLatin1Char('/') + testing::kTinyModelPackage).entryList(QDir::Files, QDir::Name);
    }
};

// Stands in for the desktop's handler of web addresses (QDesktopServices::setUrlHandler).
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    // Every call is appended, repeats included, so the length of the list tells how often an
    // address was opened.
    QList<QUrl> urls;
public Q_SLOTS:
    // The handler is registered by the method name "open" as a string, so renaming this slot or
    // changing its QUrl parameter would break the call at run time, not at compile time.
    void open(const QUrl& url) { urls.append(url); }
};

// The modification time is a parameter because the tests depend on the order of notes by age. As
// in writeNoise(), a failed check ends this helper but not the test.
void writeNote(const QString& path, const QByteArray& content, const QDateTime& modified)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    // The time is set on a second open, after the content has been written and closed; a write
    // flushed later would move the time to the present again. ReadWrite is used since WriteOnly
    // would empty the file.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
}

} // namespace

// QtTest runs init() before and cleanup() after each test, and for each data row, so every one
// gets its own home folder, fakes, coordinator and screens. Tests drive the windows by object name
// and then compare either what the items show or what is in the application state and on disk.
// Tests that build a MirroredRuntime use its coordinator and screens in place of the members here.
class DesktopScreensTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::TempHome> m_home;
    // Several of the fakes are reached through pointers, so a test can change them after the
    // coordinator has been built: set a failure, swap the audio check, or close the gate in the
    // middle of a recording.
    testing::FakeCoordinatorEnvironment m_fakes;
    std::unique_ptr<AppCoordinator> m_coordinator;
    // Refers to the coordinator, so it is declared after it and has to be reset before it.
    std::unique_ptr<DesktopScreens> m_screens;
    // Seconds of audio fed so far. Both channels advance this one clock, so turns of the two
    // speakers follow each other in time and do not overlap; init() puts it back to zero.
    double m_sessionTime = 0;

    // Searches below the window's content item, so it finds the window's own controls but not what
    // is inside a popup, dialog or sheet.
    QQuickItem* item(QQuickWindow* window, const QString& name) { return findItem(window->contentItem(), name); }

    // Clicks the middle of the item: for one of 100 by 32 that is its point (50, 16), mapped to
    // window coordinates. The conditions are checked one by one so that a failure says whether the
    // item is missing, hidden or disabled. A failed check returns from click() alone, and the test
    // that called it goes on.
    void click(QQuickWindow* window, const QString& name)
    {
        QQuickItem* target = item(window, name);
        QVERIFY2(target, qPrintable(name));
        QVERIFY2(shown(target), qPrintable(name + QStringLiteral(" is not shown")));
        QVERIFY2(target->isEnabled(), qPrintable(name + QStringLiteral(" is disabled")));
        // An item that has just appeared is placed by the next polish; clicking before it would
        // aim at where it was laid out before.
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QTest::mouseClick(window, Qt::LeftButton, {}, target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }

    // An item of a popup, which opens in the window's overlay.
    static QQuickItem* inPopup(QQuickWindow* window, const QString& popup, const QString& name)
    {
        // A popup is a QObject but not a visual item, so it is looked up in the object tree first,
        // and the search then goes on from its contentItem. Both a popup not yet created and a
        // name not found give null, which is why callers poll for the first item they need.
        QObject* dialog = window->findChild<QObject*>(popup);
        return dialog ? findItem(dialog->property("contentItem").value<QQuickItem*>(), name) : nullptr;
    }
    // An item of the discard confirmation.
    static QQuickItem* inDialog(QQuickWindow* window, const QString& name) { return inPopup(window, QStringLiteral("discardDialog"), name); }

    QQuickWindow* showPanel()
    {
        // The rectangle stands for the tray icon the panel opens from. Calling this again brings
        // back a panel that was hidden in between, and the result is null if there is no panel or
        // its window is not exposed in time.
        m_screens->showPanel(QRect(1250, 776, 24, 24));
        QQuickWindow* panel = m_screens->panel();
        if (panel && !QTest::qWaitForWindowExposed(panel)) return nullptr;
        return panel;
    }

    // Half a second of speech on one channel, as the recorder delivers it.
    void speak(Speaker channel, int chunks)
    {
        // Session time runs much faster than real time: six chunks advance it by 3 seconds while
        // the waits take about 180 ms. The time is advanced before feeding, so the first chunk is
        // stamped 0.5. The wait keeps the event loop running between chunks, which lets the live
        // transcript work through each one.
        for (int i = 0; i < chunks; ++i) {
            m_sessionTime += 0.5;
            m_fakes.feed(channel, m_sessionTime);
            QTest::qWait(30);
        }
    }

    AppState& state() { return m_coordinator->appState(); }

    // The screens again, now with settings actions to drive (a keyring in memory, one microphone).
    std::unique_ptr<SettingsActions> withSettings(testing::InMemoryCredentialStore& credentials)
    {
        // The screens made by init() have no settings actions, so they are replaced, the old ones
        // going before the new are built. Settings that a test wants in place from the start must
        // be changed before this call. The credential store is taken by pointer and has to outlive
        // the returned actions, so tests declare it first.
        m_screens.reset();
        SettingsActionsEnvironment env;
        env.credentials = &credentials;
        // The same device is given as the list and as the default, so the settings and the
        // first-run steps show "Built-in Audio" on any machine, whatever is plugged into it.
        env.readMicrophones = []() -> Result<MicrophoneList> {
            const MicrophoneDevice mic{QStringLiteral("alsa_input.pci"), QStringLiteral("Built-in Audio")};
            return MicrophoneList{{mic}, mic};
        };
        auto actions = std::make_unique<SettingsActions>(*m_coordinator, std::move(env));
        DesktopScreens::Options options;
        options.followSystemAppearance = false;
        options.panelHidesWhenInactive = false;
        options.settingsActions = actions.get();
        m_screens = std::make_unique<DesktopScreens>(*m_coordinator, options);
        return actions;
    }

    // An item of the onboarding sheet, which opens in the main window's overlay.
    static QQuickItem* inSheet(QQuickWindow* window, const QString& name)
    {
        // The sheet is created when the main window needs it, so null means that it does not exist
        // yet or has no item of that name.
        QObject* sheet = window->findChild<QObject*>(QStringLiteral("onboardingSheet"));
        return sheet ? findItem(sheet->property("contentItem").value<QQuickItem*>(), name) : nullptr;
    }

    // For items that item() cannot find, such as those in popups, the sheet and the file dialog.
    // The caller has already looked the item up; the name here serves the failure messages and may
    // be any label.
    void clickItem(QQuickWindow* window, QQuickItem* target, const QString& name)
    {
        QVERIFY2(target, qPrintable(name));
        QVERIFY2(shown(target), qPrintable(name + QStringLiteral(" is not shown")));
        QVERIFY2(target->isEnabled(), qPrintable(name + QStringLiteral(" is disabled")));
        QVERIFY(QQuickTest::qWaitForPolish(window));
        QTest::mouseClick(window, Qt::LeftButton, {}, target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }

private Q_SLOTS:
    // The order is fixed: the temporary home comes first so that the paths used by everything
    // after it lie inside it, then the fakes, the coordinator built on them, and the screens.
    // Set-up is marked as done so that the main window opens without the first-run sheet.
    void init()
    {
        m_home = std::make_unique<testing::TempHome>();
        m_fakes = testing::FakeCoordinatorEnvironment();
        m_sessionTime = 0;
        KelvraConfig config;
        config.hasCompletedOnboarding = true;
        config.anonymousSpeakerAttributionEnabled = false;
        m_coordinator = std::make_unique<AppCoordinator>(m_fakes.make(), config);
        // No model is loaded in these tests; the state is written by hand, before start(), so that
        // the coordinator and the windows take the speech model as ready. Tests about a missing
        // model change these same fields.
        m_coordinator->appState().transcription().parakeetLoaded = true;
        m_coordinator->appState().transcription().parakeetStage = WhisperModelStage::ready();
        QCoro::waitFor(m_coordinator->start());
        DesktopScreens::Options options;
        options.followSystemAppearance = false;
        // Tests switch between the panel and other windows. With this on, the panel would close
        // whenever it lost the focus, and later clicks on it would fail.
        options.panelHidesWhenInactive = false;
        m_screens = std::make_unique<DesktopScreens>(*m_coordinator, options);
    }

    void cleanup()
    {
        // A test that failed half-way may have left the gate closed. Opening it first lets a job
        // held there come to its end during the wait below; the coordinator goes after that wait,
        // and the home folder last because jobs write into it.
        m_fakes.gate->isOpen = true;
        m_screens.reset();
        QTest::qWait(100); // jobs still running end
        m_coordinator.reset();
        m_home.reset();
    }

    // One panel is taken through idle, recording, processing, done and back to idle. Each block
    // starts from the state the one before it left, so they cannot be reordered. The QTRY checks
    // wait for a change that arrives through the event loop; the plain ones after them read what
    // comes with that same change.
    void panelFollowsARecordingFromStartToDone()
    {
        QQuickWindow* panel = showPanel();
        QVERIFY(panel);
        QCOMPARE(panel->width(), 380);
        QCOMPARE(textOf(item(panel, QStringLiteral("panelTitle"))), QStringLiteral("READY TO RECORD"));
        QCOMPARE(textOf(item(panel, QStringLiteral("panelSubtitle"))), QStringLiteral("Auto-records Zoom · click Start for anything else"));
        // The idle panel must not show anything that belongs to a recording or to earlier notes.
        // The home folder is new, so there are no notes at this point.
        QVERIFY(!shown(item(panel, QStringLiteral("transcriptCard"))));
        QVERIFY(!shown(item(panel, QStringLiteral("finishButton"))));
        QVERIFY(!shown(item(panel, QStringLiteral("recentNotesHeader")))); // no notes: no header, no placeholder
        QCOMPARE(item(panel, QStringLiteral("startButton"))->property("help").toString(),
                 QStringLiteral("Record audio from all apps plus your microphone (Super+Shift+X)"));

        click(panel, QStringLiteral("startButton"));
        QTRY_VERIFY(state().state().isRecording());
        QTRY_COMPARE(textOf(item(panel, QStringLiteral("panelTitle"))), QStringLiteral("MANUAL RECORDING"));
        QCOMPARE(textOf(item(panel, QStringLiteral("panelSubtitle"))), QStringLiteral("All system audio + microphone · transcribing live"));
        QVERIFY(shown(item(panel, QStringLiteral("elapsedText"))));
        // Matches 0:00 to 0:09, so a slow machine that is some seconds into the recording still
        // passes.
        QVERIFY(textOf(item(panel, QStringLiteral("elapsedText"))).startsWith(QStringLiteral("0:0")));
        QVERIFY(!shown(item(panel, QStringLiteral("startButton"))));
        QCOMPARE(textOf(item(panel, QStringLiteral("finishButton"))), QStringLiteral("Finish recording"));
        QTRY_VERIFY(shown(item(panel, QStringLiteral("transcriptCard"))));
        QVERIFY(shown(item(panel, QStringLiteral("liveBadge"))));
        QVERIFY(shown(item(panel, QStringLiteral("listening"))));
        QVERIFY(shown(item(panel, QStringLiteral("fullNotesLine"))));

        // Live turns arrive and are shown, the newest line in view.
        speak(Speaker::you, 6);
        // A row is created as soon as a turn starts, and its words are then typed out bit by bit.
        // That is why the row is awaited first and its text a second time below; reading the text
        // at once could find it half finished.
        QTRY_VERIFY_WITH_TIMEOUT(!findAll(panel->contentItem(), QStringLiteral("transcriptRow")).isEmpty(), 5000);
        QVERIFY(!shown(item(panel, QStringLiteral("listening"))));
        QTRY_VERIFY_WITH_TIMEOUT(plainTextOf(findAll(panel->contentItem(), QStringLiteral("transcriptRow")).first()).contains(QStringLiteral("we should")), 5000);
        QVERIFY(plainTextOf(findAll(panel->contentItem(), QStringLiteral("transcriptRow")).first()).contains(QStringLiteral("YOU")));

        // Finishing: the note is built while the transcript stays visible.
        m_fakes.gate->isOpen = false;
        // The gate was closed before this click, so the post-call job is held and the processing
        // state lasts until the test has looked at it. With an open gate the job could be done
        // before the first check ran.
        click(panel, QStringLiteral("finishButton"));
        QTRY_COMPARE(textOf(item(panel, QStringLiteral("panelTitle"))), QStringLiteral("FINISHING YOUR NOTES"));
        QVERIFY(shown(item(panel, QStringLiteral("processingCard"))));
        QTRY_VERIFY(textOf(item(panel, QStringLiteral("processingText"))).endsWith(QStringLiteral("...")));
        // The front of this text is the running time, which differs from run to run, so only the
        // fixed end is compared.
        QVERIFY(textOf(item(panel, QStringLiteral("processingElapsed"))).endsWith(QStringLiteral(" · raw note already saved")));
        QVERIFY(shown(item(panel, QStringLiteral("transcriptCard"))));
        QVERIFY(!shown(item(panel, QStringLiteral("liveBadge"))));
        QVERIFY(shown(item(panel, QStringLiteral("startButton")))); // a new recording may start already

        // Lets the held job go on; from here the panel reaches the done state without another
        // click.
        m_fakes.gate->isOpen = true;
        QTRY_VERIFY_WITH_TIMEOUT(state().state().kind == RecordingState::Kind::done, 10000);
        QTRY_COMPARE(textOf(item(panel, QStringLiteral("panelTitle"))), QStringLiteral("NOTES ARE READY"));
        QCOMPARE(textOf(item(panel, QStringLiteral("panelSubtitle"))), QStringLiteral("The final note was saved to your Notes folder"));
        QTRY_VERIFY(!shown(item(panel, QStringLiteral("transcriptCard"))));
        QTRY_VERIFY(shown(item(panel, QStringLiteral("recentNotesHeader"))));
        QCOMPARE(textOf(item(panel, QStringLiteral("recentNotesHeader"))), QStringLiteral("RECENT NOTES"));
        // The home folder was empty before, so this single row is the note just made.
        QCOMPARE(findAll(panel->contentItem(), QStringLiteral("recentNoteRow")).size(), 1);

        click(panel, QStringLiteral("dismissButton"));
        QTRY_COMPARE(textOf(item(panel, QStringLiteral("panelTitle"))), QStringLiteral("READY TO RECORD"));
        QVERIFY(!shown(item(panel, QStringLiteral("dismissButton"))));

        // The note opens in the main window with what was said.
        QQuickItem* note = findAll(panel->contentItem(), QStringLiteral("recentNoteRow")).first();
        // The click is aimed at a row taken from the list of rows, and the first one is the note
        // made above.
        QTest::mouseClick(panel, Qt::LeftButton, {}, note->mapToScene(QPointF(note->width() / 2, note->height() / 2)).toPoint());
        QQuickWindow* window = m_screens->mainWindow();
        QTRY_VERIFY(window && window->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(plainTextOf(item(window, QStringLiteral("readingView"))).contains(QStringLiteral("we should ship the release")), 5000);
    }

    // A note exported to Google Docs: the done state of the panel and of the main window offers the
    // document, which opens with the desktop's handler for web addresses, until it is dismissed.
    void theDoneStateOpensTheExportedGoogleDoc()
    {
        const QString document = QStringLiteral("https://docs.google.com/document/d/1a2b/edit");
        *m_fakes.googleDoc = document;
        // The option is switched on before the recording starts, so it holds when the post-call
        // job decides what to export. The fake hands back the address set above.
        m_coordinator->settings().update([](KelvraConfig& c) { c.createGoogleDoc = true; });
        OpenedUrls opened;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
        // The handler is registered for the whole process. The guard removes it even when a check
        // returns early, and being declared after the receiver it runs before that object is
        // destroyed.
        const auto unsetHandler = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });

        QQuickWindow* panel = showPanel();
        QVERIFY(panel);
        QVERIFY(!shown(item(panel, QStringLiteral("openGoogleDocButton"))));
        click(panel, QStringLiteral("startButton"));
        QTRY_VERIFY(state().state().isRecording());
        speak(Speaker::you, 2);
        click(panel, QStringLiteral("finishButton"));
        QTRY_VERIFY_WITH_TIMEOUT(state().state().kind == RecordingState::Kind::done, 10000);
        QTRY_VERIFY(shown(item(panel, QStringLiteral("openGoogleDocButton"))));
        QCOMPARE(textOf(item(panel, QStringLiteral("openGoogleDocButton"))), QStringLiteral("Open in Google Docs"));
        click(panel, QStringLiteral("openGoogleDocButton"));
        QTRY_COMPARE(opened.urls, QList<QUrl>{QUrl(document)});

        // The panel is hidden so that the clicks that follow go to the main window, which has a
        // button of the same name for the same done state.
        panel->hide();
        m_screens->showMainWindow();
        QQuickWindow* window = m_screens->mainWindow();
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        click(window, QStringLiteral("openGoogleDocButton"));
        // The same address twice: the list keeps each call, so the second entry can only come from
        // the main window's button.
        QTRY_COMPARE(opened.urls, (QList<QUrl>{QUrl(document), QUrl(document)}));
        click(window, QStringLiteral("dismissButton"));
        QTRY_VERIFY(!shown(item(window, QStringLiteral("openGoogleDocButton"))));
        // Dismissing in the main window sets the shared state back to idle, so the panel is
        // affected as well, not just the button that was clicked.
        QCOMPARE(state().state(), RecordingState::idle());
    }

    // Answers the question twice, first with "keep" and then with "discard". The recording has to
    // survive the first answer untouched, since the second round discards that same recording.
    void discardingAsksFirst()
    {
        QQuickWindow* panel = showPanel();
        QVERIFY(panel);
        click(panel, QStringLiteral("startButton"));
        QTRY_VERIFY(state().state().isRecording());

        click(panel, QStringLiteral("discardButton"));
        QQuickItem* dialogTitle = nullptr;
        // The lookup is part of the polled expression because the dialog's content may not exist
        // right after the click. Once found, the pointer is used again for the second opening.
        QTRY_VERIFY((dialogTitle = inDialog(panel, QStringLiteral("discardTitle"))) && shown(dialogTitle));
        QCOMPARE(textOf(dialogTitle), QStringLiteral("Discard this recording?"));
        QTest::qWait(300); // the popup's opening transition
        QQuickItem* keep = inDialog(panel, QStringLiteral("keepRecordingButton"));
        QVERIFY(keep);
        // The button sits in the popup's content, which click() does not search, so the mouse
        // click is aimed by hand after the opening transition is over; during it the button may
        // still be moving.
        QTest::mouseClick(panel, Qt::LeftButton, {}, keep->mapToScene(QPointF(keep->width() / 2, keep->height() / 2)).toPoint());
        QTRY_VERIFY(!shown(dialogTitle));
        QVERIFY(state().state().isRecording());

        click(panel, QStringLiteral("discardButton"));
        QTRY_VERIFY(shown(dialogTitle));
        QTest::qWait(300);
        QQuickItem* confirm = inDialog(panel, QStringLiteral("discardConfirmButton"));
        QCOMPARE(textOf(confirm), QStringLiteral("Discard recording"));
        QTest::mouseClick(panel, Qt::LeftButton, {}, confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint());
        QTRY_COMPARE(state().state().kind, RecordingState::Kind::idle);
        QTRY_COMPARE(textOf(item(panel, QStringLiteral("panelTitle"))), QStringLiteral("READY TO RECORD"));
        // Discarding leaves nothing behind: the folder holds no audio file, and no note was made
        // from it.
        QVERIFY(QDir(StorageFolder::standard().recordings()).entryList({QStringLiteral("*.wav")}, QDir::Files).isEmpty());
        QVERIFY(QDir(StorageFolder::standard().notes()).entryList({QStringLiteral("*.md")}, QDir::Files).isEmpty()); // no note
    }

    // Two failures at different points: the recorder refuses to start, and later the transcription
    // of the finished files breaks. Both end in the same error state, and the text below the title
    // tells them apart.
    void failuresAskForAttention()
    {
        QQuickWindow* panel = showPanel();
        QVERIFY(panel);
        // Applies to the next start alone; the second recording in this test starts normally
        // without the fake being reset.
        m_fakes.recorder->failNextStart = Error(QStringLiteral("Test"), 1, QStringLiteral("The audio server is not running."));
        click(panel, QStringLiteral("startButton"));
        QTRY_COMPARE(textOf(item(panel, QStringLiteral("panelTitle"))), QStringLiteral("LUMRA. NEEDS ATTENTION"));
        QCOMPARE(textOf(item(panel, QStringLiteral("panelSubtitle"))), QStringLiteral("Recording failed: The audio server is not running."));
        QVERIFY(shown(item(panel, QStringLiteral("dismissButton"))));
        // Start stays available in the error state, so a failure does not block the next
        // recording.
        QVERIFY(shown(item(panel, QStringLiteral("startButton"))));

        // A post-call job that fails without a live transcript to fall back on.
        click(panel, QStringLiteral("dismissButton"));
        *m_fakes.failFileTranscription = Error(QStringLiteral("Test"), 2, QStringLiteral("decoder crashed"));
        // speak() is left out on purpose in this round: live turns would give the job something to
        // build a note from, and the failure would not show.
        click(panel, QStringLiteral("startButton"));
        QTRY_VERIFY(state().state().isRecording());
        click(panel, QStringLiteral("finishButton"));
        QTRY_VERIFY_WITH_TIMEOUT(state().state().kind == RecordingState::Kind::error, 10000);
        // Each layer puts its own words in front: the job adds "Transcription failed", the channel
        // adds "Microphone transcription failed", and the cause from the fake comes last.
        QTRY_COMPARE(textOf(item(panel, QStringLiteral("panelSubtitle"))),
                     QStringLiteral("Transcription failed: Microphone transcription failed: decoder crashed"));
    }

    // Without the speech model the windows say so before a recording, the recording keeps its audio
    // and waits in the library: "Transcribe now" once the model is there makes its note and opens it;
    // "Discard" drops another.
    void aRecordingWithoutTheModelWaitsInTheLibrary()
    {
        TranscriptionState& transcription = state().transcription();
        // Switches everything that depends on the model together: the two state fields, the
        // notification that makes the windows read them again, and the fake's answer for
        // transcribing files. Changing one without the others would give a state such as a model
        // that is ready while transcription still says that none is loaded.
        const auto setModelInstalled = [&](bool installed) {
            transcription.parakeetLoaded = installed;
            transcription.parakeetStage = installed ? WhisperModelStage::ready() : WhisperModelStage::notDownloaded();
            transcription.notify();
            *m_fakes.failFileTranscription = installed ? std::optional<Error>() : std::optional<Error>(SpeechModelError(SpeechModelError::Kind::parakeetModelNotLoaded));
        };
        setModelInstalled(false);
        m_screens->showMainWindow();
        QQuickWindow* window = m_screens->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(textOf(item(window, QStringLiteral("statusText"))), QStringLiteral("Ready \u2014 speech model not downloaded"));
        QVERIFY(shown(item(window, QStringLiteral("modelNotice"))));
        QCOMPARE(textOf(item(window, QStringLiteral("modelNoticeText"))),
                 QStringLiteral("No speech model yet: recordings keep their audio, and their notes wait until it is downloaded."));
        QVERIFY(!shown(item(window, QStringLiteral("modelDownloadButton")))); // these screens have no model catalogue

        // Returns a text where other helpers use QVERIFY, because that macro returns without a
        // value and cannot be used in a function that returns one. On success the result is the
        // notice shown while recording; on failure it is a short reason, which then appears in the
        // caller's failed comparison.
        const auto recordAndFinish = [&]() -> QString {
            QQuickWindow* panel = showPanel();
            if (!panel) return QStringLiteral("no panel");
            click(panel, QStringLiteral("startButton"));
            if (!QTest::qWaitFor([&] { return state().state().isRecording(); })) return QStringLiteral("not recording");
            if (!QTest::qWaitFor([&] { return shown(item(panel, QStringLiteral("modelNotice"))); })) return QStringLiteral("no notice while recording");
            const QString notice = textOf(item(panel, QStringLiteral("modelNoticeText")));
            speak(Speaker::you, 2);
            click(panel, QStringLiteral("finishButton"));
            if (!QTest::qWaitFor([&] { return state().state().kind == RecordingState::Kind::error; }, 10000)) return QStringLiteral("no failure");
            return notice;
        };
        QCOMPARE(recordAndFinish(), QStringLiteral("No speech model: the audio is kept, and this recording\u2019s note waits until the model is downloaded."));
        QCOMPARE(state().unfinishedRecordings().size(), 1);
        // Kept as a copy: the list is empty once the note is made, and the paths are still needed
        // for the checks after that.
        const UnfinishedRecording waiting = state().unfinishedRecordings().first();

        // The library lists it first, with why; it offers nothing to click until the model is there.
        m_screens->showMainWindow();
        QTRY_COMPARE(findAll(window->contentItem(), QStringLiteral("waitingRecordingRow")).size(), 1);
        QVERIFY(textOf(item(window, QStringLiteral("waitingRecordingState"))).startsWith(QStringLiteral("Not transcribed \u2014 ")));
        QCOMPARE(textOf(item(window, QStringLiteral("waitingRecordingFailure"))),
                 QStringLiteral("Microphone transcription failed: No Parakeet model is loaded for transcription."));
        QVERIFY(!shown(item(window, QStringLiteral("transcribeWaitingButton"))));
        QVERIFY(!shown(item(window, QStringLiteral("recoveryBanner")))); // that one is for interrupted recordings

        // The row was there before the model. The notification alone has to bring up its button
        // and take away the notice, with no new search for recordings.
        setModelInstalled(true);
        QTRY_VERIFY(!shown(item(window, QStringLiteral("modelNotice"))));
        QTRY_COMPARE(textOf(item(window, QStringLiteral("transcribeWaitingButton"))), QStringLiteral("Transcribe now"));
        click(window, QStringLiteral("transcribeWaitingButton"));
        // The selected path becoming the expected note shows two things at once: the note was
        // written under its planned name, and it was opened without a click on it.
        QTRY_COMPARE_WITH_TIMEOUT(m_screens->browser().selectedPath(), waiting.files.note(), 10000);
        QTRY_VERIFY(plainTextOf(item(window, QStringLiteral("readingView"))).contains(QStringLiteral("we should ship the release")));
        QVERIFY(findAll(window->contentItem(), QStringLiteral("waitingRecordingRow")).isEmpty());
        QVERIFY(state().unfinishedRecordings().isEmpty());
        // The marker is what makes a recording count as unfinished, so it has to go when the note
        // is made.
        QVERIFY(!QFile::exists(waiting.files.marker()));

        // Another one, dropped: its audio goes.
        m_coordinator->dismissStatus();
        setModelInstalled(false);
        QVERIFY(recordAndFinish().startsWith(QStringLiteral("No speech model")));
        QTRY_COMPARE(findAll(window->contentItem(), QStringLiteral("waitingRecordingRow")).size(), 1);
        // The paths are taken before the click, because the entry that knows them disappears with
        // the discard.
        const QStringList files = state().unfinishedRecordings().first().paths();
        click(window, QStringLiteral("discardWaitingButton"));
        QTRY_VERIFY(findAll(window->contentItem(), QStringLiteral("waitingRecordingRow")).isEmpty());
        for (const QString& path : files) QVERIFY2(!QFile::exists(path), qPrintable(path));
    }

    // A recording interrupted in an earlier run is offered once, in the panel: "Process" makes its
    // note, "Discard" drops it; either way the notice goes.
    void anInterruptedRecordingIsOfferedForProcessing_data()
    {
        // Each row is a separate run with its own init() and cleanup(), so discarding in one
        // cannot affect the files of the other.
        QTest::addColumn<bool>("process");
        QTest::newRow("Process") << true;
        QTest::newRow("Discard") << false;
    }
    void anInterruptedRecordingIsOfferedForProcessing()
    {
        QFETCH(bool, process);
        const QString mic = StorageFolder::standard().recordings() + QStringLiteral("/260303-140501-mic.wav");
        const QString system = StorageFolder::standard().recordings() + QStringLiteral("/260303-140501-system.wav");
        // Each file gets 44 bytes where a WAV header goes and then 16000 samples of 2 bytes for 3
        // seconds, 96044 bytes in all. All of them are zero, header included, as in a recording
        // that ended before its header was filled in.
        for (const QString& path : {mic, system}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(44 + 16000 * 2 * 3, '\0')); // three seconds, never finished
        }
        {
            // The two names differ on purpose: the audio and the marker carry seconds,
            // 260303-140501, while the note's base name stops at the minute, 260303-1405. The note
            // expected below is therefore 260303-1405.md, and its title comes from "Standup".
            const auto marker = RecordingMarker::create(StorageFolder::standard().recordings() + QStringLiteral("/260303-140501-recording.json"),
                                                        {QStringLiteral("Standup"), QDateTime(QDate(2026, 3, 3), QTime(14, 5, 1)),
                                                         QStringLiteral("260303-1405"), QFileInfo(mic).fileName(), QFileInfo(system).fileName(), QString(), std::nullopt});
            QVERIFY(marker.hasValue());
        } // left behind, as by a killed program
        // The coordinator was started in init(), before these files existed, so the search has to
        // be run again by hand to notice them.
        m_coordinator->unfinishedRecordings().find();
        m_fakes.gate->isOpen = true;

        QQuickWindow* panel = showPanel();
        QVERIFY(panel);
        QVERIFY(shown(item(panel, QStringLiteral("recoveryBanner"))));
        QCOMPARE(textOf(item(panel, QStringLiteral("recoveryText"))), QStringLiteral("A recording was interrupted before its notes were made."));
        // The spy has to exist before the click: processing may finish while the banner is being
        // waited for, and a signal sent earlier than the spy would not be counted.
        QSignalSpy finished(m_coordinator.get(), &AppCoordinator::processingFinished);
        click(panel, process ? QStringLiteral("processRecoveryButton") : QStringLiteral("discardRecoveryButton"));
        QTRY_VERIFY(!shown(item(panel, QStringLiteral("recoveryBanner"))));
        if (process) {
            // The job may end while the banner is still going away, before a wait() would start.
            QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
            QTRY_VERIFY(QFile::exists(StorageFolder::standard().notes() + QStringLiteral("/260303-1405.md")));
            QVERIFY(readAll(StorageFolder::standard().notes() + QStringLiteral("/260303-1405.md")).startsWith("## Standup"));
        } else {
            // By the time the banner is gone the files must be gone too, so there is no further
            // waiting here.
            QVERIFY(!QFile::exists(mic) && !QFile::exists(system));
            QCOMPARE(finished.size(), 0);
        }
        // Holds for both answers: with the marker left in place, the next search would offer the
        // recording again.
        QVERIFY(!QFile::exists(StorageFolder::standard().recordings() + QStringLiteral("/260303-140501-recording.json")));
    }

    void panelListsThreeRecentNotesAndOpensOneInTheMainWindow()
    {
        QVERIFY(QDir().mkpath(StorageFolder::standard().notes()));
        const QDateTime now = QDateTime::currentDateTime();
        // Note i is i + 1 hours old, so note-0 is the newest at one hour and note-7 the oldest at
        // eight. The order by age is then the order of the numbers, and the panel's three rows are
        // note-0, note-1 and note-2.
        for (int i = 0; i < 8; ++i) {
            writeNote(StorageFolder::standard().notes() + QStringLiteral("/note-%1.md").arg(i), QByteArray("# Meeting ") + QByteArray::number(i) + "\n\nBody " + QByteArray::number(i),
                      now.addSecs(-3600 * (i + 1)));
        }
        QQuickWindow* panel = showPanel(); // appearing refreshes the recent notes
        QVERIFY(panel);
        QTRY_COMPARE(findAll(panel->contentItem(), QStringLiteral("recentNoteRow")).size(), 3);

        // Another note is selected in the main window before.
        m_screens->showMainWindow();
        // Starting from another selection makes the later check mean something: without it, note-1
        // might have been selected already.
        m_screens->browser().select(StorageFolder::standard().notes() + QStringLiteral("/note-0.md"));
        m_screens->mainWindow()->hide();

        // Index 1 is the second newest note, note-1. A middle row is clicked since the first one
        // could also be opened by a default selection.
        QQuickItem* second = findAll(panel->contentItem(), QStringLiteral("recentNoteRow")).at(1);
        QTest::mouseClick(panel, Qt::LeftButton, {}, second->mapToScene(QPointF(second->width() / 2, second->height() / 2)).toPoint());
        QQuickWindow* window = m_screens->mainWindow();
        QTRY_VERIFY(window->isVisible());
        // Opening a note from the panel closes the panel; the next part has to show it again.
        QVERIFY(!panel->isVisible());
        QCOMPARE(m_screens->browser().selectedPath(), StorageFolder::standard().notes() + QStringLiteral("/note-1.md"));
        QTRY_VERIFY(plainTextOf(item(window, QStringLiteral("readingView"))).contains(QStringLiteral("Body 1")));
        QCOMPARE(textOf(item(window, QStringLiteral("noteFileLabel"))), QStringLiteral("NOTE-1"));

        // While recording the panel lists no notes.
        m_screens->showPanel();
        click(panel, QStringLiteral("startButton"));
        QTRY_VERIFY(state().state().isRecording());
        QTRY_VERIFY(!shown(item(panel, QStringLiteral("recentNotesHeader"))));
    }

    void aTrayClickOnAnOpenPanelClosesIt()
    {
        const QRect tray(1250, 776, 24, 24);
        QQuickWindow* panel = showPanel();
        QVERIFY(panel);
        // With the panel open the same call hides it, and the next one shows it again: the result
        // depends on what is visible at that moment.
        m_screens->togglePanel(tray);
        QVERIFY(!panel->isVisible());
        m_screens->togglePanel(tray);
        QVERIFY(panel->isVisible());

        // The click takes the focus from the panel first: it closes itself, and the click's toggle
        // must not open it again.
        m_screens->hideInactivePanel();
        m_screens->togglePanel(tray);
        QVERIFY(!panel->isVisible());
        // A later click opens it.
        QTest::qWait(450);
        // After the 450 ms wait, this toggle counts as a new click and no longer as part of the
        // one that made the panel lose the focus. A shorter wait could still fall into that
        // period, and the panel would stay closed.
        m_screens->togglePanel(tray);
        QVERIFY(panel->isVisible());
    }

    // Goes through one window in order: list and reading view, search, editing, a conflict with a
    // change on disk, and a note that cannot be edited. Later steps build on earlier ones: the
    // conflict needs the text saved just before it.
    void mainWindowSearchesReadsAndEditsNotes()
    {
        QVERIFY(QDir().mkpath(StorageFolder::standard().notes()));
        const QDateTime now = QDateTime::currentDateTime();
        // A minute old against two hours for the other note, so this one is the newest and is the
        // note the window shows without any click.
        writeNote(StorageFolder::standard().notes() + QStringLiteral("/weekly.md"), "# Weekly sync\n\n- [x] Ship it\n- **Owner:** Ana\n", now.addSecs(-60));
        writeNote(StorageFolder::standard().notes() + QStringLiteral("/budget.md"), "# Budget\nnumbers", now.addSecs(-7200));
        m_screens->showMainWindow();
        QQuickWindow* window = m_screens->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        // Typed keys go to the focused window: wait for the activation, which arrives late on a busy machine.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QCOMPARE(window->title(), QStringLiteral("lumra."));
        QCOMPARE(window->width(), 860);
        QCOMPARE(textOf(item(window, QStringLiteral("windowLabel"))), QStringLiteral("READY"));
        QCOMPARE(textOf(item(window, QStringLiteral("statusText"))), QStringLiteral("Ready — auto-records Zoom meetings"));
        QCOMPARE(textOf(item(window, QStringLiteral("providerChip"))), QStringLiteral("On-device transcript"));
        QVERIFY(!shown(item(window, QStringLiteral("issueBanner"))));
        // Settings reset at load time are the settings' issue, shown in the banner.
        m_coordinator->settings().setLoadIssue(QStringLiteral("The settings could not be read (x); every setting is back at its default."));
        QTRY_VERIFY(shown(item(window, QStringLiteral("issueBanner"))));
        QCOMPARE(textOf(item(window, QStringLiteral("issueText"))), QStringLiteral("The settings could not be read (x); every setting is back at its default."));
        // Clearing the issue has to take the banner away again, so the banner follows the setting
        // and does not stay until it is dismissed.
        m_coordinator->settings().setLoadIssue(std::nullopt);
        QTRY_VERIFY(!shown(item(window, QStringLiteral("issueBanner"))));
        QTRY_COMPARE(findAll(window->contentItem(), QStringLiteral("noteRow")).size(), 2);
        QTRY_VERIFY(plainTextOf(item(window, QStringLiteral("readingView"))).contains(QStringLiteral("Weekly sync")));
        const QString reading = plainTextOf(item(window, QStringLiteral("readingView")));
        QVERIFY2(reading.contains(QStringLiteral("Owner: Ana")), qPrintable(reading)); // inline Markdown, markers gone
        // The ticked box character stands for "- [x]" in the source, so the task list is rendered
        // and not shown as typed.
        QVERIFY(reading.contains(QStringLiteral("\u2611")));

        // Search.
        click(window, QStringLiteral("searchField"));
        // Typed keys go to the item with the focus, and the click may take effect a little later;
        // without this wait the first letters could be lost.
        QTRY_VERIFY(item(window, QStringLiteral("searchField"))->hasActiveFocus());
        typeText(window, QStringLiteral("quarterly"));
        QCOMPARE(textOf(item(window, QStringLiteral("searchField"))), QStringLiteral("quarterly"));
        // The word is in neither note, so the list becomes empty. The field has its text at once,
        // but the filtered list follows later, which is why this line polls and the one before it
        // does not.
        QTRY_COMPARE(textOf(item(window, QStringLiteral("emptyListText"))), QStringLiteral("No notes match \u201Cquarterly\u201D."));
        QVERIFY(shown(item(window, QStringLiteral("emptyListText"))));
        click(window, QStringLiteral("clearSearchButton"));
        QTRY_COMPARE(findAll(window->contentItem(), QStringLiteral("noteRow")).size(), 2);
        QVERIFY(!shown(item(window, QStringLiteral("emptyListText"))));

        // Edit and save in place.
        click(window, QStringLiteral("editModeButton"));
        QTRY_VERIFY(shown(item(window, QStringLiteral("noteEditor"))));
        QVERIFY(shown(item(window, QStringLiteral("saveButton"))));
        click(window, QStringLiteral("noteEditor"));
        QTRY_VERIFY(item(window, QStringLiteral("noteEditor"))->hasActiveFocus());
        // The click puts the cursor somewhere in the middle of the text. Ctrl+End moves it to the
        // end, which is after the note's final line break, so the new sentence starts on a line of
        // its own.
        QTest::keyClick(window, Qt::Key_End, Qt::ControlModifier);
        typeText(window, QStringLiteral("Decided on Friday."));
        QTRY_VERIFY(textOf(item(window, QStringLiteral("noteEditor"))).endsWith(QStringLiteral("Decided on Friday.")));
        click(window, QStringLiteral("saveButton"));
        QTRY_COMPARE(textOf(item(window, QStringLiteral("noteStatusMessage"))), QStringLiteral("Saved"));
        QFile saved(StorageFolder::standard().notes() + QStringLiteral("/weekly.md"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray savedText = saved.readAll();
        // The file ends exactly with the typed text: saving adds no line break of its own.
        QVERIFY2(savedText.endsWith("Decided on Friday."), savedText.constData());

        // Changed on disk meanwhile: the save asks first; the edit is kept as a copy beside it.
        const QString weekly = StorageFolder::standard().notes() + QStringLiteral("/weekly.md");
        // The time given here was taken at the start of the test, so the file now looks older than
        // the save made a moment ago. The change still has to be noticed, so a check for a newer
        // file time would not be enough.
        writeNote(weekly, "# Weekly sync\n\nTheirs.\n", now);
        click(window, QStringLiteral("noteEditor"));
        QTest::keyClick(window, Qt::Key_End, Qt::ControlModifier);
        typeText(window, QStringLiteral(" Mine."));
        QTRY_VERIFY(textOf(item(window, QStringLiteral("noteEditor"))).endsWith(QStringLiteral("Mine.")));
        click(window, QStringLiteral("saveButton"));
        const QString conflict = QStringLiteral("noteConflictDialog");
        // All three answers must be offered: keep the edit as a copy, keep the version on disk, or
        // overwrite it. Nothing has been written for this save while the question is open.
        QTRY_VERIFY(shown(inPopup(window, conflict, QStringLiteral("keepMineAsCopyButton"))));
        QCOMPARE(textOf(inPopup(window, conflict, QStringLiteral("noteConflictTitle"))), QStringLiteral("This note changed on disk"));
        QVERIFY(shown(inPopup(window, conflict, QStringLiteral("keepTheirsButton"))));
        QVERIFY(shown(inPopup(window, conflict, QStringLiteral("overwriteButton"))));
        clickItem(window, inPopup(window, conflict, QStringLiteral("keepMineAsCopyButton")), QStringLiteral("keepMineAsCopyButton"));
        // The copy takes the note's name with the next number, "weekly 2.md", and the status line
        // tells the user where the edit went.
        QTRY_COMPARE(textOf(item(window, QStringLiteral("noteStatusMessage"))), QStringLiteral("Saved as weekly 2.md"));
        QTRY_VERIFY(!shown(inPopup(window, conflict, QStringLiteral("keepMineAsCopyButton"))));
        QFile copy(StorageFolder::standard().notes() + QStringLiteral("/weekly 2.md"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        // The copy holds the complete edited text, the sentence saved before and the words added
        // after it, not just the last change.
        QVERIFY(copy.readAll().endsWith("Decided on Friday. Mine."));
        // After the copy is made the editor shows the version from disk, so a further save would
        // start from that text and not from the old edit.
        QTRY_COMPARE(textOf(item(window, QStringLiteral("noteEditor"))), QStringLiteral("# Weekly sync\n\nTheirs.\n"));

        click(window, QStringLiteral("readModeButton"));
        QTRY_VERIFY(plainTextOf(item(window, QStringLiteral("readingView"))).contains(QStringLiteral("Theirs.")));

        // A note that is not UTF-8 is shown read-only, and says so.
        const QString latin1 = StorageFolder::standard().notes() + QStringLiteral("/latin.md");
        // The byte 0xE9 opens a longer sequence in UTF-8, which a line break cannot continue, so
        // the text is invalid. It is shown with the replacement character U+FFFD; saving that
        // would destroy the original letter, hence the read-only state.
        writeNote(latin1, "# Caf\xe9\n", now);
        QVERIFY(!shown(item(window, QStringLiteral("noteReadOnlyNotice"))));
        m_coordinator->appState().setSelectedNotePath(latin1);
        QTRY_VERIFY(shown(item(window, QStringLiteral("noteReadOnlyNotice"))));
        QCOMPARE(textOf(item(window, QStringLiteral("noteReadOnlyText"))),
                 QStringLiteral("This note is not UTF-8 text; it is shown read-only so that saving cannot change it."));
        QVERIFY(plainTextOf(item(window, QStringLiteral("readingView"))).contains(QStringLiteral("Caf\uFFFD")));
        QVERIFY(!item(window, QStringLiteral("editModeButton"))->isEnabled());
    }

    void mainWindowTranscriptStopsFollowingWhenScrolledBack()
    {
        m_screens->showMainWindow();
        QQuickWindow* window = m_screens->mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(textOf(item(window, QStringLiteral("noSelectionText"))), QStringLiteral("Your first note lands here after a meeting."));
        click(window, QStringLiteral("startButton"));
        QTRY_COMPARE(textOf(item(window, QStringLiteral("windowLabel"))), QStringLiteral("RECORDING"));
        QCOMPARE(textOf(item(window, QStringLiteral("statusText"))), QStringLiteral("Recording: Manual Recording"));
        QCOMPARE(textOf(item(window, QStringLiteral("finishButton"))), QStringLiteral("Finish"));
        QVERIFY(shown(item(window, QStringLiteral("windowElapsed"))));

        // Many turns: alternate speakers every few seconds, so the list outgrows its 230 points.
        for (int turn = 0; turn < 24; ++turn) speak(turn % 2 ? Speaker::other : Speaker::you, 6);
        // The 24 turns of six chunks add 72 seconds of session time but take a little over four
        // seconds of real waiting.
        QQuickItem* list = item(window, QStringLiteral("transcriptList"));
        // The list must be taller than its view by a clear margin, here 60, or the wheel would
        // have nothing to scroll back to and the follower would have no reason to stop.
        QTRY_VERIFY_WITH_TIMEOUT(list->property("contentHeight").toDouble() > list->height() + 60, 10000);
        // While words are still being typed out, the content grows and the end of the list moves,
        // so the position is looked at after the typing has stopped.
        QTRY_VERIFY(!m_screens->transcript().isTyping());
        QTRY_VERIFY(list->property("atYEnd").toBool());
        QVERIFY(!shown(item(window, QStringLiteral("latestButton"))));

        // The user scrolls back: following stops and "Latest" appears.
        QTest::qWait(100);
        // The wheel event is built by hand and aimed at the middle of the list, as a wheel turns
        // what is under the pointer. An angle of 240 is two notches of 120 each, and the positive
        // sign scrolls towards older turns.
        const QPoint inList = list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint();
        QWheelEvent up(inList, window->mapToGlobal(inList), QPoint(), QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(window, &up);
        QTRY_VERIFY(!m_screens->windowFollower().followsLatest());
        QTRY_VERIFY(shown(item(window, QStringLiteral("latestButton"))));
        // indexAt() works in content coordinates and gives -1 between rows, so it is asked at
        // contentY, then every 2 points further down to 38, until it hits a row. A view that
        // starts in a gap of 8 points, for example, finds its row on the fifth try. The result is
        // -1 if none is hit.
        const auto topRow = [list] { // the first row at the top of the view
            int row = -1;
            for (double y = 0; y < 40 && row < 0; y += 2) {
                QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, 10.0),
                                          Q_ARG(qreal, list->property("contentY").toDouble() + y));
            }
            return row;
        };
        QTRY_VERIFY(!list->property("moving").toBool()); // the wheel's scroll has come to rest
        const int firstVisible = topRow();
        // Without this, two failed lookups of -1 each would compare as equal below and prove
        // nothing.
        QVERIFY(firstVisible >= 0);

        // New turns do not move the view.
        speak(Speaker::you, 6);
        speak(Speaker::other, 6);
        // An unwanted scroll would come with some delay. Polling would pass at the first look,
        // before it could happen, so the test waits a fixed time and compares afterwards.
        QTest::qWait(300);
        // The row number is compared and not contentY, so a small shift within the same row does
        // not count as movement.
        QCOMPARE(topRow(), firstVisible);
        QVERIFY(!m_screens->windowFollower().followsLatest());

        // "Latest" scrolls down and follows again.
        click(window, QStringLiteral("latestButton"));
        // The click has to do both: switch following on again, and bring the view to the end,
        // where the button is no longer needed.
        QTRY_VERIFY(m_screens->windowFollower().followsLatest());
        QTRY_VERIFY(list->property("atYEnd").toBool());
        QTRY_VERIFY(!shown(item(window, QStringLiteral("latestButton"))));
    }

    // Uses one settings window throughout, first for plain switches, then for a refused key, the
    // local models and the Google client. What was stored is checked by loading the configuration
    // again, so a change that stayed in memory would fail.
    void settingsWindowStoresSettingsAndShowsFailures()
    {
        testing::InMemoryCredentialStore credentials;
        const std::unique_ptr<SettingsActions> actions = withSettings(credentials);
        QQuickWindow* panel = showPanel();
        QVERIFY(panel);
        click(panel, QStringLiteral("settingsButton"));
        QQuickWindow* settings = m_screens->settingsWindow();
        QVERIFY(settings);
        QVERIFY(QTest::qWaitForWindowExposed(settings));
        QCOMPARE(settings->size(), QSize(640, 640));
        QVERIFY(!panel->isVisible());

        // The shortcut is named as it is grabbed.
        QCOMPARE(textOf(item(settings, QStringLiteral("hotkeySwitch"))), QStringLiteral("Start / finish recording with Super+Shift+X"));

        // Three tabs without developer mode.
        QVERIFY(shown(item(settings, QStringLiteral("tab_notes"))));
        // Checked as missing and not just hidden: without developer mode this tab is not created
        // at all.
        QVERIFY(!item(settings, QStringLiteral("tab_developer")));

        // A switch is stored at once, and the retention picker appears with it off.
        QVERIFY(!shown(item(settings, QStringLiteral("retentionRow"))));
        click(settings, QStringLiteral("deleteRecordingsSwitch"));
        // Loading the configuration afresh shows that the click alone stored the change, with no
        // save button in between.
        QTRY_VERIFY(!KelvraConfig::load().deleteRecordingsAfterProcessing);
        QVERIFY(shown(item(settings, QStringLiteral("retentionRow"))));
        QCOMPARE(textOf(item(settings, QStringLiteral("storagePath"))), QDir::toNativeSeparators(StorageFolder::standard().root()));

        // The microphone list comes from the audio server.
        click(settings, QStringLiteral("tab_transcription"));
        // One device comes from the fake microphone list, so the picker holds one more entry than
        // there are microphones.
        QTRY_COMPARE(item(settings, QStringLiteral("microphonePicker"))->property("count").toInt(), 2);

        // Choosing OpenAI and saving a key with a space in it: refused, with the reason shown.
        click(settings, QStringLiteral("tab_notes"));
        click(settings, QStringLiteral("providerCard_openAI"));
        QTRY_COMPARE(KelvraConfig::load().postProcessingProvider, PostProcessingProvider::openAI);
        QVERIFY(!shown(item(settings, QStringLiteral("providerCard_agentCLI"))));
        click(settings, QStringLiteral("openAIKeyField"));
        typeText(settings, QStringLiteral("sk-abc 123"));
        click(settings, QStringLiteral("saveKeyButton"));
        // Several status lines use the name statusLineText, so the search starts from the
        // provider's own line; from the window it would find whichever comes first.
        QTRY_COMPARE(textOf(findItem(item(settings, QStringLiteral("providerStatus")), QStringLiteral("statusLineText"))),
                     QStringLiteral("Could not save API key: The key must not contain spaces or line breaks."));
        // A refused key must not reach the store, not even in part or with its space removed.
        QCOMPARE(credentials.value(KelvraCredential::openAIAPIKey), std::nullopt);

        // Ollama: when the server's models arrive, the configured one it lacks stays selected,
        // listed after them.
        m_coordinator->settings().update([](KelvraConfig& c) { c.ollamaHost = QStringLiteral("http://127.0.0.1:9"); }); // nothing listens there
        // Any earlier message is cleared first, so the text awaited below can only come from the
        // refresh started by choosing the provider.
        state().setOllamaSetupMessage(std::nullopt);
        click(settings, QStringLiteral("providerCard_offline"));
        QTRY_COMPARE(textOf(item(settings, QStringLiteral("ollamaMessage"))), QStringLiteral("Ollama is not running.")); // the choice's refresh
        state().setOllamaModels({QStringLiteral("gemma3:4b"), QStringLiteral("llama3.2:3b")});
        QQuickItem* ollamaPicker = item(settings, QStringLiteral("ollamaModelPicker"));
        QTRY_VERIFY(shown(ollamaPicker));
        // The two models just set take the places 0 and 1. The configured qwen3.5:4b is not among
        // them, so it is added at 2 and stays selected; falling back to 0 would silently change
        // the user's choice.
        QCOMPARE(ollamaPicker->property("currentIndex").toInt(), 2);
        QCOMPARE(textOf(findItem(ollamaPicker, QStringLiteral("pickerText"))), QStringLiteral("qwen3.5:4b (not installed)"));

        // Google cannot be connected without an OAuth client: the tab says how to make one and
        // takes its ID and secret; the saved client makes Connect available.
        QQuickItem* notesTab = item(settings, QStringLiteral("notesTab"));
        // All sections of this tab give their footer the same name. Google's section is the last,
        // so the last match is its footer; a section added after it would break this lookup.
        const auto googleFooter = [&] { return textOf(findAll(notesTab, QStringLiteral("sectionFooter")).last()); };
        QCOMPARE(googleFooter(), QStringLiteral("Google Docs needs a Google OAuth client: enter its client ID and client secret above."));
        QVERIFY(!item(settings, QStringLiteral("connectGoogleButton"))->isEnabled());
        QVERIFY(shown(item(settings, QStringLiteral("googleClientHowTo"))));
        QVERIFY(!item(settings, QStringLiteral("saveGoogleClientButton"))->isEnabled()); // nothing typed yet
        click(settings, QStringLiteral("providerCard_none"));
        QVERIFY(QQuickTest::qWaitForPolish(settings));
        // shown() does not notice that an item is scrolled out of view, and a click there would
        // miss, so the tab is scrolled to its end first. For content of 900 in a view of 560 that
        // is 340; the limit of 0 covers content that fits. The polish before it makes sure that
        // the height is up to date after the provider change.
        notesTab->setProperty("contentY", std::max(0.0, notesTab->property("contentHeight").toDouble() - notesTab->height()));
        click(settings, QStringLiteral("googleClientIdField"));
        typeText(settings, QStringLiteral("own-client.apps"));
        click(settings, QStringLiteral("googleClientSecretField"));
        typeText(settings, QStringLiteral("gocspx-own"));
        click(settings, QStringLiteral("saveGoogleClientButton"));
        QTRY_COMPARE(KelvraConfig::load().googleClientId, std::optional<QString>(QStringLiteral("own-client.apps")));
        QCOMPARE(KelvraConfig::load().googleClientSecret, std::optional<QString>(QStringLiteral("gocspx-own")));
        // The saved client makes the button available in the open window; the settings need not be
        // closed and opened again.
        QTRY_VERIFY(item(settings, QStringLiteral("connectGoogleButton"))->isEnabled());
        QVERIFY(!shown(item(settings, QStringLiteral("googleClientHowTo"))));
        QVERIFY(shown(item(settings, QStringLiteral("googleClientIdField")))); // the user's own client stays editable
        QVERIFY(googleFooter().startsWith(QStringLiteral("Google sign-in only grants access")));
    }

    void developerModeAddsItsTab()
    {
        // Set before withSettings() builds the new screens, so the window has the extra tab when
        // it first appears.
        m_coordinator->settings().update([](KelvraConfig& c) { c.developerMode = true; });
        testing::InMemoryCredentialStore credentials;
        const std::unique_ptr<SettingsActions> actions = withSettings(credentials);
        m_screens->showSettingsWindow();
        QQuickWindow* settings = m_screens->settingsWindow();
        QVERIFY(settings && QTest::qWaitForWindowExposed(settings));
        click(settings, QStringLiteral("tab_developer"));
        QTRY_VERIFY(shown(item(settings, QStringLiteral("agentBackendStatus"))));
        QVERIFY(textOf(item(settings, QStringLiteral("agentBackendStatus"))).startsWith(QStringLiteral("Codex")));
        QVERIFY(!shown(item(settings, QStringLiteral("notesModeRow")))); // Google Docs is not connected
        click(settings, QStringLiteral("tab_notes"));
        QTRY_VERIFY(shown(item(settings, QStringLiteral("providerCard_agentCLI"))));
        // The language picker names each mode's model in full, however long.
        click(settings, QStringLiteral("tab_transcription"));
        QQuickItem* language = findItem(item(settings, QStringLiteral("languagePicker")), QStringLiteral("pickerText"));
        QTRY_VERIFY(shown(language));
        QVERIFY(QQuickTest::qWaitForPolish(settings));
        // The text property holds the full string even when the end is cut off on screen, so this
        // comparison alone would not notice a cut; the check of truncated after it does. The
        // polish beforehand is needed for the width to be final.
        QCOMPARE(textOf(language), QStringLiteral("English \u2014 sherpa-onnx-nemo-parakeet-tdt-0.6b-v2-int8"));
        QVERIFY(!language->property("truncated").toBool());
    }

    void onboardingRunsOnceAsTheWindowsSheet()
    {
        // A first start: set-up has not been finished.
        m_coordinator->settings().update([](KelvraConfig& c) {
            c.hasCompletedOnboarding = false;
            c.ollamaHost = QStringLiteral("http://127.0.0.1:9"); // nothing listens there
        });
        // The stored flag was changed above, but the state was already set up in init() with
        // set-up done, so it is changed as well. Both have to be in place before the screens are
        // made.
        state().setNeedsOnboarding(true);
        testing::InMemoryCredentialStore credentials;
        const std::unique_ptr<SettingsActions> actions = withSettings(credentials);
        m_screens->showMainWindow();
        QQuickWindow* window = m_screens->mainWindow();
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        // Three stages are waited for one after the other: the window is exposed, the sheet
        // exists, and its opening is complete. Clicking before the last one could hit a sheet
        // still on its way in.
        QTRY_VERIFY(window->findChild<QObject*>(QStringLiteral("onboardingSheet")));
        QObject* sheet = window->findChild<QObject*>(QStringLiteral("onboardingSheet"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QVERIFY(!inSheet(window, QStringLiteral("onboardingBack"))->isEnabled());

        clickItem(window, inSheet(window, QStringLiteral("onboardingForward")), QStringLiteral("forward"));
        // The cast is needed because step() is an int and QTRY_COMPARE takes two values of the
        // same type.
        QTRY_COMPARE(m_screens->onboardingFlow()->step(), int(OnboardingFlow::notes));
        // The local provider without a server: it says so and offers no download.
        clickItem(window, inSheet(window, QStringLiteral("onboardingCard_offline")), QStringLiteral("card"));
        QTRY_COMPARE(KelvraConfig::load().postProcessingProvider, PostProcessingProvider::offline);
        QTRY_COMPARE(textOf(inSheet(window, QStringLiteral("onboardingOllamaMessage"))), QStringLiteral("Ollama is not running."));
        // With no server answering there is nothing that could fetch a model, so the button is
        // there but disabled.
        QVERIFY(!inSheet(window, QStringLiteral("onboardingDownloadOllama"))->isEnabled());
        clickItem(window, inSheet(window, QStringLiteral("onboardingCard_none")), QStringLiteral("card"));
        QTRY_COMPARE(KelvraConfig::load().postProcessingProvider, PostProcessingProvider::none);
        // Escape does not dismiss it.
        QTest::keyClick(window, Qt::Key_Escape);
        // Set-up has to be finished with its own button; if a key press could close the sheet, the
        // application would be left without its set-up.
        QVERIFY(sheet->property("opened").toBool());
        // The computer has no microphone yet: the permissions step, checked as it shows, says so.
        *m_fakes.audioCheck = testing::fakeAudioCaptureCheck(false);
        // Builds the item's name from the part, so "server" looks up audioCheck_server and reads
        // the detail line inside it.
        const auto checkDetail = [&](const char* part) {
            return textOf(findItem(inSheet(window, QStringLiteral("audioCheck_") + QLatin1String(part)), QStringLiteral("healthDetail")));
        };
        // Each round clicks forward once and checks that exactly that step was reached. The loop
        // ends on the last step, and the click that finishes set-up follows after it.
        for (int step = OnboardingFlow::permissions; step <= OnboardingFlow::finish; ++step) {
            clickItem(window, inSheet(window, QStringLiteral("onboardingForward")), QStringLiteral("forward"));
            QTRY_COMPARE(m_screens->onboardingFlow()->step(), step);
            if (step == OnboardingFlow::permissions) {
                QTRY_COMPARE(checkDetail("microphone"), QStringLiteral("No microphone found: connect one, or turn on an input in the system's sound settings."));
                QCOMPARE(checkDetail("server"), QStringLiteral("PulseAudio is running."));
                QCOMPARE(checkDetail("systemAudio"), QStringLiteral("What plays on \u201cBuilt-in Audio\u201d can be recorded."));
                QCOMPARE(textOf(inSheet(window, QStringLiteral("permissionMessage"))), QStringLiteral("Missing: a microphone."));
                QCOMPARE(textOf(inSheet(window, QStringLiteral("onboardingForward"))), QStringLiteral("Grant permissions"));
                // One is plugged in; "Check again" finds it.
                *m_fakes.audioCheck = testing::fakeAudioCaptureCheck(true);
                clickItem(window, inSheet(window, QStringLiteral("checkAudioAgain")), QStringLiteral("check again"));
                QTRY_COMPARE(checkDetail("microphone"), QStringLiteral("Built-in Audio"));
                QCOMPARE(textOf(inSheet(window, QStringLiteral("permissionMessage"))),
                         QStringLiteral("PulseAudio, a microphone and system audio are ready."));
                // Checking again updates the details in place and does not move on by itself; the
                // next round's click does that.
                QCOMPARE(m_screens->onboardingFlow()->step(), int(OnboardingFlow::permissions));
            }
            if (step == OnboardingFlow::audio) {
                QTRY_COMPARE(textOf(findItem(inSheet(window, QStringLiteral("microphoneHealth")), QStringLiteral("healthDetail"))),
                             QStringLiteral("System default: Built-in Audio"));
                QCOMPARE(textOf(findItem(inSheet(window, QStringLiteral("systemAudioHealth")), QStringLiteral("healthDetail"))),
                         QStringLiteral("PulseAudio"));
            }
        }
        QCOMPARE(textOf(inSheet(window, QStringLiteral("onboardingForward"))), QStringLiteral("Finish setup"));
        QCOMPARE(textOf(inSheet(window, QStringLiteral("providerSummary"))), QStringLiteral("On-device transcript"));
        clickItem(window, inSheet(window, QStringLiteral("onboardingForward")), QStringLiteral("finish"));
        // Finishing has several effects, and they are checked one by one: the state no longer asks
        // for set-up, the sheet closes, the flag is stored for the next start, and the runtime has
        // been started.
        QTRY_VERIFY(!state().needsOnboarding());
        QTRY_VERIFY(!sheet->property("opened").toBool());
        QVERIFY(KelvraConfig::load().hasCompletedOnboarding);
        QVERIFY(m_coordinator->startup().runtimeStarted());
    }

    // In the settings window: a download shows its progress, one cancelled half-way leaves nothing
    // behind, a finished one is installed and ready. The developer tab then benchmarks a WAV file
    // with it, and says why a bad file fails.
    void speechModelDownloadAndBenchmarkThroughTheSettingsWindow()
    {
        // This builds a second coordinator and second screens beside those from init(). The rest
        // of the test works with the fixture's, so m_screens and item checks on its windows play
        // no part here.
        MirroredRuntime fixture(true);
        // Makes sure that there is an archive worth cutting up; an empty one would send no pieces
        // and show no progress.
        QVERIFY(fixture.archive.size() > 1000);
        KelvraRuntime& runtime = *fixture.runtime;
        DesktopScreens& screens = *fixture.screens;
        screens.showSettingsWindow();
        QQuickWindow* settings = screens.settingsWindow();
        QVERIFY(settings && QTest::qWaitForWindowExposed(settings));
        TranscriptionSettings& model = *screens.transcriptionSettings();
        const auto modelStatus = [&] { return textOf(findItem(item(settings, QStringLiteral("modelStatus")), QStringLiteral("statusLineText"))); };
        const auto modelsFolder = &MirroredRuntime::modelsFolder;

        click(settings, QStringLiteral("tab_transcription"));
        QTRY_VERIFY(shown(item(settings, QStringLiteral("downloadModelButton"))));
        QVERIFY(!model.transcriptionReady());

        // Cancelled half-way.
        click(settings, QStringLiteral("downloadModelButton"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(item(settings, QStringLiteral("modelProgress"))), 10000);
        // The upper and lower limits together prove that the cancel comes in the middle. From 0.1
        // to 0.9 there are about sixteen of the twenty pieces, at 400 ms each more than six
        // seconds, so the checks and the click have time to run.
        QTRY_VERIFY_WITH_TIMEOUT(item(settings, QStringLiteral("modelProgress"))->property("value").toDouble() > 0.1, 10000);
        QVERIFY(item(settings, QStringLiteral("modelProgress"))->property("value").toDouble() < 0.9);
        QVERIFY(shown(item(settings, QStringLiteral("modelBusy"))));
        click(settings, QStringLiteral("cancelModelDownloadButton"));
        // Cancelling is not finished when the click returns; the folder is looked at after the
        // model is no longer busy, when the cleaning up is over.
        QTRY_VERIFY_WITH_TIMEOUT(!model.modelBusy(), 10000);
        QTRY_VERIFY(shown(item(settings, QStringLiteral("downloadModelButton"))));
        QVERIFY(!shown(item(settings, QStringLiteral("modelProgress"))));
        QVERIFY(!model.transcriptionReady());
        QCOMPARE(modelsFolder(), QStringList());
        // Kept to show later that the status line changes after a successful download, without
        // fixing its words here.
        const QString cancelledStatus = modelStatus();

        // Downloaded to the end: installed, loaded and ready; it can be deleted again.
        fixture.slow = false;
        // The delays were switched off before this click. The new request reads the flag afresh,
        // so this download arrives without pauses.
        click(settings, QStringLiteral("downloadModelButton"));
        // The minute covers the download, the unpacking and the loading of the model, since ready
        // means that all three are done.
        QTRY_VERIFY_WITH_TIMEOUT(model.transcriptionReady(), 60000);
        QTRY_VERIFY(shown(item(settings, QStringLiteral("deleteModelButton"))));
        QVERIFY(!shown(item(settings, QStringLiteral("downloadModelButton"))));
        QVERIFY(modelStatus() != cancelledStatus);
        QCOMPARE(modelsFolder(), QStringList{testing::kTinyModelPackage});
        QCOMPARE(MirroredRuntime::installedFiles(), kTinyModelFiles);

        // The file benchmark with the model just installed: the button, the file dialog (it opens
        // on the retained recordings), the result.
        QVERIFY(QDir().mkpath(StorageFolder::standard().recordings()));
        // The first file is measured to the end. The second has to exist so that it can be chosen
        // in the dialog, and is deleted afterwards.
        writeNoise(StorageFolder::standard().recordings() + QStringLiteral("/260105-0930-system.wav"), 5);
        writeNoise(StorageFolder::standard().recordings() + QStringLiteral("/gone.wav"), 1);
        click(settings, QStringLiteral("tab_developer"));
        QTRY_VERIFY(shown(item(settings, QStringLiteral("benchmarkButton"))));
        QVERIFY(!shown(item(settings, QStringLiteral("benchmarkMessage"))));
        // `removeFirst`: the file goes away after it was chosen, before the benchmark reads it.
        const auto benchmark = [&](const QString& name, bool removeFirst) {
            // Does what a user would do: button, file, accept. The result is left to the caller,
            // because the two runs end differently. The chosen name must be a file in the
            // recordings folder, where the dialog opens.
            click(settings, QStringLiteral("benchmarkButton"));
            QObject* dialog = settings->findChild<QObject*>(QStringLiteral("benchmarkFileDialog"));
            QVERIFY(dialog);
            QTRY_VERIFY(dialog->property("visible").toBool());
            // The dialog's list of files, in the window's overlay.
            QQuickItem* root = settings->contentItem()->parentItem() ? settings->contentItem()->parentItem() : settings->contentItem();
            // A function and not a fixed pointer, because the dialog fills its list after it has
            // opened and the row may not be there on the first look.
            const auto entry = [root, &name] {
                return findFirst(root, [&name](QQuickItem* i) {
                    return i->objectName().startsWith(QStringLiteral("fileDialogDelegate")) && i->property("fileName").toString() == name;
                });
            };
            QTRY_VERIFY(entry());
            clickItem(settings, entry(), name);
            if (removeFirst) QVERIFY(QFile::remove(StorageFolder::standard().recordings() + QLatin1Char('/') + name));
            // Accepting through the dialog's own method avoids depending on how its buttons are
            // named or placed. The file chosen by the click is checked right after.
            QMetaObject::invokeMethod(dialog, "accept");
            QCOMPARE(dialog->property("selectedFile").toUrl(), QUrl::fromLocalFile(StorageFolder::standard().recordings() + QLatin1Char('/') + name));
        };
        const QString wav = QStringLiteral("260105-0930-system.wav");
        const QString gone = QStringLiteral("gone.wav");
        benchmark(wav, false);
        // On a timeout the message actually shown is printed, so a benchmark that failed reports
        // its reason in the test output.
        QTRY_VERIFY2_WITH_TIMEOUT(textOf(item(settings, QStringLiteral("benchmarkMessage"))).startsWith(QStringLiteral("Benchmark report saved: ")),
                                  qPrintable(textOf(item(settings, QStringLiteral("benchmarkMessage")))), 60000);
        // The report takes the base name of the WAV file, 260105-0930-system, followed by the
        // model that was used, so reports for other models do not overwrite it.
        const QString report = StorageFolder::standard().benchmarks() + QStringLiteral("/260105-0930-system-parakeet-Parakeet-V2-English.md");
        QCOMPARE(textOf(item(settings, QStringLiteral("benchmarkMessage"))), QStringLiteral("Benchmark report saved: ") + report);
        QVERIFY(readAll(report).startsWith("# lumra. transcription benchmark\n"));
        // The button is disabled while a benchmark runs, and click() refuses a disabled item, so
        // the second run has to wait for this.
        QTRY_VERIFY(item(settings, QStringLiteral("benchmarkButton"))->isEnabled());

        benchmark(gone, true);
        QTRY_VERIFY_WITH_TIMEOUT(textOf(item(settings, QStringLiteral("benchmarkMessage"))).startsWith(QStringLiteral("Benchmark failed: ")), 60000);
        QVERIFY2(textOf(item(settings, QStringLiteral("benchmarkMessage"))).contains(QStringLiteral("gone.wav")),
                 qPrintable(textOf(item(settings, QStringLiteral("benchmarkMessage")))));
        QVERIFY(shown(item(settings, QStringLiteral("benchmarkMessage"))));
        // A failed benchmark sets the same error state as a failed recording, in addition to the
        // message in the settings.
        QCOMPARE(runtime.coordinator().appState().state().kind, RecordingState::Kind::error);
        QTRY_VERIFY(item(settings, QStringLiteral("benchmarkButton"))->isEnabled());
    }

    // The first-run steps' audio step downloads the speech model the same way, and set-up ends
    // with it ready.
    void speechModelDownloadThroughTheFirstRunSteps()
    {
        // With set-up not done in the configuration, the runtime asks for it on its own; nothing
        // in the state has to be changed by hand as in the test with the fakes.
        MirroredRuntime fixture(false);
        DesktopScreens& screens = *fixture.screens;
        QVERIFY(fixture.runtime->coordinator().appState().needsOnboarding());
        screens.showMainWindow();
        QQuickWindow* window = screens.mainWindow();
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(window->findChild<QObject*>(QStringLiteral("onboardingSheet")));
        QTRY_VERIFY(window->findChild<QObject*>(QStringLiteral("onboardingSheet"))->property("opened").toBool());
        // Welcome, Notes, Permissions (checked against the audio server, which takes a moment), Audio.
        for (int step = OnboardingFlow::notes; step <= OnboardingFlow::audio; ++step) {
            // The button is disabled while a check is running, and clickItem() fails at once on a
            // disabled item, so each round waits for it. Three clicks lead from the first step to
            // the audio step.
            QTRY_VERIFY_WITH_TIMEOUT(inSheet(window, QStringLiteral("onboardingForward"))->isEnabled(), 10000);
            clickItem(window, inSheet(window, QStringLiteral("onboardingForward")), QStringLiteral("forward"));
            QTRY_COMPARE_WITH_TIMEOUT(screens.onboardingFlow()->step(), step, 10000);
        }
        // This runtime asks the real audio server of the test environment, and the variable says
        // which one that is. Any value but "pipewire", an unset one included, expects PulseAudio.
        QCOMPARE(textOf(findItem(inSheet(window, QStringLiteral("systemAudioHealth")), QStringLiteral("healthDetail"))),
                 qgetenv("KELVRA_AUDIO_SERVER") == "pipewire" ? QStringLiteral("PipeWire") : QStringLiteral("PulseAudio"));
        QQuickItem* health = inSheet(window, QStringLiteral("transcriptionHealth"));
        QVERIFY(!health->property("ready").toBool());
        // The mirror stays slow in this test, so the progress bar and the cancel button are on
        // screen long enough to be seen.
        clickItem(window, inSheet(window, QStringLiteral("onboardingDownloadModel")), QStringLiteral("download"));
        QTRY_VERIFY_WITH_TIMEOUT(shown(inSheet(window, QStringLiteral("onboardingModelProgress"))), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(inSheet(window, QStringLiteral("onboardingModelProgress"))->property("value").toDouble() > 0.1, 10000);
        QVERIFY(shown(inSheet(window, QStringLiteral("onboardingCancelModel"))));
        // The step's own status has to turn ready when the download ends; the test neither leaves
        // the step nor comes back to it.
        QTRY_VERIFY_WITH_TIMEOUT(health->property("ready").toBool(), 60000);
        QVERIFY(!shown(inSheet(window, QStringLiteral("onboardingDownloadModel"))));
        QCOMPARE(MirroredRuntime::installedFiles(), kTinyModelFiles);

        clickItem(window, inSheet(window, QStringLiteral("onboardingForward")), QStringLiteral("forward"));
        QTRY_COMPARE(screens.onboardingFlow()->step(), int(OnboardingFlow::finish));
        clickItem(window, inSheet(window, QStringLiteral("onboardingForward")), QStringLiteral("finish"));
        QTRY_VERIFY(fixture.runtime->coordinator().startup().runtimeStarted());
        QVERIFY(fixture.runtime->coordinator().appState().transcriptionReady());
    }

    // Finishing the first-run steps without the speech model asks once whether to download it;
    // "Download and finish" finishes and downloads, and the main window follows the download.
    void finishingSetUpWithoutTheModelAsksOnce()
    {
        MirroredRuntime fixture(false);
        fixture.slow = false;
        DesktopScreens& screens = *fixture.screens;
        screens.showMainWindow();
        QQuickWindow* window = screens.mainWindow();
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(window->findChild<QObject*>(QStringLiteral("onboardingSheet")));
        QTRY_VERIFY(window->findChild<QObject*>(QStringLiteral("onboardingSheet"))->property("opened").toBool());
        // Goes past the audio step without downloading, which is what brings up the question at
        // the end. Four clicks lead to the last step.
        for (int step = OnboardingFlow::notes; step <= OnboardingFlow::finish; ++step) {
            QTRY_VERIFY_WITH_TIMEOUT(inSheet(window, QStringLiteral("onboardingForward"))->isEnabled(), 10000); // the audio check takes a moment
            clickItem(window, inSheet(window, QStringLiteral("onboardingForward")), QStringLiteral("forward"));
            QTRY_COMPARE_WITH_TIMEOUT(screens.onboardingFlow()->step(), step, 10000);
        }
        QVERIFY(!shown(inSheet(window, QStringLiteral("onboardingModelQuestion"))));
        // The first click on finish brings up the question and leaves set-up open, as the next
        // checks show. The same button now reads "Finish without it", so a second click would be
        // the answer no.
        clickItem(window, inSheet(window, QStringLiteral("onboardingForward")), QStringLiteral("finish"));
        QTRY_VERIFY(shown(inSheet(window, QStringLiteral("onboardingModelQuestion"))));
        QVERIFY(fixture.runtime->coordinator().appState().needsOnboarding());
        QCOMPARE(textOf(inSheet(window, QStringLiteral("onboardingForward"))), QStringLiteral("Finish without it"));

        clickItem(window, inSheet(window, QStringLiteral("onboardingDownloadAndFinish")), QStringLiteral("download and finish"));
        // Set-up ends first and the model comes later: the two are waited for separately, with a
        // longer limit for the download.
        QTRY_VERIFY(!fixture.runtime->coordinator().appState().needsOnboarding());
        QTRY_VERIFY_WITH_TIMEOUT(fixture.runtime->coordinator().appState().transcriptionReady(), 60000);
        QCOMPARE(MirroredRuntime::installedFiles(), kTinyModelFiles);
        // The main window learns of the finished download by itself: its status changes and its
        // notice goes, although the download was started in the sheet that is now closed.
        QTRY_COMPARE(textOf(item(window, QStringLiteral("statusText"))), QStringLiteral("Ready \u2014 auto-records Zoom meetings"));
        QVERIFY(!shown(item(window, QStringLiteral("modelNotice"))));
    }

    // The real runtime without a speech model: a meeting whose transcription failed waits in the
    // library; its row offers the model's download first, then "Transcribe now" makes its note with
    // the real engine and opens it.
    void aWaitingRecordingIsTranscribedOnceTheModelIsDownloaded()
    {
        // The files are named from two stamps: the note by the minute, 260310-1000, and the audio
        // by the second, 260310-100000. The test then uses these paths both to create the files
        // and to check the result.
        const RecordingFiles files{StorageFolder::standard(), QStringLiteral("260310-1000"), QStringLiteral("260310-100000"),
                                   QDateTime(QDate(2026, 3, 10), QTime(10, 0))};
        QVERIFY(QDir().mkpath(files.storage.recordings()));
        writeNoise(files.micWav(), 3);
        writeNoise(files.systemWav(), 3);
        {
            // Released as failed, the marker stays on disk with the reason. The recording is then
            // listed as waiting for its transcription and not offered as one that was interrupted.
            Result<RecordingMarker> marker = RecordingMarker::create(files.marker(), RecordingMarkerInfo::of(QStringLiteral("Design review"), files));
            QVERIFY(marker.hasValue());
            QVERIFY(marker.value().releaseAsFailed(QStringLiteral("Microphone transcription failed: No Parakeet model is loaded for transcription.")));
        }

        // Built after the files are in place, so the coordinator finds the recording while it
        // starts and no extra search is needed.
        MirroredRuntime fixture(true);
        fixture.slow = false;
        DesktopScreens& screens = *fixture.screens;
        screens.showMainWindow();
        QQuickWindow* window = screens.mainWindow();
        QVERIFY(window && QTest::qWaitForWindowExposed(window));
        QTRY_COMPARE(textOf(item(window, QStringLiteral("statusText"))), QStringLiteral("Ready \u2014 speech model not downloaded"));
        QVERIFY(shown(item(window, QStringLiteral("modelDownloadButton"))));
        QTRY_COMPARE(findAll(window->contentItem(), QStringLiteral("waitingRecordingRow")).size(), 1);
        // One button serves both purposes, and its label follows the model: first it downloads,
        // and once the model is there it transcribes. That is why the same name is clicked twice
        // below.
        QCOMPARE(textOf(item(window, QStringLiteral("transcribeWaitingButton"))), QStringLiteral("Download model"));

        click(window, QStringLiteral("transcribeWaitingButton"));
        QTRY_VERIFY_WITH_TIMEOUT(fixture.runtime->coordinator().appState().transcriptionReady(), 60000);
        QCOMPARE(MirroredRuntime::installedFiles(), kTinyModelFiles);
        QTRY_COMPARE(textOf(item(window, QStringLiteral("transcribeWaitingButton"))), QStringLiteral("Transcribe now"));
        QVERIFY(!shown(item(window, QStringLiteral("modelNotice"))));
        click(window, QStringLiteral("transcribeWaitingButton"));
        // This time the real engine does the work, so the limit is a minute where the test with
        // the fakes allows ten seconds.
        QTRY_COMPARE_WITH_TIMEOUT(screens.browser().selectedPath(), files.note(), 60000);
        // The title is known from the marker. What the model hears in noise is not, so the words
        // of the transcript are not compared.
        QTRY_VERIFY(plainTextOf(item(window, QStringLiteral("readingView"))).contains(QStringLiteral("Design review")));
        QVERIFY(findAll(window->contentItem(), QStringLiteral("waitingRecordingRow")).isEmpty());
        QVERIFY(!QFile::exists(files.marker()));
    }

    // Goes through all symbols so that a new one without its SVG fails here by name; otherwise the
    // gap would show only on a desktop whose theme lacks that icon.
    void everySymbolHasABundledDrawing()
    {
        for (const QString& symbol : Symbols::all()) {
            QVERIFY2(QFile::exists(SymbolImageProvider::bundledPath(symbol)), qPrintable(symbol));
        }
        SymbolImageProvider provider;
        QSize size;
        // Asks for 32 by 32, which differs from the provider's own 16 by 16, so the size check
        // shows that the request was followed.
        const QImage image = provider.requestPixmap(QStringLiteral("wand.and.stars/bd3b2d"), &size, QSize(32, 32)).toImage();
        QCOMPARE(size, QSize(32, 32));
        // One fully opaque pixel in the exact colour is enough. Pixels at the edges are partly
        // transparent and their colour may be rounded, so they are not counted.
        bool tinted = false;
        for (int y = 0; y < 32 && !tinted; ++y)
            for (int x = 0; x < 32 && !tinted; ++x) tinted = image.pixelColor(x, y).alpha() == 255 && image.pixelColor(x, y).rgb() == QColor(0xbd3b2d).rgb();
        QVERIFY(tinted);
    }
};

int main(int argc, char** argv)
{
    // Asked before the application object is made, since creating one without a usable display
    // would end the program. When the display is not ready, the function supplies the exit code
    // and no test is run.
    if (int exitCode = 0; !kelvra::testing::testDisplayReady(exitCode)) return exitCode;
    // The screens come with the desktop shell, which needs widgets; QtTest then takes the
    // application for a QApplication, as the desktop program's is.
    QApplication app(argc, argv);
    // The tests hide and destroy windows all the time. By default the application would quit when
    // the last one closes, and the event loops that later tests wait in would be affected.
    QApplication::setQuitOnLastWindowClosed(false);
    DesktopScreensTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_desktop_screens.moc"
