// Renders the panel and the main window in their main states (and without the speech model), each settings tab and each
// onboarding step, light and dark, into PNG files:
//   kelvra-screenshots FOLDER
// The scenes are the real QML over a coordinator whose state is set directly, with a few sample
// notes in a temporary home folder. scripts/screenshots builds and runs it on the test display.
#include "app/app_coordinator.h"
#include "app/recording_recovery.h"
#include "transcription/engines/transcription_state.h"
#include "app/settings/settings_actions.h"
#include "in_memory_credential_store.h"
#include "temp_home.h"
#include "ui/models/onboarding_flow.h"
#include "ui/models/notes_browser.h"
#include "ui/models/theme.h"
#include "ui/screens/desktop_screens.h"

#include "base/paths.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>

using namespace kelvra;

namespace {

// Writes one note into the standard notes folder, which must exist already, and dates it. A file
// that cannot be opened is skipped silently, so the note would just be missing from the pictures.
void writeNote(const QString& name, const QString& text, const QDateTime& modified)
{
    QFile file(StorageFolder::standard().notes() + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(text.toUtf8());
    file.close();
    // The time is set in a second step because writing the text would move it to the present
    // again. setFileTime() needs an open file, and ReadWrite, unlike WriteOnly, keeps the content.
    file.open(QIODevice::ReadWrite);
    file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// Must run after the temporary home is in place, since the standard folder is where the notes go.
// The modification times count back from now, so the notes have the same ages on whatever day the
// pictures are made.
void writeSampleNotes()
{
    QDir().mkpath(StorageFolder::standard().notes());
    const QDateTime now = QDateTime::currentDateTime();
    writeNote(QStringLiteral("260303-1405.md"),
              QStringLiteral("# Budget review\n\n## Summary\nThe team agreed to move the launch by one week so that **QA** can finish the "
                             "regression pass.\n\n## Decisions\n- Launch on *Friday the 13th*, after the final review\n- Hire two engineers "
                             "for the marketing site\n\n## Action items\n- [x] Share the revised budget with finance\n- [ ] Book the "
                             "review room for Thursday\n- [ ] Draft the release notes in `docs/release.md`\n"),
              now.addSecs(-2 * 3600));
    writeNote(QStringLiteral("260302-0930.md"), QStringLiteral("# Weekly sync\n\n- Hiring plan on track\n- Retro moved to Monday\n"), now.addDays(-1));
    writeNote(QStringLiteral("260226-1600.md"), QStringLiteral("# Design critique\n\nNotes on the onboarding flow.\n"), now.addDays(-5));
    writeNote(QStringLiteral("260219-1100.md"), QStringLiteral("# Customer call: Northwind\n\nThey want an export to CSV.\n"), now.addDays(-12));
}

// Builds a turn whose first `confirmed` characters are final; it is provisional while that number
// is below the text length. The last sample turn has 51 characters with 36 confirmed, so "Agreed.
// Let's put the hiring plan on" is final and the rest still open.
TranscriptTurn turn(Speaker speaker, std::optional<QString> label, double start, double end, const QString& text, qsizetype confirmed)
{
    TranscriptTurn t;
    t.speaker = speaker;
    t.speakerLabel = std::move(label);
    t.startTime = start;
    t.endTime = end;
    // The id is derived from speaker and start time, so building the turns again for the dark pass
    // gives the same ids.
    t.id = TranscriptTurn::makeID(speaker, start);
    t.text = text;
    t.confirmedTextCharacterCount = confirmed;
    t.isProvisional = confirmed < text.size();
    return t;
}

QVector<TranscriptTurn> liveTurns()
{
    // The 1000 is merely larger than any of these texts, which makes the first three turns fully
    // confirmed.
    return {
        turn(Speaker::other, QStringLiteral("Other 1"), 3.2, 9.8, QStringLiteral("Thanks everyone for joining. Let's start with the budget for next quarter."), 1000),
        turn(Speaker::you, std::nullopt, 10.4, 15.1, QStringLiteral("I think we should ship the release on Friday, after the final review."), 1000),
        turn(Speaker::other, QStringLiteral("Other 2"), 15.9, 21.7, QStringLiteral("Marketing needs two more engineers before the launch."), 1000),
        turn(Speaker::you, std::nullopt, 22.3, 26.0, QStringLiteral("Agreed. Let's put the hiring plan on the agenda for"), 36),
    };
}

// Takes the picture of a window that is already shown and prints its path. A failure is reported
// and returned, not fatal, so the caller can go on with the other pictures.
bool save(QQuickWindow* window, const QString& path)
{
    QTest::qWait(400); // animations settle, images load
    // Asks for one more frame, so that the picture shows the settled state; the following wait
    // runs the event loop that draws it.
    window->requestUpdate();
    QTest::qWait(100);
    const QImage image = window->grabWindow();
    if (image.isNull() || !image.save(path)) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 2) {
        std::fprintf(stderr, "usage: kelvra-screenshots FOLDER\n");
        return 2;
    }
    const QString folder = QDir(arguments.at(1)).absolutePath();
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }

    // Comes before everything that touches the standard folders, so that the sample notes and the
    // coordinator use the temporary home. As the first of these objects it is also destroyed last.
    testing::TempHome home;
    writeSampleNotes();
    KelvraConfig config;
    config.hasCompletedOnboarding = true;
    config.developerMode = true; // every settings tab
    config.ollamaHost = QStringLiteral("http://127.0.0.1:9"); // no server: the texts below stay as set
    CoordinatorEnvironment environment;
    // The first-run audio check finds PipeWire with a headset and speakers.
    environment.checkAudioCapture = []() -> QCoro::Task<AudioCaptureCheck> {
        // The headset is the single input and the default one, with a separate output. Together
        // with a successful status this yields the check's result without asking the machine's
        // audio server.
        const MicrophoneDevice headset{QStringLiteral("alsa_input.usb-headset"), QStringLiteral("USB Headset")};
        AudioServerSnapshot snapshot;
        snapshot.serverName = QStringLiteral("PulseAudio (on PipeWire 0.3.65)");
        snapshot.inputDevices = {headset};
        snapshot.defaultInput = headset;
        snapshot.defaultOutput = AudioServerSnapshot::Output{QStringLiteral("alsa_output.pci-0000_00_1f.3.analog-stereo"),
                                                             QStringLiteral("Built-in Audio Analog Stereo"), QString()};
        co_return AudioCaptureCheck::of(snapshot, Status<>(Ok{}));
    };
    AppCoordinator coordinator(std::move(environment), config);
    // Picks up the sample notes, which therefore have to be written before this point.
    coordinator.refreshRecentNotes();
    AppState& state = coordinator.appState();
    // Keeps the sample API key in memory and out of the desktop's keyring. Settings actions hold a
    // pointer to it, so it is declared before them.
    testing::InMemoryCredentialStore credentials;
    SettingsActionsEnvironment settingsEnv;
    settingsEnv.credentials = &credentials;
    // A fixed device list keeps the settings pictures independent of the hardware they are made
    // on.
    settingsEnv.readMicrophones = []() -> Result<MicrophoneList> {
        const MicrophoneDevice builtIn{QStringLiteral("alsa_input.pci-0000_00_1f.3.analog-stereo"), QStringLiteral("Built-in Audio Analog Stereo")};
        const MicrophoneDevice headset{QStringLiteral("alsa_input.usb-headset"), QStringLiteral("USB Headset")};
        return MicrophoneList{{builtIn, headset}, builtIn};
    };
    SettingsActions settingsActions(coordinator, settingsEnv);
    DesktopScreens::Options options;
    // The loops below choose light or dark themselves, and a panel that hides on losing focus
    // could vanish before it is grabbed.
    options.followSystemAppearance = false;
    options.panelHidesWhenInactive = false;
    options.settingsActions = &settingsActions;
    DesktopScreens screens(coordinator, options);
    screens.theme().setReduceMotion(true); // render each state as it settles

    // One state of the panel and the main window; the name goes into the file names. `apply` sets
    // just what differs from the scene before it, so the scenes depend on their order.
    struct Scene {
        const char* name;
        std::function<void()> apply;
    };
    const QDateTime now = QDateTime::currentDateTime();
    // Every scene but the last has its speech model; the last has none, and a meeting waits for it.
    const auto setSpeechModel = [&](bool installed) {
        // The fields are plain data, so notify() follows once both are set and announces them
        // together.
        TranscriptionState& transcription = state.transcription();
        transcription.parakeetLoaded = installed;
        transcription.parakeetStage = installed ? WhisperModelStage::ready() : WhisperModelStage::notDownloaded();
        transcription.notify();
        QVector<UnfinishedRecording> waiting;
        if (!installed) {
            // Only an entry for the list is made up here; no recording files are written to disk.
            const RecordingFiles files{StorageFolder::standard(), QStringLiteral("260304-1000"), QStringLiteral("260304-100000"), now.addSecs(-3 * 3600)};
            waiting.append({files, QStringLiteral("Zoom Meeting"), files.marker(),
                            QStringLiteral("Microphone transcription failed: No Parakeet model is loaded for transcription.")});
        }
        // Also called with an empty list, which removes the waiting meeting that the previous
        // pass's last scene left behind.
        state.setUnfinishedRecordings(waiting);
    };
    const std::vector<Scene> scenes{
        {"idle", [&] {
             // Resets everything the other scenes touch, because the dark pass starts here
             // straight after the "no-model" scene of the light one.
             setSpeechModel(true);
             state.setBackgroundProcessingCount(0);
             state.setProcessingStartedAt(std::nullopt);
             state.setLiveTranscriptTurns({});
             state.setState(RecordingState::idle());
         }},
        {"recording", [&] {
             // The start lies 26 seconds before the program's fixed `now`, so a running clock
             // shows at least that much, and more in the dark pass.
             state.setState(RecordingState::recording(now.addSecs(-26), QStringLiteral("Manual Recording"), RecordingScope::systemAudio));
             state.setLiveTranscriptTurns(liveTurns());
         }},
        {"processing", [&] {
             // The live turns of the recording scene stay in place here; the "done" scene clears
             // them together with the job count and start time.
             state.setBackgroundProcessingCount(1);
             state.setProcessingStartedAt(now.addSecs(-75));
             state.setState(RecordingState::processing(QStringLiteral("Generating notes\u2026")));
         }},
        {"done", [&] {
             state.setBackgroundProcessingCount(0);
             state.setProcessingStartedAt(std::nullopt);
             state.setLiveTranscriptTurns({});
             state.setState(RecordingState::done(QStringLiteral("https://docs.google.com/document/d/1a2b3c/edit"))); // exported
         }},
        {"error", [&] {
             state.setState(RecordingState::error(QStringLiteral("Transcription failed: No Parakeet model is loaded for transcription.")));
         }},
        {"no-model", [&] {
             state.setState(RecordingState::idle());
             setSpeechModel(false);
         }},
    };

    // Becomes false at the first failed picture and stays so. save() stands on the left of && in
    // the calls below, so the remaining pictures are still taken.
    bool ok = true;
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        screens.theme().setAppearance(appearance);
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        for (const Scene& scene : scenes) {
            scene.apply();
            // A fixed anchor rectangle, so the panel is placed from the same spot in every scene.
            screens.showPanel(QRect(1250, 776, 24, 24));
            QQuickWindow* panel = screens.panel();
            // A missing window ends the run at once, unlike a failed picture, since the other
            // scenes would have nothing to grab either.
            if (!panel) return 1;
            ok = save(panel, QStringLiteral("%1/panel-%2-%3.png").arg(folder, QString::fromLatin1(scene.name), suffix)) && ok;
            // Hidden before the main window opens, so that the two do not cover each other.
            panel->hide();
            screens.showMainWindow();
            QQuickWindow* window = screens.mainWindow();
            if (!window) return 1;
            ok = save(window, QStringLiteral("%1/window-%2-%3.png").arg(folder, QString::fromLatin1(scene.name), suffix)) && ok;
            window->hide();
        }
    }

    // The settings window, tab by tab (Notes once per provider set-up).
    state.setState(RecordingState::idle());
    // The last scene removed the model; the settings pictures need it back and the waiting meeting
    // gone.
    setSpeechModel(true);
    // The name goes into the file name and `tab` selects the page. They are separate because two
    // scenes show the "notes" tab and would otherwise overwrite each other's picture.
    struct SettingsScene {
        const char* name;
        const char* tab;
        std::function<void()> apply;
    };
    const std::vector<SettingsScene> settingsScenes{
        {"general", "general", [] {}},
        {"transcription", "transcription", [] {}},
        {"notes-ollama", "notes", [&] {
             // The provider is chosen first and the sample values are set after the wait, or the
             // failing refresh could replace them with its own result.
             settingsActions.setPostProcessingProvider(PostProcessingProvider::offline);
             QTest::qWait(300); // the refresh of the window's opening fails first (no server here)
             state.setOllamaModels({QStringLiteral("gemma3:4b"), QStringLiteral("llama3.2:3b")});
             state.setOllamaPullProgress(0.42);
             state.setOllamaSetupMessage(QStringLiteral("pulling 6a0746a1ec1a"));
             state.setPostProcessingAvailable(true);
             state.setPostProcessingIssue(std::nullopt);
         }},
        {"notes-openai", "notes", [&] {
             // Removes the download progress that the Ollama scene left, which would otherwise
             // carry over into this state.
             state.setOllamaPullProgress(std::nullopt);
             settingsActions.setPostProcessingProvider(PostProcessingProvider::openAI);
             settingsActions.saveOpenAIAPIKey(QStringLiteral("sk-sample-key"));
             state.setPostProcessingAvailable(true);
             state.setPostProcessingIssue(std::nullopt);
         }},
        {"developer", "developer", [] {}},
    };
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        screens.theme().setAppearance(appearance);
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The light pass ends with OpenAI selected; going back to none lets both passes open the
        // window with the same provider.
        settingsActions.setPostProcessingProvider(PostProcessingProvider::none);
        screens.showSettingsWindow();
        QQuickWindow* settings = screens.settingsWindow();
        if (!settings) return 1;
        for (const SettingsScene& scene : settingsScenes) {
            // The tab is a property of the QML window, set by name, and is switched before apply()
            // so that the scene's values come last.
            settings->setProperty("currentTab", QString::fromLatin1(scene.tab));
            scene.apply();
            ok = save(settings, QStringLiteral("%1/settings-%2-%3.png").arg(folder, QString::fromLatin1(scene.name), suffix)) && ok;
        }
        settings->hide();
    }

    // Onboarding, step by step, as the main window's sheet.
    settingsActions.setPostProcessingProvider(PostProcessingProvider::offline);
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        screens.theme().setAppearance(appearance);
        const QString suffix = appearance == Appearance::dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The previous pass went through the whole flow, so permissions and the audio check are
        // cleared again for the dark one to start from the same state.
        state.setPermissionsReady(false);
        state.setAudioCaptureCheck(std::nullopt);
        state.setNeedsOnboarding(true);
        screens.showMainWindow();
        QQuickWindow* window = screens.mainWindow();
        if (!window) return 1;
        QTest::qWait(300);
        OnboardingFlow& flow = *screens.onboardingFlow();
        // Goes back to the first step, since the light pass has moved the flow on.
        flow.restart();
        const QStringList steps = flow.steps();
        for (int step = 0; step < steps.size(); ++step) {
            if (step == OnboardingFlow::notes) {
                // Set right before the picture, so that earlier steps cannot replace the text;
                // there is no Ollama server here to produce it.
                state.setOllamaSetupMessage(QStringLiteral("Ollama is running. Download a model to continue."));
            }
            // File numbers start at 1 while steps count from 0, so the first picture in light is
            // onboarding-1, then the step's name in lower case, then "light".
            ok = save(window, QStringLiteral("%1/onboarding-%2-%3-%4.png").arg(folder).arg(step + 1).arg(steps.at(step).toLower(), suffix)) && ok;
            flow.forward();
            QTest::qWait(200); // the permission check of the permissions step
        }
        // Takes the sheet down, so that raising the flag in the next pass is a change again.
        state.setNeedsOnboarding(false);
        window->hide();
    }
    // Exits with 1 if any picture could not be taken, although the others were written.
    return ok ? 0 : 1;
}
