// The microphone list of the settings follows the real audio server of scripts/test-env (PulseAudio
// or PipeWire's pulse server): an input device that is added shows up and one that is removed goes,
// told by the server's device events, with no polling.
#include "app/settings/settings_actions.h"
#include "audio/capture/pulse/pulse_audio_server.h"
#include "fake_coordinator_environment.h"
#include "in_memory_credential_store.h"
#include "temp_home.h"
#include "test_environment.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace kelvra;

namespace {

const QString kExtraSource = QStringLiteral("kelvra_watch_test_mic");

// pactl's answer, or nothing when it failed.
std::optional<QString> pactl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Adds an input device like a plugged-in headset; its module's number, or empty.
QString addSource(const QString& description)
{
    return pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("master=mic_feed.monitor"),
                  QStringLiteral("source_name=") + kExtraSource, QStringLiteral("source_properties=device.description=") + description})
        .value_or(QString());
}

bool listed(const SettingsActions& actions, const QString& id)
{
    for (const MicrophoneDevice& device : actions.microphones().devices) {
        if (device.id == id) return true;
    }
    return false;
}

} // namespace

class MicrophoneWatchTest : public QObject {
    Q_OBJECT

    QString m_module; // the loaded source's module, to unload it whatever happens

private Q_SLOTS:
    void initTestCase() { KELVRA_REQUIRE_AUDIO_SERVER(); }

    void cleanup()
    {
        if (!m_module.isEmpty()) pactl({QStringLiteral("unload-module"), m_module});
        m_module.clear();
    }

    void devicesThatComeAndGoAreListed()
    {
        testing::TempHome home;
        testing::FakeCoordinatorEnvironment fakes;
        AppCoordinator coordinator(fakes.make(), KelvraConfig{});
        testing::InMemoryCredentialStore credentials;
        SettingsActionsEnvironment env;
        env.credentials = &credentials;
        env.readMicrophones = []() -> Result<MicrophoneList> {
            const Result<AudioServerSnapshot> snapshot = PulseAudioServer().query();
            if (!snapshot) return snapshot.error();
            return MicrophoneList{snapshot.value().inputDevices, snapshot.value().defaultInput};
        };
        env.watchMicrophones = [](std::function<void()> changed) { return PulseAudioServer().watchDevices(std::move(changed)); };
        SettingsActions actions(coordinator, std::move(env));

        actions.startWatchingMicrophones();
        QTRY_VERIFY_WITH_TIMEOUT(listed(actions, QStringLiteral("virtual_mic")), 10000);
        QVERIFY(!listed(actions, kExtraSource));

        // A new input device (as when a headset is plugged in); the user picks it.
        QSignalSpy listChanged(&actions, &SettingsActions::microphonesChanged);
        m_module = addSource(QStringLiteral("Headset"));
        QVERIFY2(!m_module.isEmpty(), "pactl cannot add a source");
        QTRY_VERIFY_WITH_TIMEOUT(listed(actions, kExtraSource), 10000);
        QVERIFY(listChanged.count() >= 1);
        actions.selectMicrophoneDevice(kExtraSource);
        QCOMPARE(actions.selectedMicrophoneStatus(), QStringLiteral("Headset"));

        // It goes away while selected: the row says so, the choice is kept for when it returns.
        QVERIFY(pactl({QStringLiteral("unload-module"), m_module}));
        m_module.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!listed(actions, kExtraSource), 10000);
        QVERIFY(listed(actions, QStringLiteral("virtual_mic")));
        QCOMPARE(actions.selectedMicrophoneStatus(), QStringLiteral("Selected device unavailable — using system default"));
        QCOMPARE(coordinator.settings().config().microphoneDeviceID, std::optional<QString>(kExtraSource));

        // Once nobody watches, the server's events are no longer followed.
        actions.stopWatchingMicrophones();
        listChanged.clear();
        m_module = addSource(QStringLiteral("Headset"));
        QVERIFY(!m_module.isEmpty());
        QTest::qWait(1500);
        QCOMPARE(listChanged.count(), 0);
        QVERIFY(!listed(actions, kExtraSource));
    }
};

QTEST_GUILESS_MAIN(MicrophoneWatchTest)
#include "test_microphone_watch.moc"
