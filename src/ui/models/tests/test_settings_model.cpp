// The rules of the settings window and onboarding that are not layout: the picker entries, what a
// switch stores, and the onboarding steps with the permission request.
#include "app/settings/settings_actions.h"
#include "fake_coordinator_environment.h"
#include "in_memory_credential_store.h"
#include "temp_home.h"
#include "ui/models/onboarding_flow.h"
#include "ui/models/settings_model.h"

#include <QCoro/QCoroTimer>
#include <QSignalSpy>
#include <QTest>

using namespace kelvra;
Q_DECLARE_METATYPE(std::optional<QString>)

class SettingsModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void microphoneEntries_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<int>("selected");
        QTest::newRow("system default") << std::optional<QString>() << QStringList{"System Default", "Built-in", "Headset"} << 0;
        QTest::newRow("present") << std::optional<QString>("hs") << QStringList{"System Default", "Built-in", "Headset"} << 2;
        QTest::newRow("gone") << std::optional<QString>("usb") << QStringList{"System Default", "Built-in", "Headset", "Unavailable Device"} << 3;
    }
    void microphoneEntries()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QStringList, labels);
        QFETCH(int, selected);
        const SettingsModel::MicrophoneChoices choices =
            SettingsModel::microphoneChoicesFor(stored, {QStringLiteral("bi"), QStringLiteral("hs")}, {QStringLiteral("Built-in"), QStringLiteral("Headset")});
        QCOMPARE(choices.labels, labels);
        QCOMPARE(choices.selected, selected);
        QCOMPARE(choices.ids.at(selected), stored.value_or(QString()));
    }

    void ollamaEntriesMarkAModelTheServerLacks()
    {
        QCOMPARE(SettingsModel::ollamaChoicesFor({QStringLiteral("a:1b"), QStringLiteral("b:2b")}, QStringLiteral("b:2b")),
                 (QStringList{QStringLiteral("a:1b"), QStringLiteral("b:2b")}));
        QCOMPARE(SettingsModel::ollamaChoicesFor({QStringLiteral("a:1b")}, QStringLiteral("qwen3.5:4b")),
                 (QStringList{QStringLiteral("a:1b"), QStringLiteral("qwen3.5:4b (not installed)")}));
    }

    void controlsStoreTheirSettings()
    {
        testing::TempHome home;
        testing::FakeCoordinatorEnvironment fakes;
        testing::InMemoryCredentialStore credentials;
        AppCoordinator coordinator(fakes.make(), KelvraConfig{});
        SettingsActionsEnvironment env;
        env.credentials = &credentials;
        SettingsActions actions(coordinator, env);
        SettingsModel model(coordinator, actions, nullptr, nullptr);

        // Retention: the four choices; a stored value between them shows as the next longer one.
        model.setRetentionIndex(3);
        QCOMPARE(KelvraConfig::load().recordingRetentionDays, 30);
        coordinator.settings().update([](KelvraConfig& c) { c.recordingRetentionDays = 10; });
        QCOMPARE(model.retentionIndex(), 2);

        model.setDeleteRecordingsAfterProcessing(false);
        model.setSpeakerLabels(false);
        model.setNotesModeIndex(1);
        const KelvraConfig saved = KelvraConfig::load();
        QVERIFY(!saved.deleteRecordingsAfterProcessing);
        QVERIFY(!saved.anonymousSpeakerAttributionEnabled);
        QCOMPARE(saved.liveNotesMode, LiveNotesMode::live);

        // A model of the user's own stays listed after the fixed choices.
        QCOMPARE(model.openAIModelIndex(), 1);
        model.selectOpenAIModel(2);
        QCOMPARE(KelvraConfig::load().openAIModel, QStringLiteral("gpt-5.6-sol"));
        coordinator.settings().update([](KelvraConfig& c) { c.openAIModel = QStringLiteral("my-tuned-model"); });
        QCOMPARE(model.openAIModelIndex(), 3);
        QCOMPARE(model.openAIModelChoices().last(), QStringLiteral("my-tuned-model"));

        model.chooseProvider(QStringLiteral("openAI"));
        QCOMPARE(model.provider(), QStringLiteral("openAI"));
        QCOMPARE(model.providerSummary(), QStringLiteral("Polished via OpenAI"));
        model.saveOpenAIKey(QStringLiteral("sk-one two"));
        QCOMPARE(model.providerStatusText(), QStringLiteral("Could not save API key: The key must not contain spaces or line breaks."));
        QVERIFY(!model.providerAvailable());
        model.chooseProvider(QStringLiteral("agentCLI")); // not without developer mode
        QCOMPARE(model.provider(), QStringLiteral("openAI"));
    }

    void permissionsStepWaitsForThePermissions()
    {
        testing::TempHome home;
        testing::FakeCoordinatorEnvironment fakes;
        auto granted = std::make_shared<bool>(false);
        CoordinatorEnvironment env = fakes.make();
        env.checkAudioAccess = [granted]() -> QCoro::Task<Status<>> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            if (*granted) co_return Ok{};
            co_return Error(QStringLiteral("AudioServerError"), 1, QStringLiteral("No audio server answers."));
        };
        AppCoordinator coordinator(std::move(env), KelvraConfig{});
        coordinator.appState().setNeedsOnboarding(true);
        OnboardingFlow flow(coordinator);

        QVERIFY(!flow.canGoBack());
        flow.forward();
        flow.forward();
        QCOMPARE(flow.step(), int(OnboardingFlow::permissions));
        QCOMPARE(flow.forwardLabel(), QStringLiteral("Grant permissions"));
        flow.forward();
        QVERIFY(flow.requesting());
        QTRY_VERIFY(!flow.requesting());
        QCOMPARE(flow.step(), int(OnboardingFlow::permissions)); // still missing: the user stays
        QCOMPARE(coordinator.appState().permissionSetupMessage(), std::optional<QString>(QStringLiteral("No audio server answers.")));

        *granted = true;
        flow.forward();
        QTRY_COMPARE(flow.step(), int(OnboardingFlow::audio));
        flow.back();
        QCOMPARE(flow.forwardLabel(), QStringLiteral("Continue"));
        flow.forward();
        flow.forward();
        QCOMPARE(flow.forwardLabel(), QStringLiteral("Finish setup"));
        flow.forward();
        QTRY_VERIFY(!coordinator.appState().needsOnboarding());
        QVERIFY(KelvraConfig::load().hasCompletedOnboarding);
    }
};

QTEST_GUILESS_MAIN(SettingsModelTest)
#include "test_settings_model.moc"
