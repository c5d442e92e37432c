// The settings actions against the real settings store (config.json in a temporary home), a fake
// Ollama server on 127.0.0.1, an in-memory credential store and scripted sign-in and device lists.
#include "app/settings/settings_actions.h"
#include "app/settings/settings_change_error.h"
#include "base/paths.h"
#include "fake_coordinator_environment.h"
#include "fake_http_server.h"
#include "google/google_oauth_error.h"
#include "in_memory_credential_store.h"
#include "temp_home.h"

#include <QCoro/QCoroTimer>
#include <QFile>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <unistd.h>

using namespace kelvra;
using namespace std::chrono_literals;
using testing::FakeHttpServer;
// Drives SettingsActions through its public calls and checks the outcome in up to three places:
// the configuration in memory, what a fresh load reads from config.json, and the state and
// messages AppState publishes. Tests that need a coordinator build their own Fixture, so settings,
// credentials and scripted answers start anew. Actions that are coroutines are run to their end
// with QCoro::waitFor, which keeps the event loop turning so that server replies, timers and
// signals get through. The process environment is the one thing the tests share, and it is cleared
// before each of them. The metatype declarations must precede the data tables that carry these
// types as columns.
Q_DECLARE_METATYPE(kelvra::MicrophoneList)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Stands in for the global shortcut and counts the calls. Registration always succeeds, and the
// pressed callback is dropped, so a key press cannot be simulated with it; tests compare the two
// counters instead.
class FakeHotkeys final : public HotkeyRegistering {
public:
    void setPressedCallback(std::function<void()>) override {}
    Status<> registerHotkey() override
    {
        ++registrations;
        return Ok{};
    }
    void unregisterHotkey() override { ++releases; }
    int registrations = 0;
    int releases = 0;
};

// A coordinator on the fake environment, its settings in a temporary home, and the actions on it.
struct Fixture {
    // Members are built in this order and destroyed in reverse. The temporary home therefore
    // exists before anything reads a path and outlives everything that may still write there, and
    // the actions go before the coordinator they refer to, which goes before the fakes it was
    // given.
    testing::TempHome home;
    testing::FakeCoordinatorEnvironment fakes;
    testing::InMemoryCredentialStore credentials;
    FakeHotkeys hotkeys;
    // Shared with the reader function given to the actions, so a test can assign a new list
    // through this pointer at any time and the next refresh reads it. Replacing the pointer itself
    // would have no effect, as the reader holds its own copy.
    std::shared_ptr<MicrophoneList> microphones = std::make_shared<MicrophoneList>();
    // Empty until a test sets it, and calling an empty std::function throws, so set it before any
    // connection attempt that gets as far as signing in.
    std::function<QCoro::Task<Result<QString>>(GoogleOAuthClient)> signIn;
    std::unique_ptr<AppCoordinator> coordinator;
    std::unique_ptr<SettingsActions> actions;

    // Passing false for withCredentialStore gives the actions a null store, as on a system without
    // a keyring. The config is only handed over in memory: nothing here writes it to config.json,
    // so saved() shows defaults until an action saves.
    explicit Fixture(KelvraConfig config = {}, bool withCredentialStore = true)
    {
        CoordinatorEnvironment env = fakes.make();
        env.hotkeys = &hotkeys;
        coordinator = std::make_unique<AppCoordinator>(std::move(env), std::move(config));
        SettingsActionsEnvironment settingsEnv;
        settingsEnv.credentials = withCredentialStore ? &credentials : nullptr;
        // Looks signIn up at the moment of the call, so a test can script a different answer for
        // each attempt. The function holds the fixture's address, which means a Fixture must not
        // be copied or moved once built.
        settingsEnv.signInToGoogle = [this](GoogleOAuthClient client) { return signIn(std::move(client)); };
        settingsEnv.readMicrophones = [list = microphones]() -> Result<MicrophoneList> { return *list; };
        actions = std::make_unique<SettingsActions>(*coordinator, std::move(settingsEnv));
    }
    const KelvraConfig& config() const { return coordinator->settings().config(); }
    AppState& state() const { return coordinator->appState(); }
    // What a fresh start would read from config.json.
    static KelvraConfig saved() { return KelvraConfig::load(); }
};

// Builds a streamed reply in which each JSON object is a piece of its own, ended by a line break
// and given the same pause. The pause spreads the lines over time, so the client handles them one
// by one: 50 lines at 100 ms last about five seconds.
FakeHttpServer::Reply pullStream(QList<QByteArray> lines, std::chrono::milliseconds pause)
{
    QList<FakeHttpServer::Piece> pieces;
    for (const QByteArray& line : lines) pieces.append({line + '\n', pause});
    return FakeHttpServer::Reply::stream(pieces);
}

} // namespace

class SettingsActionsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. Some tests turn developer
    // mode on with qputenv, which would otherwise carry over into the next one, and values from
    // the shell that started the tests would change the results too.
    void init()
    {
        for (const char* name : {"KELVRA_DEVELOPER_MODE", "KELVRA_GOOGLE_CLIENT_ID", "KELVRA_GOOGLE_CLIENT_SECRET", "OPENAI_API_KEY"}) qunsetenv(name);
    }

    void providerAndModelsAreValidatedAndSaved()
    {
        Fixture f;
        // The default configuration has no provider and developer mode is off, so this choice must
        // be turned down. That config.json does not even exist afterwards shows that the refusal
        // wrote nothing at all.
        f.actions->setPostProcessingProvider(PostProcessingProvider::agentCLI);
        QCOMPARE(f.config().postProcessingProvider, PostProcessingProvider::none); // no developer mode
        QVERIFY(!QFile::exists(Paths::config()));

        // The variable is read when the provider is set, not once at start: the same actions
        // object that refused a moment ago now accepts. Capital letters count as well.
        qputenv("KELVRA_DEVELOPER_MODE", "YES");
        f.actions->setPostProcessingProvider(PostProcessingProvider::agentCLI);
        QCOMPARE(Fixture::saved().postProcessingProvider, PostProcessingProvider::agentCLI);
        QCOMPARE(f.state().postProcessingProvider(), PostProcessingProvider::agentCLI);

        f.actions->setOpenAIModel(QStringLiteral("  gpt-5.6-sol \n"));
        QCOMPARE(Fixture::saved().openAIModel, QStringLiteral("gpt-5.6-sol"));
        // A name that is blank after trimming is ignored rather than stored. The OpenAI model
        // keeps the value saved just before, and the Ollama model, not yet set by this test, keeps
        // its default.
        f.actions->setOpenAIModel(QStringLiteral(" \n\t "));
        f.actions->setOllamaModel(QStringLiteral("   "));
        QCOMPARE(Fixture::saved().openAIModel, QStringLiteral("gpt-5.6-sol"));
        QCOMPARE(Fixture::saved().ollamaModel, KelvraConfig{}.ollamaModel);
        f.actions->setOllamaModel(QStringLiteral("llama3.2:3b\n"));
        QCOMPARE(Fixture::saved().ollamaModel, QStringLiteral("llama3.2:3b"));

        // A backend that is not installed can still be chosen and is saved; its absence shows only
        // in the label.
        f.actions->selectAgentCLIBackend(AgentCLIBackend::claude);
        QCOMPARE(Fixture::saved().agentCLIBackend, AgentCLIBackend::claude);
        QCOMPARE(f.actions->agentCLIBackendLabel(), QStringLiteral("Claude not installed"));
    }

    // Each row starts with sk-old in the store, and the stored column is what must be there
    // afterwards. White space at the ends is trimmed; inside the key it causes a refusal that
    // leaves sk-old in place. Two blanks trim to nothing, which removes the key, so the expected
    // value is an empty optional and not an empty string.
    void openAIKeyIsCheckedBeforeItIsStored_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<bool>("refused");
        QTest::newRow("trimmed") << QStringLiteral("  sk-abc123\n") << std::optional<QString>(QStringLiteral("sk-abc123")) << false;
        QTest::newRow("space inside") << QStringLiteral("sk-abc 123") << std::optional<QString>(QStringLiteral("sk-old")) << true;
        QTest::newRow("line break inside") << QStringLiteral("sk-abc\n123") << std::optional<QString>(QStringLiteral("sk-old")) << true;
        QTest::newRow("tab inside") << QStringLiteral("sk-abc\t123") << std::optional<QString>(QStringLiteral("sk-old")) << true;
        QTest::newRow("empty removes") << QStringLiteral("  ") << std::optional<QString>() << false;
    }
    void openAIKeyIsCheckedBeforeItIsStored()
    {
        QFETCH(QString, key);
        QFETCH(std::optional<QString>, stored);
        QFETCH(bool, refused);
        KelvraConfig config;
        config.postProcessingProvider = PostProcessingProvider::openAI;
        Fixture f(config);
        QVERIFY(f.credentials.save(QStringLiteral("sk-old"), KelvraCredential::openAIAPIKey));
        f.actions->saveOpenAIAPIKey(key);
        QCOMPARE(f.credentials.value(KelvraCredential::openAIAPIKey), stored);
        // The getter has no way to say that a key is missing: it returns an empty string then, and
        // openAIAPIKeyIsSet tells the difference.
        QCOMPARE(f.actions->openAIAPIKeyValue(), stored.value_or(QString()));
        QCOMPARE(f.actions->openAIAPIKeyIsSet(), stored.has_value());
        if (refused) {
            // The typed error comes from the static check, which needs no store. The published
            // issue is that error's text behind the prefix "Could not save API key: ".
            QVERIFY(SettingsActions::validatedAPIKey(key).error().is<SettingsChangeError>(SettingsChangeError::Kind::apiKeyHasWhiteSpace));
            QVERIFY(!f.state().postProcessingAvailable());
            QCOMPARE(f.state().postProcessingIssue(),
                     std::optional<QString>(QStringLiteral("Could not save API key: The key must not contain spaces or line breaks.")));
        }
    }

    // The key itself is valid here, so the failure comes from the store. Its own message is passed
    // on behind the same prefix as a validation error, and post-processing is marked unavailable.
    void aKeyTheStoreRefusesIsReported()
    {
        Fixture f;
        f.credentials.refuseWrites(Error(QStringLiteral("CredentialStoreError"), 1, QStringLiteral("The keyring is locked.")));
        f.actions->saveOpenAIAPIKey(QStringLiteral("sk-new"));
        QVERIFY(!f.state().postProcessingAvailable());
        QCOMPARE(f.state().postProcessingIssue(), std::optional<QString>(QStringLiteral("Could not save API key: The keyring is locked.")));
    }

    void withoutACredentialStoreNothingSecretIsSaved()
    {
        Fixture f({}, false);
        f.actions->saveOpenAIAPIKey(QStringLiteral("sk-new"));
        QVERIFY(!f.state().postProcessingAvailable());
        QCOMPARE(f.state().postProcessingIssue(),
                 std::optional<QString>(QStringLiteral("Could not save API key: No credential store is available.")));

        // The client identifier goes straight into the settings because connecting stops early
        // without one. With that in place and a sign-in that would succeed, the missing store is
        // the one thing left that can prevent the connection.
        f.coordinator->settings().update([](KelvraConfig& c) { c.googleClientId = QStringLiteral("client-1.apps"); });
        f.signIn = [](GoogleOAuthClient) -> QCoro::Task<Result<QString>> { co_return QStringLiteral("refresh-1"); };
        QCoro::waitFor(f.actions->connectGoogleDocs());
        QCOMPARE(f.state().googleSetupMessage(), std::optional<QString>(QStringLiteral("No credential store is available.")));
        QVERIFY(!Fixture::saved().hasGoogleDocsAuthorization);
    }

    void ollamaModelsAndTheServersState()
    {
        FakeHttpServer server;
        KelvraConfig config;
        config.ollamaHost = server.baseUrl().toString();
        Fixture f(config);

        server.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Reply::json(R"({"models":[{"name":"qwen3.5:4b"},{"name":"gemma3:1b"}]})"));
        QCoro::waitFor(f.actions->refreshOllamaModels());
        // The server names qwen3.5 first and gemma3 second; the published list has them sorted by
        // name.
        QCOMPARE(f.state().ollamaModels(), (QStringList{QStringLiteral("gemma3:1b"), QStringLiteral("qwen3.5:4b")}));
        QCOMPARE(f.state().ollamaSetupMessage(), std::optional<QString>(QStringLiteral("Ollama is ready.")));

        server.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Reply::json(R"({"models":[]})"));
        QCoro::waitFor(f.actions->refreshOllamaModels());
        QVERIFY(f.state().ollamaModels().isEmpty());
        QCOMPARE(f.state().ollamaSetupMessage(), std::optional<QString>(QStringLiteral("Ollama is running. Download a model to continue.")));

        // Puts a model in the list again before the server becomes unreachable. The list was empty
        // after the previous step, so without this the check that a failed refresh clears it would
        // prove nothing.
        server.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Reply::json(R"({"models":[{"name":"a:1b"}]})"));
        QCoro::waitFor(f.actions->refreshOllamaModels());
        // The host is read from the settings on each refresh, so a changed address takes effect
        // without new actions. A refused connection gets its own message, apart from a server that
        // answers with no models.
        f.coordinator->settings().update([](KelvraConfig& c) { c.ollamaHost = QStringLiteral("http://127.0.0.1:9"); });
        QCoro::waitFor(f.actions->refreshOllamaModels());
        QVERIFY(f.state().ollamaModels().isEmpty());
        QCOMPARE(f.state().ollamaSetupMessage(), std::optional<QString>(QStringLiteral("Ollama is not running.")));
    }

    void ollamaDownloadReportsProgressAndEnds()
    {
        FakeHttpServer server;
        KelvraConfig config;
        config.ollamaHost = server.baseUrl().toString();
        Fixture f(config);
        server.route("POST", QStringLiteral("/api/pull"),
                     pullStream({R"({"status":"pulling manifest"})", R"({"status":"pulling abc","total":200,"completed":50})",
                                 R"({"status":"success"})"},
                                30ms));
        // The model list is read again once the pull has succeeded. That second request yields the
        // closing "Ollama is ready." and the new entry in the list.
        server.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Reply::json(R"({"models":[{"name":"qwen3.5:4b"}]})"));

        QList<std::optional<double>> progress;
        QStringList messages;
        QObject listening; // goes before the lists do
        connect(&f.state(), &AppState::changed, &listening, [&] {
            // AppState::changed fires for any change, so the same progress or message can be seen
            // several times in a row. Recording a value only when it differs from the last one
            // leaves the sequence of distinct steps.
            if (progress.isEmpty() || progress.last() != f.state().ollamaPullProgress()) progress.append(f.state().ollamaPullProgress());
            const QString message = f.state().ollamaSetupMessage().value_or(QString());
            if (!message.isEmpty() && (messages.isEmpty() || messages.last() != message)) messages.append(message);
        });
        QCoro::waitFor(f.actions->downloadRecommendedOllamaModel());
        // 0.0 is set at the start, the manifest line has no byte counts and gives no value, 50 of
        // 200 gives 0.25, and the success line has no counts again. Clearing the progress at the
        // end adds no entry, as it repeats that last empty value.
        QCOMPARE(progress, (QList<std::optional<double>>{0.0, std::nullopt, 0.25, std::nullopt}));
        QCOMPARE(messages, (QStringList{QStringLiteral("Starting qwen3.5:4b download…"), QStringLiteral("pulling manifest"),
                                        QStringLiteral("pulling abc"), QStringLiteral("success"), QStringLiteral("Ollama is ready.")}));
        QCOMPARE(f.state().ollamaModels(), QStringList{QStringLiteral("qwen3.5:4b")});
        QCOMPARE(server.requests(QStringLiteral("/api/pull")).first().json().value(QStringLiteral("model")).toString(), QStringLiteral("qwen3.5:4b"));
    }

    void ollamaDownloadFailsOrIsCancelled()
    {
        FakeHttpServer server;
        KelvraConfig config;
        config.ollamaHost = server.baseUrl().toString();
        Fixture f(config);
        server.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Reply::json(R"({"models":[]})"));

        // The error arrives as a line of the stream, after a line that looked fine. It must end
        // the download as a failure, with the progress cleared and the server's text in the
        // message.
        server.route("POST", QStringLiteral("/api/pull"), pullStream({R"({"status":"pulling manifest"})", R"({"error":"model not found"})"}, 10ms));
        QCoro::waitFor(f.actions->downloadRecommendedOllamaModel());
        QCOMPARE(f.state().ollamaPullProgress(), std::nullopt);
        QVERIFY2(f.state().ollamaSetupMessage().value_or(QString()).contains(QStringLiteral("model not found")),
                 qPrintable(f.state().ollamaSetupMessage().value_or(QString())));

        // A long download, cancelled after its first progress report.
        QList<QByteArray> lines;
        for (int i = 1; i <= 50; ++i) lines.append(QStringLiteral(R"({"status":"pulling","total":50,"completed":%1})").arg(i).toUtf8());
        server.route("POST", QStringLiteral("/api/pull"), pullStream(lines, 100ms));
        // Connected only now, so the failed download above is not affected. The start value 0.0
        // does not trigger it; the first line, 1 of 50, gives 0.02 and does. The cancellation thus
        // comes from inside the handler of a change signal, while the download is still reporting.
        connect(&f.state(), &AppState::changed, f.actions.get(), [&] {
            if (f.state().ollamaPullProgress().value_or(0) > 0) f.actions->cancelOllamaModelDownload();
        });
        QVERIFY(!f.actions->ollamaDownloadRunning());
        // A QCoro task runs at once up to its first suspension, so the running flag is already set
        // when the call returns. The task is kept and then moved into waitFor, which takes it to
        // its end.
        auto download = f.actions->downloadRecommendedOllamaModel();
        QVERIFY(f.actions->ollamaDownloadRunning());
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(std::move(download));
        // The whole stream would take about five seconds, so ending within three shows that the
        // transfer was cut off and not merely reported as cancelled.
        QVERIFY2(clock.elapsed() < 3000, "the download ran on after it was cancelled");
        QVERIFY(!f.actions->ollamaDownloadRunning());
        QCOMPARE(f.state().ollamaPullProgress(), std::nullopt);
        QCOMPARE(f.state().ollamaSetupMessage(), std::optional<QString>(QStringLiteral("Model download cancelled.")));
        QCOMPARE(Fixture::saved().ollamaModel, KelvraConfig{}.ollamaModel);
    }

    void googleConnection()
    {
        Fixture f;
        // Without a client identifier nothing else happens.
        bool asked = false;
        // The flag tells whether the sign-in was reached. Without a client identifier
        // connectGoogleDocs must stop before it, so that no authorization is begun.
        f.signIn = [&asked](GoogleOAuthClient) -> QCoro::Task<Result<QString>> {
            asked = true;
            co_return QStringLiteral("never");
        };
        QCoro::waitFor(f.actions->connectGoogleDocs());
        QVERIFY(!asked);
        QCOMPARE(f.state().googleSetupMessage(), std::optional<QString>(QStringLiteral("No Google OAuth client ID is set.")));

        // The user's own client, pasted with white space: stored trimmed, the secret with it.
        f.actions->setGoogleClient(QStringLiteral(" client-1.apps \n"), QStringLiteral("\tGOCSPX-1 "));
        QCOMPARE(Fixture::saved().googleClientId, std::optional<QString>(QStringLiteral("client-1.apps")));
        QCOMPARE(Fixture::saved().googleClientSecret, std::optional<QString>(QStringLiteral("GOCSPX-1")));
        QCOMPARE(f.state().googleSetupMessage(), std::optional<QString>(QStringLiteral("Google OAuth client saved.")));
        // A failed sign-in changes no setting.
        f.signIn = [](GoogleOAuthClient) -> QCoro::Task<Result<QString>> {
            // The pause suspends the sign-in and gives control back to the test, which can then
            // see the "Opening" message and the running flag. An answer given at once would have
            // finished the task before either could be checked.
            co_await QCoro::sleepFor(20ms);
            co_return GoogleOAuthError(GoogleOAuthError::Kind::authorizationFailed);
        };
        auto failing = f.actions->connectGoogleDocs();
        QCOMPARE(f.state().googleSetupMessage(), std::optional<QString>(QStringLiteral("Opening Google authorization…")));
        QVERIFY(f.actions->googleSignInRunning());
        QCoro::waitFor(std::move(failing));
        QCOMPARE(f.state().googleSetupMessage(), std::optional<QString>(QStringLiteral("Google authorization was cancelled or failed.")));
        QVERIFY(!Fixture::saved().hasGoogleDocsAuthorization);

        // A token the store refuses: reported, nothing turned on.
        f.signIn = [](GoogleOAuthClient client) -> QCoro::Task<Result<QString>> {
            co_return client == GoogleOAuthClient{QStringLiteral("client-1.apps"), QStringLiteral("GOCSPX-1")} ? QStringLiteral("refresh-1")
                                                                                                            : QStringLiteral("wrong client");
        };
        // The sign-in works this time and only storing its token fails. The client was saved in
        // config.json earlier and is not touched by this refusal. The store's text is shown
        // without a prefix, unlike for the API key.
        f.credentials.refuseWrites(Error(QStringLiteral("CredentialStoreError"), 1, QStringLiteral("The keyring is locked.")));
        QCoro::waitFor(f.actions->connectGoogleDocs());
        QCOMPARE(f.state().googleSetupMessage(), std::optional<QString>(QStringLiteral("The keyring is locked.")));
        QVERIFY(!Fixture::saved().createGoogleDoc);
    }

    void googleConnectAndDisconnect()
    {
        Fixture f;
        f.actions->setGoogleClient(QStringLiteral("client-1.apps"), QStringLiteral("GOCSPX-1"));
        f.signIn = [](GoogleOAuthClient) -> QCoro::Task<Result<QString>> { co_return QStringLiteral("refresh-1"); };
        QCoro::waitFor(f.actions->connectGoogleDocs());
        // A connection consists of a token in the credential store and two switches in
        // config.json. All of them must be there before the settings count Google Docs as
        // configured.
        QCOMPARE(f.credentials.value(KelvraCredential::googleRefreshToken), std::optional<QString>(QStringLiteral("refresh-1")));
        QVERIFY(Fixture::saved().hasGoogleDocsAuthorization && Fixture::saved().createGoogleDoc);
        QCOMPARE(f.state().googleSetupMessage(), std::optional<QString>(QStringLiteral("Google Docs connected.")));
        QVERIFY(f.coordinator->settings().googleDocsConfigured());

        // The connection belongs to its client: that cannot change while connected.
        f.actions->setGoogleClient(QStringLiteral("client-2.apps"), QStringLiteral("GOCSPX-2"));
        QCOMPARE(Fixture::saved().googleClientId, std::optional<QString>(QStringLiteral("client-1.apps")));
        QCOMPARE(f.state().googleSetupMessage(), std::optional<QString>(QStringLiteral("Disconnect Google Docs before changing its OAuth client.")));

        // Agent CLI can only be chosen in developer mode. Together with the connected document it
        // makes live notes possible; after the disconnection below the provider is unchanged, yet
        // supportsLiveNotes turns false.
        qputenv("KELVRA_DEVELOPER_MODE", "1");
        f.actions->setPostProcessingProvider(PostProcessingProvider::agentCLI);
        QVERIFY(f.actions->supportsLiveNotes());

        // A token that cannot be removed (a locked keyring) is not a disconnection: it says so, and
        // the settings stay as they are.
        f.credentials.refuseWrites(Error(QStringLiteral("CredentialStoreError"), 1, QStringLiteral("The keyring is locked.")));
        f.actions->disconnectGoogleDocs();
        QVERIFY(Fixture::saved().hasGoogleDocsAuthorization);
        QVERIFY(Fixture::saved().createGoogleDoc);
        QCOMPARE(f.state().googleSetupMessage(),
                 std::optional<QString>(QStringLiteral("Google Docs is still connected: the saved sign-in could not be removed from the keyring (The keyring is locked.).")));
        QCOMPARE(f.credentials.value(KelvraCredential::googleRefreshToken), std::optional<QString>(QStringLiteral("refresh-1")));

        // Once the keyring lets it go, the sign-in goes and the exports stop.
        f.credentials.allowWrites();
        // Trying again is enough: the failed attempt left the token and both switches untouched,
        // so this one starts from a complete connection and takes all of it down.
        f.actions->disconnectGoogleDocs();
        QVERIFY(!Fixture::saved().hasGoogleDocsAuthorization);
        QVERIFY(!Fixture::saved().createGoogleDoc);
        QCOMPARE(f.state().googleSetupMessage(), std::optional<QString>(QStringLiteral("Google Docs disconnected.")));
        QCOMPARE(f.credentials.value(KelvraCredential::googleRefreshToken), std::nullopt);
        QVERIFY(!f.actions->supportsLiveNotes());

        // Disconnected, the client can go: a blank identifier takes its secret with it.
        f.actions->setGoogleClient(QStringLiteral(" "), QStringLiteral("GOCSPX-1"));
        QVERIFY(!Fixture::saved().googleClientId && !Fixture::saved().googleClientSecret);
        QVERIFY(!f.actions->googleClient());
    }

    // Before the runtime is active the switch is only saved, hence no release is counted.
    // Activation then reads the saved value and registers nothing, as it is off. From there on
    // each real change reaches the hotkeys at once.
    void shortcutFollowsTheSwitchOnceTheRuntimeRuns()
    {
        Fixture f;
        f.actions->setHotkeyEnabled(false);
        QVERIFY(!Fixture::saved().hotkeyEnabled);
        QCOMPARE(f.hotkeys.releases, 0);
        QCoro::waitFor(f.coordinator->startup().activateRuntime(true));
        QCOMPARE(f.hotkeys.registrations, 0); // activation follows the stored switch

        f.actions->setHotkeyEnabled(true);
        // Repeated on purpose: setting the switch to the value it already has must not register a
        // second time, so the counter stays at 1.
        f.actions->setHotkeyEnabled(true);
        QCOMPARE(f.hotkeys.registrations, 1);
        f.actions->setHotkeyEnabled(false);
        QCOMPARE(f.hotkeys.releases, 1);
        QVERIFY(!Fixture::saved().hotkeyEnabled);
    }

    // Devices are matched by identifier but shown by name: a stored alsa_input.usb gives "USB
    // Headset". A stored identifier that is not in the list gives the unavailable text, nothing
    // stored names the default device, and an empty list without a stored choice reports that
    // there is no microphone.
    void microphoneStatusTexts_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<MicrophoneList>("list");
        QTest::addColumn<QString>("text");
        const MicrophoneDevice headset{QStringLiteral("alsa_input.usb"), QStringLiteral("USB Headset")};
        const MicrophoneDevice builtIn{QStringLiteral("alsa_input.pci"), QStringLiteral("Built-in Audio")};
        const MicrophoneList both{{builtIn, headset}, builtIn};
        QTest::newRow("stored and present") << std::optional<QString>(headset.id) << both << QStringLiteral("USB Headset");
        QTest::newRow("stored and gone") << std::optional<QString>(QStringLiteral("gone")) << both
                                         << QStringLiteral("Selected device unavailable — using system default");
        QTest::newRow("default") << std::optional<QString>() << both << QStringLiteral("System default: Built-in Audio");
        QTest::newRow("none") << std::optional<QString>() << MicrophoneList{} << QStringLiteral("No microphone detected");
    }
    void microphoneStatusTexts()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(MicrophoneList, list);
        QFETCH(QString, text);
        QCOMPARE(SettingsActions::microphoneStatus(stored, list), text);
    }

    void microphoneThatDisappearsWhileSelected()
    {
        Fixture f;
        const MicrophoneDevice headset{QStringLiteral("alsa_input.usb"), QStringLiteral("USB Headset")};
        const MicrophoneDevice builtIn{QStringLiteral("alsa_input.pci"), QStringLiteral("Built-in Audio")};
        *f.microphones = {{builtIn, headset}, builtIn};
        // The actions work on the list of the last refresh, so it has to be read before the
        // selection for the status to find the headset's name.
        QCoro::waitFor(f.actions->refreshMicrophones());
        f.actions->selectMicrophoneDevice(headset.id);
        QCOMPARE(Fixture::saved().microphoneDeviceID, std::optional<QString>(headset.id));
        QCOMPARE(f.actions->selectedMicrophoneStatus(), QStringLiteral("USB Headset"));

        // Created after the first refresh, so the count of 1 belongs to the headset's
        // disappearance alone.
        QSignalSpy listChanged(f.actions.get(), &SettingsActions::microphonesChanged);
        *f.microphones = {{builtIn}, builtIn};
        QCoro::waitFor(f.actions->refreshMicrophones());
        QCOMPARE(listChanged.count(), 1);
        QCOMPARE(f.actions->selectedMicrophoneStatus(), QStringLiteral("Selected device unavailable — using system default"));
        QCOMPARE(Fixture::saved().microphoneDeviceID, std::optional<QString>(headset.id)); // kept for when it returns

        // An empty identifier stands for the system default and is saved as no value, not as an
        // empty string.
        f.actions->selectMicrophoneDevice(QString());
        QCOMPARE(Fixture::saved().microphoneDeviceID, std::nullopt);

        // Not while recording.
        QVERIFY(Paths::ensureDirectories(StorageFolder::standard()));
        QCoro::waitFor(f.coordinator->startRecording(std::nullopt, QStringLiteral("Call"), RecordingScope::systemAudio));
        // Makes sure that a recording really runs. If it failed to start, the selection below
        // would be accepted and the test would fail with a misleading comparison; here the state's
        // text gives the cause.
        QVERIFY2(f.coordinator->activeRecordingID(), qPrintable(f.state().state().text));
        f.actions->selectMicrophoneDevice(builtIn.id);
        QCOMPARE(Fixture::saved().microphoneDeviceID, std::nullopt);
    }

    void storageFolderChanges()
    {
        Fixture f;
        QVERIFY(Paths::ensureDirectories(StorageFolder::standard()));
        const QString oldNote = StorageFolder::standard().notes() + QStringLiteral("/260101-0900.md");
        {
            // The inner block closes the file, which writes its content out before the folder is
            // changed.
            QFile note(oldNote);
            QVERIFY(note.open(QIODevice::WriteOnly));
            note.write("# Kept\n");
        }
        // The folder in use: nothing changes.
        QVERIFY(f.actions->chooseArtifactsDirectory(f.home.kelvraHome() + QStringLiteral("/")));
        // A trailing slash does not make it another folder. No path is saved, so the settings go
        // on following the default location instead of pinning it.
        QCOMPARE(Fixture::saved().artifactsRootPath, std::nullopt);

        // A folder inside the current one: used from now on; the old files stay where they were.
        const QString nested = f.home.kelvraHome() + QStringLiteral("/archive/../meetings");
        QVERIFY(f.actions->chooseArtifactsDirectory(nested));
        // The path is cleaned before it is used and saved: /archive/../meetings becomes /meetings,
        // although no archive folder exists.
        QCOMPARE(f.coordinator->settings().storage().root(), f.home.kelvraHome() + QStringLiteral("/meetings"));
        QCOMPARE(Fixture::saved().artifactsRootPath, std::optional<QString>(f.coordinator->settings().storage().root()));
        const StorageFolder inUse = f.coordinator->settings().storage();
        // The subfolders must exist as soon as the choice is accepted, so that later writes find
        // them.
        for (const QString& sub : {inUse.notes(), inUse.recordings(), inUse.benchmarks()}) QVERIFY2(QFileInfo(sub).isDir(), qPrintable(sub));
        QVERIFY(QFile::exists(oldNote));
        QCOMPARE(f.actions->storageIssue(), std::nullopt);

        // A folder that cannot be made (a file stands in its way): the previous one stays.
        const QString blocker = f.home.path() + QStringLiteral("/a-file");
        {
            QFile file(blocker);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(!f.actions->chooseArtifactsDirectory(blocker + QStringLiteral("/notes-here")));
        QCOMPARE(f.coordinator->settings().storage().root(), f.home.kelvraHome() + QStringLiteral("/meetings"));
        QCOMPARE(Fixture::saved().artifactsRootPath, std::optional<QString>(f.coordinator->settings().storage().root()));
        QVERIFY(f.actions->storageIssue().value_or(QString()).startsWith(QStringLiteral("Could not use storage folder: ")));
        // The failure is published twice with the same words, as the storage issue of the settings
        // and as the app's error state.
        QCOMPARE(f.state().state().kind, RecordingState::Kind::error);
        QCOMPARE(f.state().state().text, *f.actions->storageIssue());

        // Refused while a job runs.
        f.state().setBackgroundProcessingCount(1);
        // A count of 1 stands for a job still processing in the background. Changing the folder
        // now would split its files between two places, so even the reset is refused, with an
        // error kind of its own and the saved path unchanged.
        QVERIFY(!f.actions->canChangeArtifactsDirectory());
        const Status<> refused = f.actions->resetArtifactsDirectory();
        QVERIFY(!refused && refused.error().is<SettingsChangeError>(SettingsChangeError::Kind::storageBusy));
        QCOMPARE(f.actions->storageIssue(),
                 std::optional<QString>(QStringLiteral("Could not reset storage folder: a recording or its processing is still running.")));
        QCOMPARE(Fixture::saved().artifactsRootPath, std::optional<QString>(f.coordinator->settings().storage().root()));

        f.state().setBackgroundProcessingCount(0);
        // With the count back at 0 the same call succeeds. It returns to the default root by
        // removing the saved path, moves no files and clears the issue left by the refusal.
        QVERIFY(f.actions->resetArtifactsDirectory());
        QCOMPARE(f.coordinator->settings().storage().root(), f.home.kelvraHome());
        QCOMPARE(Fixture::saved().artifactsRootPath, std::nullopt);
        QVERIFY(QFile::exists(oldNote));
        QCOMPARE(f.actions->storageIssue(), std::nullopt);
    }

    void unwritableStorageFolderIsRefused()
    {
        Fixture f;
        // An existing folder without write access (root may write anywhere but into /proc).
        QString locked = QStringLiteral("/proc");
        if (::geteuid() != 0) {
            locked = f.home.path() + QStringLiteral("/locked");
            // Made before the folder is locked. With notes already present, making that subfolder
            // again would succeed, so the refusal has to come from the missing write access to the
            // folder around it.
            QVERIFY(QDir().mkpath(locked + QStringLiteral("/notes")));
            QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        QVERIFY(!f.actions->chooseArtifactsDirectory(locked));
        QCOMPARE(f.coordinator->settings().storage().root(), f.home.kelvraHome());
        QCOMPARE(Fixture::saved().artifactsRootPath, std::nullopt);
        QVERIFY(f.actions->storageIssue().value_or(QString()).startsWith(QStringLiteral("Could not use storage folder: ")));
        if (locked != QLatin1String("/proc")) {
            // Gives write access back, since the entries inside could not be deleted without it
            // when the temporary home is removed. Under root nothing was locked, and /proc must be
            // left alone.
            QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        }
    }
};

// Runs the tests with a QCoreApplication: there is an event loop for the coroutines and signals,
// but no display is needed.
QTEST_GUILESS_MAIN(SettingsActionsTest)
#include "test_settings_actions.moc"
