/*
 * Drives a real HotkeyManager against a live X server: a second client injects key presses or
 * holds a competing grab, while the tests watch the callback's counter, the registration state and
 * the error values. The manager reads its own connection from the event loop, so expected presses
 * are polled for with the QTRY macros, and an absent press is checked after a fixed wait. Lock
 * keys and the keyboard mapping belong to the server and the session variable to the process, so
 * tests that change them put them back. One test runs the manager under an AppCoordinator with
 * stubbed jobs.
 */
#include "test_environment.h"
#include "x11_test_support.h"

#include "app/app_coordinator.h"
#include "notes/providers/text_generation_client.h"
#include "temp_home.h"
#include "ui/shell/x11/hotkey_error.h"
#include "ui/shell/x11/hotkey_manager.h"

#include <QDir>
#include <QFile>

using namespace kelvra;
using kelvra::testing::XClient;

namespace {

// The modifiers come before X, so that X goes down while both are held; the hold test presses in
// this order and releases in reverse.
const QVector<KeySym> shortcut{XK_Super_L, XK_Shift_L, XK_x};

QString appLog(const kelvra::testing::TempHome& home)
{
    // Flushed first, or a line logged just before could be missing from the file. A file that does
    // not open gives an empty string, on which the caller's contains() fails.
    KelvraLogger::flush();
    QFile file(home.kelvraHome() + QStringLiteral("/app.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Turns a lock key on or off as the user would, by tapping it.
void setLock(const XClient& x, KeySym key, unsigned int mask, bool on)
{
    // A tap toggles the lock, so it is sent only when the current state differs from the wanted
    // one. The new state is then polled, because the server handles the tap on its own time.
    if (((x.lockState() & mask) != 0) != on) x.tap(key);
    QTRY_COMPARE(((x.lockState() & mask) != 0), on);
}

// A recorder that only writes empty files and counts.
class CountingRecorder final : public Recorder {
public:
    // The counters belong to the test, because the recorder itself is handed over to the
    // coordinator; they must outlive it.
    CountingRecorder(int* starts, int* stops) : m_starts(starts), m_stops(stops) {}
    void setChunkCallbacks(ChunkCallback, ChunkCallback) override {}
    QCoro::Task<Status<>> start(SystemAudioSource, std::optional<QString>, QString micPath, QString systemPath) override
    {
        ++*m_starts;
        // Both paths get a small file, so that a recording leaves something on disk although no
        // audio is captured.
        for (const QString& path : {micPath, systemPath}) {
            QFile file(path);
            if (file.open(QIODevice::WriteOnly)) file.write(QByteArray(44, '\0'));
        }
        co_return Ok{};
    }
    QCoro::Task<> stop() override
    {
        ++*m_stops;
        co_return;
    }

private:
    int* m_starts;
    int* m_stops;
};

} // namespace

class TestHotkeyManager : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this before the test functions, and a skip or failure here keeps them from
    // running.
    void initTestCase() { KELVRA_REQUIRE_DISPLAY(); }

    void pressReachesTheCallbackWhateverTheLockKeys_data()
    {
        // The rows are the 2 x 2 lock states, one for each modifier variant the manager has to
        // grab.
        QTest::addColumn<bool>("numLock");
        QTest::addColumn<bool>("capsLock");
        QTest::newRow("no lock") << false << false;
        QTest::newRow("NumLock") << true << false;
        QTest::newRow("CapsLock") << false << true;
        QTest::newRow("both") << true << true;
    }

    void pressReachesTheCallbackWhateverTheLockKeys()
    {
        QFETCH(bool, numLock);
        QFETCH(bool, capsLock);
        XClient x;
        QVERIFY(x.isOpen());
        HotkeyManager manager;
        int presses = 0;
        manager.setPressedCallback([&] { ++presses; });
        const Status<> registered = manager.registerHotkey();
        QVERIFY2(registered, registered ? "" : qPrintable(registered.error().description()));

        // The locks change after registration, so the grabs already taken have to cover lock
        // states that come later.
        setLock(x, XK_Num_Lock, Mod2Mask, numLock);
        setLock(x, XK_Caps_Lock, LockMask, capsLock);
        x.typeChord(shortcut);
        QTRY_COMPARE_WITH_TIMEOUT(presses, 1, 10'000);
        x.typeChord(shortcut);
        QTRY_COMPARE_WITH_TIMEOUT(presses, 2, 10'000);
        // Other chords with X are not ours.
        x.typeChord({XK_Super_L, XK_x});
        x.typeChord({XK_Shift_L, XK_x});
        // The full chord is the third press to count: 1, 2, then 3, with the two partial chords
        // adding nothing.
        x.typeChord(shortcut);
        QTRY_COMPARE_WITH_TIMEOUT(presses, 3, 10'000);
        // The lock state outlives this client, so it is reset for the next row.
        setLock(x, XK_Num_Lock, Mod2Mask, false);
        setLock(x, XK_Caps_Lock, LockMask, false);
    }

    // Holding the chord down makes the keyboard repeat X; that is still one press.
    void holdingTheChordIsOnePress()
    {
        XClient user;
        HotkeyManager manager;
        int presses = 0;
        manager.setPressedCallback([&] { ++presses; });
        QVERIFY(manager.registerHotkey());
        // Press and release are sent as separate steps here, to keep the chord down in between.
        // XSync makes the server process the presses before the wait begins.
        Display* d = user.display();
        for (KeySym key : shortcut) XTestFakeKeyEvent(d, user.keycode(key), True, 0);
        XSync(d, False);
        QTest::qWait(1500); // past the repeat delay
        for (auto it = shortcut.rbegin(); it != shortcut.rend(); ++it) XTestFakeKeyEvent(d, user.keycode(*it), False, 0);
        XSync(d, False);
        QTRY_COMPARE_WITH_TIMEOUT(presses, 1, 10'000);
        // The count may reach 1 before a late repeat arrives; the extra wait gives such an event
        // time to show up as a second press.
        QTest::qWait(200);
        QCOMPARE(presses, 1);
        user.typeChord(shortcut);
        QTRY_COMPARE_WITH_TIMEOUT(presses, 2, 10'000);
    }

    // A layout in which X sits on another key: the shortcut follows it there, and back.
    void followsTheXKeyToAnotherKeycode()
    {
        XClient user;
        HotkeyManager manager;
        int presses = 0;
        manager.setPressedCallback([&] { ++presses; });
        QVERIFY(manager.registerHotkey());

        // Both keycodes are read before the mapping changes, since a later lookup of X would give
        // the spare key.
        const KeyCode usual = user.keycode(XK_x);
        const KeyCode spare = user.spareKeycode();
        QVERIFY(usual != 0 && spare != 0);
        // Puts the mapping back on every way out, including the early return of a failed check. It
        // is declared after the client it uses, so it is destroyed first.
        struct Restore {
            const XClient& user;
            KeyCode usual, spare;
            ~Restore()
            {
                user.setKeysyms(usual, {XK_x, XK_X});
                user.setKeysyms(spare, {});
            }
        } restore{user, usual, spare};

        // X is added to the new key before it is taken off the old one, so at no moment does the
        // layout lack an X key, which would make a lookup by the manager fail.
        user.setKeysyms(spare, {XK_x, XK_X});
        user.setKeysyms(usual, {});
        QCOMPARE(user.keycode(XK_x), spare);
        QTest::qWait(300); // the server's notice reaches the manager
        user.typeChord(shortcut);
        QTRY_COMPARE_WITH_TIMEOUT(presses, 1, 10'000);

        user.setKeysyms(usual, {XK_x, XK_X});
        user.setKeysyms(spare, {});
        QCOMPARE(user.keycode(XK_x), usual);
        QTest::qWait(300);
        user.typeChord(shortcut);
        QTRY_COMPARE_WITH_TIMEOUT(presses, 2, 10'000);
    }

    // Unregistering releases every grab at once: another application may take the chord right
    // after, and presses no longer reach the callback. Registering again works.
    void unregisterReleasesTheGrabAtOnce()
    {
        XClient other;
        HotkeyManager manager;
        int presses = 0;
        manager.setPressedCallback([&] { ++presses; });
        QVERIFY(manager.registerHotkey());
        QVERIFY(manager.isRegistered());
        // The server grants a key and modifier combination to one client at a time, so a refusal
        // here proves that the manager holds it.
        QVERIFY(!other.grabKey(XK_x, Mod4Mask | ShiftMask)); // ours for now

        manager.unregisterHotkey();
        QVERIFY(!manager.isRegistered());
        // A passive grab matches its exact modifiers, so the four variants are tried one by one:
        // masks 65, 81, 67 and 83. Each is given back at once, or the registration further down
        // would be refused.
        for (unsigned int locks : {0U, unsigned(Mod2Mask), unsigned(LockMask), unsigned(Mod2Mask | LockMask)}) {
            QVERIFY(other.grabKey(XK_x, Mod4Mask | ShiftMask | locks));
            other.ungrabKey(XK_x, Mod4Mask | ShiftMask | locks);
        }

        XClient user;
        user.typeChord(shortcut);
        // A press that must not come cannot be polled for; the wait runs the event loop so that a
        // wrong one would be counted.
        QTest::qWait(300);
        QCOMPARE(presses, 0);

        QVERIFY(manager.registerHotkey());
        user.typeChord(shortcut);
        QTRY_COMPARE_WITH_TIMEOUT(presses, 1, 10'000);
    }

    // Another client holding the chord makes registration fail with an error value and a log
    // line, takes none of the other variants, and registering works once the chord is free.
    void aChordHeldByAnotherClientFailsCleanly()
    {
        kelvra::testing::TempHome home;
        QVERIFY(QDir().mkpath(home.kelvraHome()));
        XClient other;
        // Only the variant without locks is taken. The other three stay free, which lets the test
        // see whether the manager keeps any of them after the refusal.
        QVERIFY(other.grabKey(XK_x, Mod4Mask | ShiftMask));

        HotkeyManager manager;
        const Status<> registered = manager.registerHotkey();
        QVERIFY(!registered);
        QVERIFY(registered.error().is<HotkeyError>(HotkeyError::Kind::grabRefused));
        QCOMPARE(registered.error().description(), QStringLiteral("Super+Shift+X is already used by another application."));
        QVERIFY(!manager.isRegistered());
        QVERIFY(manager.lastError() && manager.lastError()->is<HotkeyError>(HotkeyError::Kind::grabRefused));
        QVERIFY(appLog(home).contains(QStringLiteral("] [app] Hotkey grab refused shortcut=Super+Shift+X")));
        // The lock variants it did get were given back.
        QVERIFY(other.grabKey(XK_x, Mod4Mask | ShiftMask | LockMask));
        other.ungrabKey(XK_x, Mod4Mask | ShiftMask | LockMask);

        other.ungrabKey(XK_x, Mod4Mask | ShiftMask);
        QVERIFY(manager.registerHotkey());
        QVERIFY(!manager.lastError());
    }

    // The coordinator registers the shortcut at activation; pressing it starts a manual
    // recording, pressing it again finishes it.
    void theShortcutStartsAndFinishesARecording()
    {
        kelvra::testing::TempHome home;
        int starts = 0;
        int stops = 0;
        // Declared before the coordinator, which holds a plain pointer to it, and so destroyed
        // after it.
        HotkeyManager manager;
        CoordinatorEnvironment env;
        env.makeRecorder = [&] { return std::make_unique<CountingRecorder>(&starts, &stops); };
        env.hotkeys = &manager;
        // The jobs return at once with fixed results: no segments here, and below one level per
        // segment, thus none. No speech model is needed.
        env.jobServices.transcribeFile = [](std::shared_ptr<WhisperTranscribing>, QString, Speaker, bool,
                                            JobServices::SegmentsCallback) -> QCoro::Task<Result<QVector<TranscriptSegment>>> {
            co_return QVector<TranscriptSegment>{};
        };
        env.jobServices.rmsLevels = [](QVector<TranscriptSegment> segments, QString) -> QCoro::Task<Result<QVector<float>>> {
            co_return QVector<float>(segments.size(), 0.1F);
        };
        env.jobServices.diarize = [](QVector<TranscriptSegment> segments, QString, JobServices::Progress)
            -> QCoro::Task<Result<QVector<TranscriptSegment>>> { co_return segments; };
        env.jobServices.makeTextClient = [](const NoteSettings&) { return std::make_unique<NoPolishClient>(); };
        env.moveToTrash = [](const QString& path) { QFile::remove(path); };
        KelvraConfig config;
        config.hasCompletedOnboarding = true;
        AppCoordinator coordinator(std::move(env), config);
        QCoro::waitFor(coordinator.start());
        QVERIFY(manager.isRegistered());

        XClient user;
        user.typeChord(shortcut);
        QTRY_VERIFY_WITH_TIMEOUT(coordinator.appState().state().isRecording(), 10'000);
        QCOMPARE(coordinator.appState().state().meetingTitle, QStringLiteral("Manual Recording"));
        QCOMPARE(starts, 1);

        user.typeChord(shortcut);
        QTRY_COMPARE_WITH_TIMEOUT(stops, 1, 10'000);
        QVERIFY(!coordinator.appState().state().isRecording());
        // Waits for the job started by the second press, whose stubs must finish before the
        // coordinator goes away. The start count is still 1 afterwards: that press finished the
        // recording and began no other.
        QTRY_COMPARE_WITH_TIMEOUT(coordinator.appState().backgroundProcessingCount(), 0, 30'000);
        QCOMPARE(starts, 1);
    }

    void withoutAnX11DisplayItSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<int>("kind");
        QTest::newRow("no server") << QByteArray(":987") << QByteArray("x11") << int(HotkeyError::Kind::noDisplay);
        // The empty name falls back to $DISPLAY, which works in this test, so the failure comes
        // from the session type alone.
        QTest::newRow("Wayland session") << QByteArray() << QByteArray("wayland") << int(HotkeyError::Kind::waylandSession);
    }

    void withoutAnX11DisplayItSaysWhy()
    {
        QFETCH(QByteArray, display);
        QFETCH(QByteArray, sessionType);
        QFETCH(int, kind);
        const QByteArray before = qgetenv("XDG_SESSION_TYPE");
        qputenv("XDG_SESSION_TYPE", sessionType);
        HotkeyManager manager(display);
        const Status<> registered = manager.registerHotkey();
        // Restored before the checks, since a failing one returns from the function.
        qputenv("XDG_SESSION_TYPE", before);
        QVERIFY(!registered);
        QVERIFY(registered.error().is<HotkeyError>(static_cast<HotkeyError::Kind>(kind)));
        QVERIFY(!manager.isRegistered());
        manager.unregisterHotkey(); // harmless when nothing is registered
    }
};

// Runs on a QCoreApplication without a Qt platform plugin, which suffices because the manager
// opens its own X connection.
QTEST_GUILESS_MAIN(TestHotkeyManager)
#include "test_hotkey_manager.moc"
