/*
 * Checks how the settings store changes, saves and announces its configuration, and how it picks
 * the storage folder. Each test makes a temporary home first, so the paths used by the store and
 * by the checks lie there and not in the user's own. The tests set apart two ways of changing
 * settings: update() edits and saves, while setConfig() only replaces the values in memory. Files
 * are read back from disk to prove what was written.
 */
#include "app/settings_store.h"
#include "base/logger.h"
#include "base/paths.h"
#include "google/google_oauth_configuration.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace kelvra;

class SettingsStoreTest : public QObject {
    Q_OBJECT

    static QByteArray readAll(const QString& path)
    {
        // A file that cannot be opened reads as empty, which parses to an empty JSON object, so
        // the checks for a size or a value then fail instead of crashing.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void updateRewritesTheWholeFileAndNotifies()
    {
        testing::TempHome home;
        QVERIFY(Paths::ensureDirectories(StorageFolder::standard()).hasValue());
        // The braces matter: with parentheses, SettingsStore store(KelvraConfig()) would declare a
        // function, not an object.
        SettingsStore store{KelvraConfig()};
        QSignalSpy changed(&store, &SettingsStore::configChanged);

        store.update([](KelvraConfig& config) { config.microphoneDeviceID = QStringLiteral("usb-mic"); });
        QCOMPARE(changed.count(), 1);
        QVERIFY(!store.persistError());
        const QJsonObject saved = QJsonDocument::fromJson(readAll(Paths::config())).object();
        // One setting was changed, yet 19 keys are there: the save writes the full configuration,
        // not just the difference.
        QCOMPARE(saved.size(), 19); // three optionals absent
        QCOMPARE(saved.value(QStringLiteral("microphoneDeviceID")).toString(), QStringLiteral("usb-mic"));

        store.update([](KelvraConfig& config) { config.microphoneDeviceID.reset(); });
        // An optional that is reset loses its key. A stored null would fail here, since contains()
        // is true for null values as well.
        QVERIFY(!QJsonDocument::fromJson(readAll(Paths::config())).object().contains(QStringLiteral("microphoneDeviceID")));
        QCOMPARE(KelvraConfig::load(), store.config());
    }

    void assigningAnEqualConfigDoesNotNotify()
    {
        testing::TempHome home;
        SettingsStore store{KelvraConfig()};
        QSignalSpy changed(&store, &SettingsStore::configChanged);
        // Equal by value to the current settings, so no signal is due although it is a different
        // object.
        store.setConfig(KelvraConfig());
        QCOMPARE(changed.count(), 0);
        KelvraConfig other;
        other.hotkeyEnabled = false;
        store.setConfig(other);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!QFile::exists(Paths::config())); // assignment does not save
    }

    void failedSaveKeepsTheChangeAndReportsIt()
    {
        testing::TempHome home;
        QVERIFY(QDir().mkpath(Paths::config())); // a folder where the file should be
        SettingsStore store{KelvraConfig()};
        QSignalSpy errorChanged(&store, &SettingsStore::persistErrorChanged);

        store.update([](KelvraConfig& config) { config.hotkeyEnabled = false; });
        // The edit stays in memory even though it could not be written; the failure is reported
        // beside it and does not roll it back.
        QVERIFY(!store.config().hotkeyEnabled);
        QVERIFY(store.persistError());
        QVERIFY(store.persistError()->startsWith(QStringLiteral("Could not save settings: ")));
        QCOMPARE(errorChanged.count(), 1);
        // The log is read from disk next, so lines still waiting to be written must go out first.
        KelvraLogger::flush();
        QVERIFY(QString::fromUtf8(readAll(Paths::appLog())).contains(QStringLiteral("[config] Failed to save config error=")));

        // With the obstacle gone the next save succeeds and must clear the error. That is a change
        // too, hence two signals in all: one for setting it, one for clearing it.
        QVERIFY(QDir(Paths::config()).removeRecursively());
        store.update([](KelvraConfig& config) { config.hotkeyEnabled = true; });
        QVERIFY(!store.persistError());
        QCOMPARE(errorChanged.count(), 2);
    }

    void storageFolderSwitchesAndFallsBack()
    {
        testing::TempHome home;
        SettingsStore store{KelvraConfig()};
        // The trailing "/./" checks that the path is normalised before it is stored:
        // "/Documents/meetings/./" must come back as "/Documents/meetings".
        const QString chosen = home.path() + QStringLiteral("/Documents/meetings/./");

        QVERIFY(store.setArtifactsRoot(chosen).hasValue());
        const QString standardized = home.path() + QStringLiteral("/Documents/meetings");
        QCOMPARE(store.storage().root(), standardized);
        QCOMPARE(store.config().artifactsRootPath, std::optional<QString>(standardized));
        for (const QString& folder : {store.storage().notes(), store.storage().recordings(), store.storage().benchmarks()}) {
            QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
        }
        QVERIFY(QFile::exists(Paths::transcriptionBenchmarks()));

        // A folder that cannot be created leaves everything as it was.
        QFile blocker(home.path() + QStringLiteral("/blocker"));
        // An ordinary file cannot have children, so creating "blocker/inside" must fail whatever
        // the user's permissions are.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const auto failed = store.setArtifactsRoot(blocker.fileName() + QStringLiteral("/inside"));
        QVERIFY(!failed.hasValue());
        QVERIFY(failed.error().description().startsWith(QStringLiteral("Could not create the folder")));
        QCOMPARE(store.storage().root(), standardized);
        QCOMPARE(store.config().artifactsRootPath, std::optional<QString>(standardized));

        // No value means going back to the standard folder, and the setting itself ends up empty
        // instead of holding that folder's path.
        QVERIFY(store.setArtifactsRoot(std::nullopt).hasValue());
        QCOMPARE(store.storage(), StorageFolder::standard());
        QVERIFY(!store.config().artifactsRootPath);
    }

    // Each store holds the folder its settings name; a second store does not change the first's.
    void aStoreHoldsTheStoredFolder()
    {
        testing::TempHome home;
        KelvraConfig config;
        config.artifactsRootPath = home.path() + QStringLiteral("/elsewhere/");
        const SettingsStore store{config};
        QCOMPARE(store.storage().notes(), home.path() + QStringLiteral("/elsewhere/notes"));
        const SettingsStore other{KelvraConfig()};
        QCOMPARE(other.storage().notes(), Paths::kelvraHome() + QStringLiteral("/notes"));
        QCOMPARE(store.storage().notes(), home.path() + QStringLiteral("/elsewhere/notes"));
        config.artifactsRootPath = QStringLiteral("relative/folder"); // refused: the default, and why
        const SettingsStore refused{config};
        QCOMPARE(refused.storage(), StorageFolder::standard());
        QVERIFY(refused.loadIssue());
    }

    void googleDocsConfiguredNeedsAuthorizationAndAClient()
    {
        testing::TempHome home;
        // Removed for this process, so that a value in the environment of whoever runs the tests
        // cannot affect the results.
        qunsetenv("KELVRA_GOOGLE_CLIENT_ID");
        KelvraConfig config;
        config.hasGoogleDocsAuthorization = true;
        // With no client in the settings, the answer depends on whether this build carries one.
        // Comparing with that keeps the test valid for both kinds of build.
        QCOMPARE(SettingsStore(config).googleDocsConfigured(), !GoogleOAuthConfiguration::builtInClient().id.isEmpty());
        config.googleClientId = QStringLiteral("abc.apps.googleusercontent.com");
        QVERIFY(SettingsStore(config).googleDocsConfigured());
        config.hasGoogleDocsAuthorization = false;
        QVERIFY(!SettingsStore(config).googleDocsConfigured());
    }
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "test_settings_store.moc"
