// The credential store against the real Secret Service of scripts/test-env (GNOME Keyring), checked
// from outside with secret-tool; failure modes in private sessions of their own.
#include "credentials/secret_service_credential_store.h"
#include "temp_home.h"
#include "test_environment.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

using namespace kelvra;

namespace {

// A random UUID per call keeps the items of one test apart from those of another test or of an
// earlier run that stopped halfway.
QString newServiceName() { return QStringLiteral("org.kelvra.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces); }

struct ToolRun {
    // Stays -1 when the tool did not start or finish in time, so lookup() then gives nothing, just
    // as for an absent item, while storeBehindTheStoresBack() fails its check.
    int exitCode = -1;
    QString output;
};

ToolRun secretTool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(QStringLiteral("secret-tool"), arguments);
    process.write(input);
    // `secret-tool store` reads the secret from standard input up to its end; with the channel
    // left open it would wait until the timeout below.
    process.closeWriteChannel();
    if (!process.waitForFinished(30'000)) return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
}

// What another program sees in the keyring for one item.
std::optional<QString> lookup(const QString& service, const QString& account)
{
    const ToolRun run = secretTool({QStringLiteral("lookup"), QStringLiteral("service"), service, QStringLiteral("account"), account});
    // The output is compared untrimmed, so white space left around a stored value would show up as
    // a difference.
    return run.exitCode == 0 ? std::optional<QString>(run.output) : std::nullopt;
}

int itemCount(const QString& service, const QString& account)
{
    const ToolRun run = secretTool({QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("service"), service, QStringLiteral("account"), account});
    // Counts "label = " only at the start of a line. The first line has no line break before it
    // and is checked separately: "label = a\nsecret = x\nlabel = b" gives 1 + 1 = 2.
    return static_cast<int>(run.output.count(QStringLiteral("\nlabel = ")) + (run.output.startsWith(QStringLiteral("label = ")) ? 1 : 0));
}

void storeBehindTheStoresBack(const QString& service, const QString& account, const QByteArray& value)
{
    const ToolRun run = secretTool({QStringLiteral("store"), QStringLiteral("--label=test"), QStringLiteral("service"), service,
                                    QStringLiteral("account"), account}, value);
    // In a helper, a failed QCOMPARE marks the test as failed but returns only from the helper;
    // the calling test goes on.
    QCOMPARE(run.exitCode, 0);
}

// The account names are spelled out here, so a store that began to file its items under other
// names would fail these tests.
const QString openAI = QStringLiteral("openai-api-key");
const QString google = QStringLiteral("google-refresh-token");

} // namespace

class SecretServiceCredentialStoreTest : public QObject {
    Q_OBJECT

    testing::TempHome m_home;
    // Service names that cleanup() empties. A test adds its name before its first write, so its
    // items are removed even when a check makes it return early.
    QStringList m_services;

    SecretServiceCredentialStore& freshStore(std::unique_ptr<SecretServiceCredentialStore>& holder, const QString& service)
    {
        holder = std::make_unique<SecretServiceCredentialStore>(service);
        return *holder;
    }

private Q_SLOTS:
    void initTestCase()
    {
        KELVRA_REQUIRE_KEYRING();
        // A save and a removal under a throwaway name show that the keyring is usable. When a
        // check fails here, Qt Test runs none of the test functions.
        SecretServiceCredentialStore probe(newServiceName());
        const Status<> saved = probe.save(QStringLiteral("probe"), KelvraCredential::openAIAPIKey);
        // The message may be built even when the check passes, so error() is asked for only on
        // failure.
        QVERIFY2(saved, qPrintable(QStringLiteral("the test environment's keyring is not usable: ") + (saved ? QString() : saved.error().description())));
        QVERIFY(probe.remove(KelvraCredential::openAIAPIKey));
    }

    void cleanup()
    {
        for (const QString& service : std::as_const(m_services)) {
            SecretServiceCredentialStore store(service);
            // Results are ignored because this is only tidying up: the test may have removed some
            // credentials itself or never saved them.
            for (KelvraCredential credential : allCredentials) (void)store.remove(credential);
        }
        m_services.clear();
    }

    void savesReadsAndRemovesInTheKeyring()
    {
        const QString service = newServiceName();
        m_services << service;
        SecretServiceCredentialStore store(service);

        // White space around the value is cut before it is stored: "  sk-first \n" arrives in the
        // keyring as "sk-first".
        QVERIFY(store.save(QStringLiteral("  sk-first \n"), KelvraCredential::openAIAPIKey));
        QCOMPARE(lookup(service, openAI), QStringLiteral("sk-first"));
        QCOMPARE(lookup(service, google), std::nullopt);
        // A new store starts with empty caches, so this value comes from the keyring and not from
        // what `store` remembers of its own save.
        QCOMPARE(SecretServiceCredentialStore(service).value(KelvraCredential::openAIAPIKey), QStringLiteral("sk-first"));

        // A second save replaces the item rather than adding one.
        QVERIFY(store.save(QStringLiteral("sk-second"), KelvraCredential::openAIAPIKey));
        // The non-ASCII letter checks the encoding both ways: lookup() decodes the tool's output
        // as UTF-8, so the item must hold UTF-8 too.
        QVERIFY(store.save(QStringLiteral("refresh-\u00e9"), KelvraCredential::googleRefreshToken));
        QCOMPARE(itemCount(service, openAI), 1);
        QCOMPARE(SecretServiceCredentialStore(service).value(KelvraCredential::openAIAPIKey), QStringLiteral("sk-second"));
        QCOMPARE(SecretServiceCredentialStore(service).value(KelvraCredential::googleRefreshToken), QStringLiteral("refresh-\u00e9"));

        QVERIFY(store.remove(KelvraCredential::openAIAPIKey));
        QCOMPARE(lookup(service, openAI), std::nullopt);
        QCOMPARE(lookup(service, google), QStringLiteral("refresh-\u00e9"));
        QVERIFY(store.remove(KelvraCredential::openAIAPIKey)); // nothing left to remove
        QCOMPARE(SecretServiceCredentialStore(service).value(KelvraCredential::openAIAPIKey), std::nullopt);

        // Items of another service name are not this store's.
        QCOMPARE(SecretServiceCredentialStore(newServiceName()).value(KelvraCredential::googleRefreshToken), std::nullopt);
    }

    void readsTheKeyringOncePerCredential()
    {
        const QString service = newServiceName();
        m_services << service;
        storeBehindTheStoresBack(service, openAI, "sk-outside");
        SecretServiceCredentialStore store(service);
        QCOMPARE(store.value(KelvraCredential::openAIAPIKey), QStringLiteral("sk-outside"));
        // Finding nothing is remembered as well, which is why the token added below stays unseen
        // by this store.
        QCOMPARE(store.value(KelvraCredential::googleRefreshToken), std::nullopt);

        // Changes made by other programs are not seen until the next start...
        storeBehindTheStoresBack(service, openAI, "sk-changed");
        storeBehindTheStoresBack(service, google, "token-added");
        QCOMPARE(store.value(KelvraCredential::openAIAPIKey), QStringLiteral("sk-outside"));
        QCOMPARE(store.value(KelvraCredential::googleRefreshToken), std::nullopt);
        QCOMPARE(SecretServiceCredentialStore(service).value(KelvraCredential::openAIAPIKey), QStringLiteral("sk-changed"));

        // ...and a value of only white space removes the item and is known absent from then on.
        QVERIFY(store.save(QStringLiteral(" \t\n "), KelvraCredential::openAIAPIKey));
        QCOMPARE(lookup(service, openAI), std::nullopt);
        storeBehindTheStoresBack(service, openAI, "sk-again");
        QCOMPARE(store.value(KelvraCredential::openAIAPIKey), std::nullopt);
    }

    void servesManyThreadsAtOnce()
    {
        const QString service = newServiceName();
        m_services << service;
        SecretServiceCredentialStore store(service);
        QList<QFuture<bool>> workers;
        for (int worker = 0; worker < 6; ++worker) {
            workers << QtConcurrent::run([&store, worker] {
                bool ok = true;
                for (int round = 0; round < 5; ++round) {
                    const QString value = QStringLiteral("key-%1-%2").arg(worker).arg(round);
                    // Once one call fails, `ok &&` skips the remaining ones. The result is
                    // returned and checked in the test function, as QVERIFY cannot return from a
                    // lambda that yields a bool.
                    ok = ok && store.save(value, KelvraCredential::openAIAPIKey).hasValue();
                    // Only the presence of a value can be checked: another worker may have saved
                    // its own between these two calls. No worker removes the credential, so it
                    // cannot be absent.
                    ok = ok && store.value(KelvraCredential::openAIAPIKey).has_value();
                }
                return ok;
            });
        }
        // result() waits for its worker, so after this loop no save is under way and the last
        // value is settled.
        for (QFuture<bool>& worker : workers) QVERIFY(worker.result());
        const std::optional<QString> last = store.value(KelvraCredential::openAIAPIKey);
        QVERIFY(last);
        // The cache and the keyring must agree on the last save. They could differ if one thread's
        // keyring write and cache update were interleaved with another's.
        QCOMPARE(lookup(service, openAI), last);
        QCOMPARE(itemCount(service, openAI), 1);
    }

    // Each case runs the probe program in a D-Bus session of its own.
    void reportsAMissingOrLockedKeyring()
    {
        QTemporaryDir scratch;
        QVERIFY(QDir(scratch.path()).mkpath(QStringLiteral("runtime")));
        // The XDG base directory rules want the runtime folder accessible to its owner alone, mode
        // 0700.
        QFile::setPermissions(scratch.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), scratch.path());
        // GNOME Keyring keeps its files below the data folder, so the private daemon creates a
        // keyring of its own here and leaves the user's alone.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), scratch.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.filePath(QStringLiteral("runtime")));
        environment.remove(QStringLiteral("DISPLAY")); // no unlock dialog could be shown, and none may be asked for

        const auto probe = [&](const QProcessEnvironment& env, const QString& program, const QStringList& arguments) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.start(program, arguments);
            // A probe that hangs or does not start yields this single line, which fails the
            // comparisons of both cases below.
            if (!process.waitForFinished(60'000)) return QStringList{QStringLiteral("(probe hung)")};
            return QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        };
        const QString service = newServiceName();
        // Ends at the bracket because the cause that follows varies, so it is matched as a prefix;
        // the locked message is compared whole.
        const QString noService = QStringLiteral("error:No Secret Service is available in this session; start a keyring such as GNOME Keyring or KWallet (");
        const QString locked = QStringLiteral("error:The keyring is locked; unlock it and try again.");

        // No session bus at all.
        QProcessEnvironment noBus = environment;
        // The address names a socket that does not exist. With the variable merely unset, the
        // D-Bus library could look for a bus elsewhere or start one.
        noBus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + scratch.filePath(QStringLiteral("no-bus")));
        const QStringList missing = probe(noBus, QStringLiteral(CREDENTIAL_STORE_PROBE), {service, QStringLiteral("read"), QStringLiteral("save:sk-1"), QStringLiteral("remove")});
        // Checked first because at() must not be called with an index past the end.
        QCOMPARE(missing.size(), 3);
        // value() has no way to return an error, so a failed read looks like an absent credential
        // to the caller.
        QCOMPARE(missing.at(0), QStringLiteral("absent"));
        QVERIFY2(missing.at(1).startsWith(noService), qPrintable(missing.at(1)));
        QVERIFY2(missing.at(2).startsWith(noService), qPrintable(missing.at(2)));

        // A keyring that another program locked: nothing is written to it, nothing prompts, and a
        // failed read is not remembered as "absent".
        const QString session = QStringLiteral("eval \"$(printf kelvra-test | gnome-keyring-daemon --unlock --components=secrets)\" >/dev/null"
                                               " && \"$0\" \"$1\" save:sk-1 lock && \"$0\" \"$1\" read read save:sk-2 remove");
        // `sh -c` takes the first argument after the script as $0, the probe, and the next as $1,
        // the service. The second probe is a new process with empty caches, so its reads must go
        // to the locked keyring instead of remembering sk-1.
        const QStringList lockedRun = probe(environment, QStringLiteral("dbus-run-session"),
                                            {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), session, QStringLiteral(CREDENTIAL_STORE_PROBE), service});
        // The first two lines are the save and the lock of the first probe; the other four are the
        // two reads, the save and the removal of the second.
        QCOMPARE(lockedRun, (QStringList{QStringLiteral("ok"), QStringLiteral("ok"), QStringLiteral("absent"), QStringLiteral("absent"), locked, locked}));
        QFile log(scratch.filePath(QStringLiteral("kelvra/app.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        // Two entries for two reads: had the first failure been cached, the second read would not
        // have reached the keyring and the count would be 1.
        QCOMPARE(logged.count(QStringLiteral("[app] Credential read failed account=openai-api-key error=The keyring is locked")), 2);
        QVERIFY(!logged.contains(QStringLiteral("sk-1")));
    }
};

// Runs on a QCoreApplication, so the tests themselves need no display.
QTEST_GUILESS_MAIN(SecretServiceCredentialStoreTest)
#include "test_secret_service_credential_store.moc"
