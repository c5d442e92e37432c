// The rules of the settings window and onboarding that are not layout: the picker entries, what a
// switch stores, which change signals a change of one setting emits, and the onboarding steps with
// the permission request.
#include "app/settings/settings_actions.h"
#include "fake_coordinator_environment.h"
#include "in_memory_credential_store.h"
#include "temp_home.h"
#include "ui/models/audio_permissions.h"
#include "ui/models/developer_settings.h"
#include "ui/models/general_settings.h"
#include "ui/models/notes_settings.h"
#include "ui/models/onboarding_flow.h"
#include "ui/models/transcription_settings.h"

#include <QCoro/QCoroTimer>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>

using namespace kelvra;
// QTest::addColumn and QFETCH handle a cell by its meta type, so the optional has to be declared
// as one here, at global scope and ahead of the test data that uses it.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// The settings models over one coordinator, as the desktop screens make them.
struct SettingsModels {
    // Members are built in this order and destroyed in reverse. The temporary home comes first, so
    // it exists before the coordinator and the models and is still there while they are torn down.
    testing::TempHome home;
    testing::FakeCoordinatorEnvironment fakes;
    testing::InMemoryCredentialStore credentials;
    // Calls fakes.make() while it is being initialised, so `fakes` has to stay declared above it.
    AppCoordinator coordinator{fakes.make(), KelvraConfig{}};
    // The lambda runs at once, and the environment it returns keeps only the address of
    // `credentials`. The store therefore has to be declared above the actions and outlive them.
    SettingsActions actions{coordinator, [this] {
                                SettingsActionsEnvironment env;
                                env.credentials = &credentials;
                                return env;
                            }()};
    GeneralSettings general{coordinator, actions};
    TranscriptionSettings transcription{coordinator, actions, nullptr, nullptr};
    NotesSettings notes{coordinator, actions};
    DeveloperSettings developer{coordinator, actions, nullptr};
    AudioPermissions permissions{coordinator};
};

using SettingsChange = std::function<void(SettingsModels&)>;

// Reads every property of the models, as the views do when they show them, and listens to every
// change signal; `emitted` names the signals heard since ("GeneralSettings::storageChanged").
class ShownModels {
public:
    // Starts at propertyOffset(), which skips inherited properties such as QObject's objectName,
    // so only what the model's own class declares is read and listened to.
    explicit ShownModels(const QList<QObject*>& models)
    {
        for (QObject* model : models) {
            const QMetaObject* meta = model->metaObject();
            for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
                const QMetaProperty property = meta->property(i);
                [[maybe_unused]] const QVariant shown = property.read(model);
                if (!property.hasNotifySignal()) continue;
                // className() includes the namespace, and the last section drops it:
                // "kelvra::GeneralSettings" with the signal storageChanged becomes
                // "GeneralSettings::storageChanged".
                const QString name = QString::fromLatin1(meta->className()).section(QLatin1String("::"), -1) + QLatin1String("::") +
                                     QString::fromLatin1(property.notifySignal().name());
                if (m_names.contains(name)) continue; // a signal shared by a group of properties
                m_names.append(name);
                // Added in step with m_names, so the spy at an index belongs to the name at that
                // index. emitted() depends on the two lists staying parallel.
                m_spies.push_back(std::make_unique<QSignalSpy>(model, property.notifySignal()));
            }
        }
    }

    // Names come in the order of the models passed in and, within a model, of its property
    // declarations, not in the order the signals fired. A signal heard several times is listed
    // once. Expected lists have to be written in that same order.
    QStringList emitted() const
    {
        QStringList names;
        for (std::size_t i = 0; i < m_spies.size(); ++i) {
            if (!m_spies[i]->isEmpty()) names.append(m_names.at(static_cast<qsizetype>(i)));
        }
        return names;
    }

private:
    QStringList m_names;
    // QSignalSpy can be neither copied nor moved, so the growing vector holds pointers.
    std::vector<std::unique_ptr<QSignalSpy>> m_spies;
};

} // namespace

// Stands outside the unnamed namespace because the macro only works at global scope, and after it
// because the alias has to be known first.
Q_DECLARE_METATYPE(SettingsChange)

class SettingsModelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The test always offers the devices "bi" and "hs"; the rows differ only in the stored id.
    // Nothing stored selects row 0, "hs" is the second device and so row 2, and "usb" matches
    // neither, which adds a fourth entry at row 3.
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
        const TranscriptionSettings::MicrophoneChoices choices = TranscriptionSettings::microphoneChoicesFor(
            stored, {QStringLiteral("bi"), QStringLiteral("hs")}, {QStringLiteral("Built-in"), QStringLiteral("Headset")});
        QCOMPARE(choices.labels, labels);
        QCOMPARE(choices.selected, selected);
        // The ids run parallel to the labels. In the "gone" row, index 3 must still carry "usb",
        // so the stored choice is not lost merely because its device is absent.
        QCOMPARE(choices.ids.at(selected), stored.value_or(QString()));
    }

    // A chosen model that the server lists leaves the list as it is. One it does not list is
    // appended with the "(not installed)" suffix, so the current choice still has an entry.
    void ollamaEntriesMarkAModelTheServerLacks()
    {
        QCOMPARE(NotesSettings::ollamaChoicesFor({QStringLiteral("a:1b"), QStringLiteral("b:2b")}, QStringLiteral("b:2b")),
                 (QStringList{QStringLiteral("a:1b"), QStringLiteral("b:2b")}));
        QCOMPARE(NotesSettings::ollamaChoicesFor({QStringLiteral("a:1b")}, QStringLiteral("qwen3.5:4b")),
                 (QStringList{QStringLiteral("a:1b"), QStringLiteral("qwen3.5:4b (not installed)")}));
    }

    void controlsStoreTheirSettings()
    {
        SettingsModels models;
        GeneralSettings& general = models.general;
        NotesSettings& notes = models.notes;
        AppCoordinator& coordinator = models.coordinator;

        // Retention: the four choices; a stored value between them shows as the next longer one.
        general.setRetentionIndex(3);
        // Reads the stored configuration again rather than asking the model, so a setter that
        // changed only its own state would fail here.
        QCOMPARE(KelvraConfig::load().recordingRetentionDays, 30);
        coordinator.settings().update([](KelvraConfig& c) { c.recordingRetentionDays = 10; });
        // 10 days matches none of the choices. It must show as index 2, not as index 3, which the
        // check above tied to 30 days.
        QCOMPARE(general.retentionIndex(), 2);

        general.setDeleteRecordingsAfterProcessing(false);
        models.transcription.setSpeakerLabels(false);
        models.developer.setNotesModeIndex(1);
        // One load after three setters on three different models: a setter that wrote back an
        // older copy of the configuration would undo a neighbour's change and fail below.
        const KelvraConfig saved = KelvraConfig::load();
        QVERIFY(!saved.deleteRecordingsAfterProcessing);
        QVERIFY(!saved.anonymousSpeakerAttributionEnabled);
        QCOMPARE(saved.liveNotesMode, LiveNotesMode::live);

        // A model of the user's own stays listed after the fixed choices.
        QCOMPARE(notes.openAIModelIndex(), 1);
        notes.selectOpenAIModel(2);
        QCOMPARE(KelvraConfig::load().openAIModel, QStringLiteral("gpt-5.6-sol"));
        coordinator.settings().update([](KelvraConfig& c) { c.openAIModel = QStringLiteral("my-tuned-model"); });
        // The fixed choices take indexes 0 to 2, so a name that is not among them lands at index
        // 3, the end of the list.
        QCOMPARE(notes.openAIModelIndex(), 3);
        QCOMPARE(notes.openAIModelChoices().last(), QStringLiteral("my-tuned-model"));

        notes.chooseProvider(QStringLiteral("openAI"));
        QCOMPARE(notes.provider(), QStringLiteral("openAI"));
        QCOMPARE(notes.providerSummary(), QStringLiteral("Polished via OpenAI"));
        // The space makes the key unacceptable. The reason goes into the status text, and the
        // provider stays unavailable because no key was stored.
        notes.saveOpenAIKey(QStringLiteral("sk-one two"));
        QCOMPARE(notes.providerStatusText(), QStringLiteral("Could not save API key: The key must not contain spaces or line breaks."));
        QVERIFY(!notes.providerAvailable());
        notes.chooseProvider(QStringLiteral("agentCLI")); // not without developer mode
        QCOMPARE(notes.provider(), QStringLiteral("openAI"));
    }

    // With every tab shown, a change notifies the values that changed and nothing else: the
    // settings and the application state only say that something changed.
    void aChangeNotifiesOnlyWhatChanged_data()
    {
        // The column holds a function rather than a value, so a row can be defined before any
        // models exist and is later run against fresh ones. A row that expects a signal has to set
        // something other than the starting value.
        QTest::addColumn<SettingsChange>("change");
        QTest::addColumn<QStringList>("notified");
        QTest::newRow("retention") << SettingsChange([](SettingsModels& m) { m.general.setRetentionIndex(3); })
                                   << QStringList{"GeneralSettings::retentionIndexChanged"};
        QTest::newRow("delete recordings") << SettingsChange([](SettingsModels& m) { m.general.setDeleteRecordingsAfterProcessing(false); })
                                           << QStringList{"GeneralSettings::deleteRecordingsAfterProcessingChanged"};
        QTest::newRow("shortcut issue") << SettingsChange([](SettingsModels& m) { m.general.setHotkeyIssue(QStringLiteral("Taken")); })
                                        << QStringList{"GeneralSettings::hotkeyIssueChanged"};
        QTest::newRow("speaker labels") << SettingsChange([](SettingsModels& m) { m.transcription.setSpeakerLabels(false); })
                                        << QStringList{"TranscriptionSettings::speakerLabelsChanged"};
        // The Developer tab's notes mode shows only with Google Docs connected, so it stays hidden.
        QTest::newRow("Google Doc") << SettingsChange([](SettingsModels& m) { m.notes.setCreateGoogleDoc(true); })
                                    << QStringList{"NotesSettings::createGoogleDocChanged"};
        // The picker's entries and the name, which change together; not the selected row.
        QTest::newRow("Ollama model") << SettingsChange([](SettingsModels& m) { m.actions.setOllamaModel(QStringLiteral("gemma3:1b")); })
                                      << QStringList{"NotesSettings::ollamaModelChoicesChanged", "NotesSettings::ollamaModelChanged"};
        QTest::newRow("live notes mode") << SettingsChange([](SettingsModels& m) { m.developer.setNotesModeIndex(1); })
                                         << QStringList{"DeveloperSettings::notesModeIndexChanged"};
        // A check that finds no microphone: the permissions stay missing.
        QTest::newRow("audio check") << SettingsChange([](SettingsModels& m) {
            // Puts the result straight into the application state instead of calling
            // AudioPermissions::check(), which is why checkingChanged is not among the expected
            // signals.
            m.coordinator.appState().setAudioCaptureCheck(testing::fakeAudioCaptureCheck(false));
        }) << QStringList{"AudioPermissions::messageChanged", "AudioPermissions::audioServerChanged", "AudioPermissions::findingsChanged"};
        // The application state does change here, so a model that passed its general change signal
        // on unfiltered would fail this row.
        QTest::newRow("nothing the tabs show") << SettingsChange([](SettingsModels& m) {
            m.coordinator.appState().setSelectedNotePath(QStringLiteral("/notes/a.md"));
        }) << QStringList{};
    }
    void aChangeNotifiesOnlyWhatChanged()
    {
        QFETCH(SettingsChange, change);
        QFETCH(QStringList, notified);
        SettingsModels models;
        // Made after the models and before the change, so signals from building the models are not
        // counted. The order of this list is also the order of the names in emitted().
        const ShownModels shown({&models.general, &models.transcription, &models.notes, &models.developer, &models.permissions});
        change(models);
        QCOMPARE(shown.emitted(), notified);
    }

    // Walks the whole onboarding: a request that finds no microphone, a second check that does,
    // then on to the finish. The flow and the permissions are separate objects that meet only in
    // the coordinator, so a check started by one has to show in the other.
    void permissionsStepWaitsForThePermissions()
    {
        testing::TempHome home;
        testing::FakeCoordinatorEnvironment fakes;
        *fakes.audioCheck = testing::fakeAudioCaptureCheck(false);
        CoordinatorEnvironment env = fakes.make();
        // Copies the fake's check before the member is replaced. A wrapper that called
        // env.checkAudioCapture itself would call itself without end.
        const auto check = env.checkAudioCapture;
        // This lambda is a coroutine, and its captures live in the lambda object, not in the
        // coroutine frame. The stored function therefore has to stay alive until the task is done.
        env.checkAudioCapture = [check]() -> QCoro::Task<AudioCaptureCheck> {
            // Hands control back to the event loop for 20 ms, which leaves time to observe
            // requesting() and checking() as true.
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            co_return co_await check();
        };
        AppCoordinator coordinator(std::move(env), KelvraConfig{});
        coordinator.appState().setNeedsOnboarding(true);
        OnboardingFlow flow(coordinator);
        AudioPermissions permissions(coordinator);
        // Each finding is a map inside a QVariant. This collects their "detail" texts in order;
        // index 1 is the microphone.
        const auto details = [&permissions] {
            QStringList shown;
            for (const QVariant& part : permissions.findings()) shown.append(part.toMap().value(QStringLiteral("detail")).toString());
            return shown;
        };
        QCOMPARE(permissions.audioServer(), QStringLiteral("Not checked yet"));
        // Before the first check there are already three findings, and they hold this same
        // placeholder.
        QCOMPARE(details(), QStringList(3, QStringLiteral("Not checked yet")));

        QVERIFY(!flow.canGoBack());
        flow.forward();
        flow.forward();
        QCOMPARE(flow.step(), int(OnboardingFlow::permissions));
        QCOMPARE(flow.forwardLabel(), QStringLiteral("Grant permissions"));
        flow.forward();
        // On this step, forward() starts the permission request instead of moving on, so the step
        // may change only once the result is known.
        QVERIFY(flow.requesting());
        QTRY_VERIFY(!flow.requesting());
        QCOMPARE(flow.step(), int(OnboardingFlow::permissions)); // still missing: the user stays
        QCOMPARE(permissions.message(), QStringLiteral("Missing: a microphone."));
        QCOMPARE(details().at(1), QStringLiteral("No microphone found: connect one, or turn on an input in the system's sound settings."));
        QVERIFY(!permissions.ready());

        // "Check again" after plugging one in: the step shows it at once, while a second press
        // during the check is ignored.
        *fakes.audioCheck = testing::fakeAudioCaptureCheck(true);
        QSignalSpy checking(&permissions, &AudioPermissions::checkingChanged);
        permissions.check();
        QVERIFY(permissions.checking());
        permissions.check();
        QTRY_VERIFY(!permissions.checking());
        // One change to true and one to false. A second press that started its own check would add
        // more.
        QCOMPARE(checking.size(), 2);
        QVERIFY(permissions.ready());
        QCOMPARE(permissions.audioServer(), QStringLiteral("PulseAudio"));
        QCOMPARE(permissions.message(), QStringLiteral("PulseAudio, a microphone and system audio are ready."));
        QCOMPARE(details().at(1), QStringLiteral("Built-in Audio"));
        // The flow was not told about this check, yet its label must follow the new result.
        QCOMPARE(flow.forwardLabel(), QStringLiteral("Continue"));

        flow.forward();
        QCOMPARE(flow.step(), int(OnboardingFlow::audio));
        // Going back must not ask for permissions that are already there, so the label stays
        // "Continue".
        flow.back();
        QCOMPARE(flow.forwardLabel(), QStringLiteral("Continue"));
        flow.forward();
        flow.forward();
        QCOMPARE(flow.forwardLabel(), QStringLiteral("Finish setup"));
        // No speech model yet: finishing asks about it once; the second press finishes without it.
        flow.forward();
        QVERIFY(flow.asksForModel());
        QCOMPARE(flow.forwardLabel(), QStringLiteral("Finish without it"));
        // The first press only raised the question; onboarding must not count as finished yet.
        QVERIFY(coordinator.appState().needsOnboarding());
        flow.forward();
        // Finishing may need the event loop, hence the wait. The stored flag is read only after
        // the state has changed.
        QTRY_VERIFY(!coordinator.appState().needsOnboarding());
        QVERIFY(KelvraConfig::load().hasCompletedOnboarding);
    }
};

// Runs on a QCoreApplication: the test gets an event loop for its timers and coroutines without
// needing a display.
QTEST_GUILESS_MAIN(SettingsModelTest)
#include "test_settings_model.moc"
