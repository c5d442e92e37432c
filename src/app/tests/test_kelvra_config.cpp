/*
 * Checks how the configuration is decoded from JSON, encoded back, and loaded from disk. The
 * decoding tests pass bytes straight to decode() and touch no files, while the loading tests each
 * make a temporary home, put a file there and call load(). A value of the wrong type or an unknown
 * enum case rejects the whole record, whereas some valid but conflicting settings are adjusted
 * instead. A rejected file is moved aside with its bytes intact, and load() then returns the
 * defaults. The last tests tie the encoder to the decoder and to the settings handed to the notes.
 */
#include "app/kelvra_config.h"
#include "base/logger.h"
#include "base/paths.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

using namespace kelvra;

class KelvraConfigTest : public QObject {
    Q_OBJECT

    static void writeConfig(const QByteArray& bytes)
    {
        // A new temporary home need not contain this folder yet. The file is closed when the
        // helper returns, so a following load() sees all the bytes.
        QDir().mkpath(Paths::kelvraHome());
        QFile file(Paths::config());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        // A file that cannot be opened reads as empty, so comparing the result with expected
        // content fails without a separate check for existence.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void defaultsMatchTheTable()
    {
        const KelvraConfig config;
        QCOMPARE(config.postProcessingProvider, PostProcessingProvider::none);
        QCOMPARE(config.ollamaHost, QStringLiteral("http://127.0.0.1:11434"));
        QCOMPARE(config.ollamaModel, QStringLiteral("qwen3.5:4b"));
        QCOMPARE(config.openAIModel, QStringLiteral("gpt-5.6-terra"));
        QCOMPARE(config.agentCLIBackend, AgentCLIBackend::codex);
        QCOMPARE(config.transcriptionEngine, TranscriptionEngine::parakeet);
        QCOMPARE(config.whisperModel, WhisperModel::largeTurbo);
        QCOMPARE(config.parakeetModel, ParakeetModel::english);
        QVERIFY(config.anonymousSpeakerAttributionEnabled);
        QVERIFY(!config.microphoneDeviceID && !config.googleDocsFolderId && !config.googleClientId && !config.artifactsRootPath);
        QVERIFY(config.hotkeyEnabled);
        QCOMPARE(config.recordingRetentionDays, 7);
        QCOMPARE(config.liveNotesMode, LiveNotesMode::oneShot);
        QVERIFY(!config.hasGoogleDocsAuthorization && !config.createGoogleDoc);
        QVERIFY(config.deleteRecordingsAfterProcessing);
        QVERIFY(!config.developerMode && !config.hasCompletedOnboarding && !config.startAtLogin);
        QCOMPARE(config.noteSettings(), NoteSettings{}); // the notes start from the same defaults
    }

    // Rows come in two groups: records that decode, with one field to look at, and records that
    // must be refused. Refused rows leave check empty because decodingRules() returns before
    // reading it.
    void decodingRules_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("environmentDeveloperMode");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("check"); // field=value the decoded record must show

        QTest::newRow("empty object gives defaults") << QByteArray("{}") << false << true << "provider=none";
        // Without a stored authorization the value is taken from createGoogleDoc; the next row
        // shows that a stored false is kept and not overruled.
        QTest::newRow("createGoogleDoc alone implies authorization")
            << QByteArray(R"({"createGoogleDoc": true})") << false << true << "auth=true";
        QTest::newRow("stored authorization wins over createGoogleDoc")
            << QByteArray(R"({"createGoogleDoc": true, "hasGoogleDocsAuthorization": false})") << false << true << "auth=false";
        // The stored "tiny" is valid but gives way when whisper is the engine. With parakeet it is
        // kept, as the next row shows.
        QTest::newRow("whisper engine forces largeTurbo")
            << QByteArray(R"({"transcriptionEngine": "whisper", "whisperModel": "tiny"})") << false << true << "whisper=largeTurbo";
        QTest::newRow("parakeet engine keeps the stored whisper model")
            << QByteArray(R"({"transcriptionEngine": "parakeet", "whisperModel": "tiny"})") << false << true << "whisper=tiny";
        // The agent provider needs developer mode, from the file or from the environment. Without
        // either the provider becomes none, and the record still counts as valid.
        QTest::newRow("agentCLI without developer mode falls back")
            << QByteArray(R"({"postProcessingProvider": "agentCLI"})") << false << true << "provider=none";
        QTest::newRow("agentCLI with developer mode in the file")
            << QByteArray(R"({"postProcessingProvider": "agentCLI", "developerMode": true})") << false << true << "provider=agentCLI";
        QTest::newRow("agentCLI with developer mode in the environment")
            << QByteArray(R"({"postProcessingProvider": "agentCLI"})") << true << true << "provider=agentCLI";
        // The null for hotkeyEnabled gives its default of true, not false and not an error.
        QTest::newRow("null counts as absent") << QByteArray(R"({"microphoneDeviceID": null, "hotkeyEnabled": null})") << false << true << "hotkey=true";
        QTest::newRow("unknown keys are ignored") << QByteArray(R"({"somethingElse": [1, {"a": 2}]})") << false << true << "provider=none";
        QTest::newRow("retention as a whole number") << QByteArray(R"({"recordingRetentionDays": 30})") << false << true << "retention=30";
        QTest::newRow("start at login") << QByteArray(R"({"startAtLogin": true})") << false << true << "login=true";
        QTest::newRow("start at login as a string") << QByteArray(R"({"startAtLogin": "yes"})") << false << false << "";
        // What counts is the value, not the spelling: 1e1 is the whole number 10, while 7.5 is
        // refused further down.
        QTest::newRow("retention written with an exponent") << QByteArray(R"({"recordingRetentionDays": 1e1})") << false << true << "retention=10";

        // From here on one bad value makes decode() fail as a whole; the field is not quietly
        // replaced by its default.
        QTest::newRow("unknown live notes mode") << QByteArray(R"({"liveNotesMode": "sometimes"})") << false << false << "";
        QTest::newRow("unknown agent backend (raw values are case sensitive)") << QByteArray(R"({"agentCLIBackend": "codex"})") << false << false << "";
        QTest::newRow("bool as a number") << QByteArray(R"({"hotkeyEnabled": 1})") << false << false << "";
        QTest::newRow("string as a number") << QByteArray(R"({"ollamaModel": 5})") << false << false << "";
        QTest::newRow("optional string as an object") << QByteArray(R"({"googleClientId": {"id": "x"}})") << false << false << "";
        QTest::newRow("retention with a fraction") << QByteArray(R"({"recordingRetentionDays": 7.5})") << false << false << "";
        // A signed 64-bit integer ends near 9.2e18, so 1e30 must be refused before it is
        // converted.
        QTest::newRow("retention too big for 64 bits") << QByteArray(R"({"recordingRetentionDays": 1e30})") << false << false << "";
        QTest::newRow("retention as a string") << QByteArray(R"({"recordingRetentionDays": "7"})") << false << false << "";
        // Valid JSON, but the top level must be an object, even if the array holds a good one.
        QTest::newRow("a JSON array") << QByteArray(R"([{"hotkeyEnabled": false}])") << false << false << "";
        QTest::newRow("a bare string") << QByteArray(R"("hello")") << false << false << "";
        QTest::newRow("truncated JSON") << QByteArray(R"({"hotkeyEnabled": fal)") << false << false << "";
        QTest::newRow("empty file") << QByteArray() << false << false << "";
        // The length is given because the first byte is zero: without it the constructor would
        // stop there and the row would repeat the empty file.
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe{\x01\x02", 6) << false << false << "";
    }

    void decodingRules()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, environmentDeveloperMode);
        QFETCH(bool, valid);
        QFETCH(QString, check);

        // The developer mode of the environment is passed in as an argument, so the rows do not
        // depend on the variables of the process running them.
        const auto decoded = KelvraConfig::decode(json, environmentDeveloperMode);
        QCOMPARE(decoded.hasValue(), valid);
        if (!valid) {
            // A refusal must carry a description, since load() has an error to put in the log.
            QVERIFY(!decoded.error().description().isEmpty());
            return;
        }
        const KelvraConfig& config = decoded.value();
        // Splits at the first equals sign: "retention=30" gives the field "retention" and the
        // expected text "30".
        const auto [field, expected] = std::pair(check.section(QLatin1Char('='), 0, 0), check.section(QLatin1Char('='), 1));
        // Each row checks only the field it names. A name missing from this chain ends in QFAIL,
        // so a misspelt row cannot pass unnoticed.
        if (field == QLatin1String("provider")) QCOMPARE(rawValue(config.postProcessingProvider), expected);
        else if (field == QLatin1String("auth")) QCOMPARE(config.hasGoogleDocsAuthorization, expected == QLatin1String("true"));
        else if (field == QLatin1String("whisper")) QCOMPARE(rawValue(config.whisperModel), expected);
        else if (field == QLatin1String("hotkey")) QCOMPARE(config.hotkeyEnabled, expected == QLatin1String("true"));
        else if (field == QLatin1String("login")) QCOMPARE(config.startAtLogin, expected == QLatin1String("true"));
        else if (field == QLatin1String("retention")) QCOMPARE(config.recordingRetentionDays, expected.toLongLong());
        else QFAIL("unknown check");
    }

    // The accepted words are matched without regard to case, as "TRUE" and "Yes" show; "on" is not
    // one of them.
    void environmentDeveloperModeValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("1") << QByteArray("1") << true;
        QTest::newRow("TRUE") << QByteArray("TRUE") << true;
        QTest::newRow("Yes") << QByteArray("Yes") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("on") << QByteArray("on") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void environmentDeveloperModeValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, on);
        qputenv("KELVRA_DEVELOPER_MODE", value);
        QCOMPARE(KelvraConfig::environmentDeveloperMode(), on);
        // The variable belongs to the whole process, so it is removed before other tests run.
        qunsetenv("KELVRA_DEVELOPER_MODE");
    }

    void missingFileGivesDefaultsAndWritesNothing()
    {
        // The home is new and holds no configuration. Loading must not create one as a side
        // effect.
        testing::TempHome home;
        QCOMPARE(KelvraConfig::load(), KelvraConfig());
        QVERIFY(!QFile::exists(Paths::config()));
    }

    void unreadableFilesAreMovedAsideAndLogged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // hotkeyEnabled is readable here, but the result must still equal the defaults, where it
        // is true: nothing is rescued from a refused file.
        QTest::newRow("unknown enum case") << QByteArray(R"({"liveNotesMode": "sometimes", "hotkeyEnabled": false})");
        QTest::newRow("array") << QByteArray("[1,2,3]");
        // 200,000 brackets that balance, so only the depth is at fault. The parser must report an
        // error and not run out of stack.
        QTest::newRow("deeply nested") << QByteArray(100000, '[') + QByteArray(100000, ']');
        QByteArray random(4096, '\0');
        // A fixed seed gives the same 4096 bytes on each run, so a failure can be repeated.
        QRandomGenerator generator(42);
        for (char& c : random) {
            c = static_cast<char>(generator.bounded(256));
        }
        QTest::newRow("random bytes") << random;
        // Well-formed JSON with a valid key; only its size, a little over 17 MiB, is a reason to
        // refuse it.
        QTest::newRow("too large") << QByteArray("{\"ollamaModel\": \"") + QByteArray(17 * 1024 * 1024, 'a') + QByteArray("\"}");
    }

    void unreadableFilesAreMovedAsideAndLogged()
    {
        QFETCH(QByteArray, bytes);
        testing::TempHome home;
        writeConfig(bytes);
        const QString invalidPath = Paths::kelvraHome() + QStringLiteral("/config.invalid.json");
        {
            // A file moved aside earlier is already in the way. QFile::rename() does not replace
            // an existing file, so load() has to deal with it. The inner block closes this file
            // before load() runs.
            QFile stale(invalidPath);
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("old");
        }

        QCOMPARE(KelvraConfig::load(), KelvraConfig());
        QVERIFY(!QFile::exists(Paths::config()));
        // The bytes must be exactly those written, not a cleaned or re-encoded copy, and not the
        // "old" content, so that users can recover their settings by hand.
        QCOMPARE(readAll(invalidPath), bytes);

        // Flushed first, so that the message is in the file when it is read.
        KelvraLogger::flush();
        const QString log = QString::fromUtf8(readAll(Paths::appLog()));
        QVERIFY2(log.contains(QStringLiteral("[config] config.json was unreadable; moved aside to config.invalid.json error=")), qPrintable(log));
    }

    void validFileLoads()
    {
        testing::TempHome home;
        writeConfig(R"({"ollamaModel": "llama", "recordingRetentionDays": 3, "microphoneDeviceID": "mic-1"})");
        const KelvraConfig config = KelvraConfig::load();
        QCOMPARE(config.ollamaModel, QStringLiteral("llama"));
        QCOMPARE(config.recordingRetentionDays, 3);
        QCOMPARE(config.microphoneDeviceID, std::optional<QString>(QStringLiteral("mic-1")));
        // A good file stays where it is; only refused ones are moved.
        QVERIFY(QFile::exists(Paths::config()));
    }

    void encodingSortsKeysAndOmitsAbsentOptionals()
    {
        KelvraConfig config;
        config.googleClientId = QStringLiteral("client");
        const QByteArray bytes = config.encode();
        // QJsonObject sorts its keys itself, so it can show which keys exist but not their order
        // in the text.
        const QJsonObject object = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(object.size(), 19); // 23 keys, four of the five optionals absent
        QVERIFY(!object.contains(QStringLiteral("microphoneDeviceID")));
        QCOMPARE(object.value(QStringLiteral("googleClientId")).toString(), QStringLiteral("client"));

        // The text itself lists the keys alphabetically.
        QStringList keysInFileOrder;
        // Expects one key to a line and takes the first quoted string of each; lines with only a
        // brace have no quote and are skipped. With a quote at 4 and the next at 18, mid(5, 13)
        // yields hotkeyEnabled.
        for (const QByteArray& line : bytes.split('\n')) {
            const int open = line.indexOf('"');
            if (open >= 0) {
                keysInFileOrder.append(QString::fromUtf8(line.mid(open + 1, line.indexOf('"', open + 1) - open - 1)));
            }
        }
        QStringList sorted = keysInFileOrder;
        sorted.sort();
        QCOMPARE(keysInFileOrder, sorted);
        // The same count as in the parsed object, which shows that the scan missed no key and took
        // no value for one.
        QCOMPARE(keysInFileOrder.size(), 19);

        const auto roundTrip = KelvraConfig::decode(bytes, false);
        QVERIFY(roundTrip.hasValue());
        // Optionals left out of the text must come back as absent, or the records would differ.
        QCOMPARE(roundTrip.value(), config);
    }

    void everyFieldSurvivesARoundTrip()
    {
        // Nearly every field gets a value other than its default, because a field the encoder
        // forgot would otherwise come back equal by chance. A new field should be added here too.
        KelvraConfig config;
        config.postProcessingProvider = PostProcessingProvider::offline;
        config.ollamaHost = QStringLiteral("http://10.0.0.2:11434");
        config.ollamaModel = QStringLiteral("m");
        config.openAIModel = QStringLiteral("o");
        config.agentCLIBackend = AgentCLIBackend::claude;
        // The engine stays parakeet on purpose of this value: with whisper, decoding would turn
        // small into largeTurbo and the records would differ.
        config.whisperModel = WhisperModel::small;
        config.parakeetModel = ParakeetModel::japanese;
        config.anonymousSpeakerAttributionEnabled = false;
        config.microphoneDeviceID = QStringLiteral("alsa_input.usb");
        config.googleDocsFolderId = QStringLiteral("folder");
        config.googleClientId = QStringLiteral("client");
        config.googleClientSecret = QStringLiteral("GOCSPX-secret");
        config.hotkeyEnabled = false;
        config.recordingRetentionDays = 30;
        config.liveNotesMode = LiveNotesMode::live;
        config.hasGoogleDocsAuthorization = true;
        // Left at false so that the authorization set above can only come back through its own
        // key, not be implied by createGoogleDoc.
        config.createGoogleDoc = false;
        config.deleteRecordingsAfterProcessing = false;
        config.artifactsRootPath = QStringLiteral("/srv/notes");
        config.developerMode = true;
        config.hasCompletedOnboarding = true;
        config.startAtLogin = true;
        // The environment flag is false, so developer mode has to come from the encoded record.
        const auto decoded = KelvraConfig::decode(config.encode(), false);
        QVERIFY(decoded.hasValue());
        QCOMPARE(decoded.value(), config);

        // What the notes of a recording stopped now are made with.
        const NoteSettings notes{.postProcessingProvider = PostProcessingProvider::offline,
                                 .ollamaHost = QStringLiteral("http://10.0.0.2:11434"),
                                 .ollamaModel = QStringLiteral("m"),
                                 .openAIModel = QStringLiteral("o"),
                                 .agentCLIBackend = AgentCLIBackend::claude,
                                 .transcriptionEngine = TranscriptionEngine::parakeet,
                                 .anonymousSpeakerAttributionEnabled = false,
                                 .liveNotesMode = LiveNotesMode::live,
                                 .createGoogleDoc = false,
                                 .hasGoogleDocsAuthorization = true,
                                 .googleDocsFolderId = QStringLiteral("folder"),
                                 .googleClientId = QStringLiteral("client"),
                                 .googleClientSecret = QStringLiteral("GOCSPX-secret"),
                                 .deleteRecordingsAfterProcessing = false,
                                 .recordingRetentionDays = 30,
                                 .developerMode = true};
        // The notes get 16 of the 23 fields. The whisper and parakeet models, microphone, hotkey,
        // storage path, onboarding and login start are not among them. A setting the notes come to
        // need must be added to noteSettings() and to the list above.
        QCOMPARE(config.noteSettings(), notes);
    }
};

QTEST_GUILESS_MAIN(KelvraConfigTest)
#include "test_kelvra_config.moc"
