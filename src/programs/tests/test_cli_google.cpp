// kelvra-cli google: sign in through a browser with the user's own OAuth client, export a note, read
// it back, sign out; against the stand-in Google server (which, like Google, wants the desktop
// client's secret), with the sign-in kept in the real keyring of scripts/test-env.
#include "app/kelvra_config.h"
#include "credentials/secret_service_credential_store.h"
#include "fake_google_server.h"
#include "temp_home.h"
#include "test_environment.h"

#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace kelvra;
using kelvra::testing::FakeGoogleServer;

class CliGoogleTest : public QObject {
    Q_OBJECT

    struct Run {
        // Stays -1 unless the command ended by itself.
        int exitCode = -1;
        QString out;
        QString err;
    };

    testing::TempHome m_home;
    // Lives in this process, so it can answer the command only while the event loop here is
    // running.
    FakeGoogleServer m_google;
    // Plays the user's browser: signIn fetches the printed address with it.
    QNetworkAccessManager m_browser;

    // The client comes from the command line or the settings, unless a test gives it here.
    QProcessEnvironment m_environment;

    // Runs the command while this process keeps serving the stand-in Google server; `whilePrinting`
    // sees the output as it comes (the user reading the sign-in address).
    Run cli(const QStringList& arguments, const std::function<void(const QString&)>& whilePrinting = {})
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(QStringLiteral(KELVRA_CLI_PATH), QStringList{QStringLiteral("google")} + arguments);
        Run run;
        QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&] {
            // The output is gathered, and the callback gets all of it so far, not just the new
            // piece. It can therefore see the same address more than once.
            run.out += QString::fromUtf8(process.readAllStandardOutput());
            if (whilePrinting) whilePrinting(run.out);
        });
        if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 60'000)) {
            // Killing counts as a crash exit, so a run of over 60 seconds gives -1.
            process.kill();
            process.waitForFinished();
        }
        // Picks up what arrived after the last signal was handled; the callback does not see this
        // part.
        run.out += QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return run;
    }

    // `google signin --no-browser` with these arguments, the user opening the printed address.
    Run signIn(const QStringList& arguments)
    {
        // Makes the user open the address once, though the callback may find it again in later
        // output.
        bool opened = false;
        Run run = cli(QStringList{QStringLiteral("signin"), QStringLiteral("--no-browser")} + arguments, [&](const QString& out) {
            // Matches only an address on this machine, so a command that printed the real Google
            // address would not be followed and the test would fail with the note below.
            static const QRegularExpression address(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/o/oauth2/v2/auth\\?\\S+$"),
                                                    QRegularExpression::MultilineOption);
            const QRegularExpressionMatch match = address.match(out);
            if (match.hasMatch() && !opened) {
                opened = true;
                // Strict mode refuses a badly encoded address instead of repairing it, so an
                // escaping mistake in the printed text is not hidden.
                QNetworkReply* page = m_browser.get(QNetworkRequest(QUrl(match.captured(0), QUrl::StrictMode)));
                // Without this the finished reply would stay in memory until m_browser goes.
                QObject::connect(page, &QNetworkReply::finished, page, &QObject::deleteLater);
            }
        });
        // Added to the error text so that a failed check, which prints it, tells this case from a
        // refused sign-in. The exit code is left alone.
        if (!opened) run.err += QStringLiteral("(no sign-in address was printed)");
        return run;
    }

    // Reads the keyring entry under the application's own service name, the one the command uses;
    // nullopt means no sign-in is kept.
    static std::optional<QString> storedRefreshToken()
    {
        return SecretServiceCredentialStore(QString::fromLatin1(SecretServiceCredentialStore::applicationService)).value(KelvraCredential::googleRefreshToken);
    }

    static QString readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        KELVRA_REQUIRE_KEYRING();
        // The probe has a service name of its own, so saving and removing here does not touch the
        // application's entry.
        SecretServiceCredentialStore probe(QStringLiteral("org.kelvra.test.cli-google-probe"));
        QVERIFY2(probe.save(QStringLiteral("probe"), KelvraCredential::googleRefreshToken).hasValue(), "the test environment's keyring is not usable");
        QVERIFY(probe.remove(KelvraCredential::googleRefreshToken).hasValue());
        QVERIFY(m_google.isListening());
        QVERIFY(QDir().mkpath(m_home.kelvraHome()));
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("KELVRA_GOOGLE_BASE_URL"), m_google.baseUrl().toString());
        // A client inherited from the surrounding environment would spoil the first test, which
        // expects the command to find none.
        m_environment.remove(QStringLiteral("KELVRA_GOOGLE_CLIENT_ID"));
        m_environment.remove(QStringLiteral("KELVRA_GOOGLE_CLIENT_SECRET"));
    }

    // Without the client secret Google refuses the code: the user is told what is missing, and
    // neither the sign-in nor the client is kept.
    void signInWithoutTheSecretSaysWhatIsMissing()
    {
        const Run noClient = cli({QStringLiteral("signin"), QStringLiteral("--no-browser")});
        QCOMPARE(noClient.exitCode, 1);
        QVERIFY2(noClient.err.contains(QStringLiteral("No Google OAuth client ID is set.")) &&
                     noClient.err.contains(QStringLiteral("kelvra-cli google signin --client-id ID --client-secret SECRET")),
                 qPrintable(noClient.err));
        // A secret without a client ID is a usage error, hence 2 and not 1.
        QCOMPARE(cli({QStringLiteral("signin"), QStringLiteral("--client-secret"), m_google.clientSecret()}).exitCode, 2);

        // With the ID alone the browser step goes through; the refusal comes when the command
        // trades the code for tokens.
        const Run refused = signIn({QStringLiteral("--client-id"), m_google.clientId()});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("Google wants the client secret of this OAuth client: enter it beside the client ID.")),
                 qPrintable(refused.out + refused.err));
        QCOMPARE(storedRefreshToken(), std::nullopt);
        const KelvraConfig unchanged = KelvraConfig::load();
        QVERIFY(!unchanged.googleClientId && !unchanged.hasGoogleDocsAuthorization);
    }

    // Qt Test runs this by its name after the last test, wherever it is declared, and also when a
    // test has failed halfway and left its token in the keyring.
    void cleanupTestCase()
    {
        // Outside the test environment the keyring may be the user's own, and removing this entry
        // would sign them out.
        if (kelvra::testing::insideTestEnvironment()) {
            (void)SecretServiceCredentialStore(QString::fromLatin1(SecretServiceCredentialStore::applicationService)).remove(KelvraCredential::googleRefreshToken);
        }
    }

    // One account's whole life in order: each step needs the state left by the step before, from
    // no connection through sign-in, export and revocation to sign-out.
    void signInExportReadBackSignOut()
    {
        Run status = cli({QStringLiteral("status")});
        // The exit code of status carries the answer: 1 while not connected, 0 once connected.
        QCOMPARE(status.exitCode, 1);
        QVERIFY2(status.out.contains(QStringLiteral("Google account:   not connected")), qPrintable(status.out));

        // Sign in with the user's own client: the user opens the printed address; Google sends the
        // browser back to the command, which keeps the client for every later refresh.
        const Run signedIn = signIn({QStringLiteral("--client-id"), m_google.clientId(), QStringLiteral("--client-secret"), m_google.clientSecret()});
        QVERIFY2(signedIn.exitCode == 0, qPrintable(signedIn.out + signedIn.err));
        QVERIFY(signedIn.out.contains(QStringLiteral("Google Docs connected.")));
        const std::optional<QString> refreshToken = storedRefreshToken();
        QVERIFY(refreshToken);
        // The keyring must hold exactly the token the server regards as live, and the server must
        // have no second one.
        QCOMPARE(m_google.liveRefreshTokens(), QStringList{*refreshToken});
        const KelvraConfig connected = KelvraConfig::load();
        // Signing in also turns on the creation of Google documents; sign-out turns both settings
        // off again.
        QVERIFY(connected.hasGoogleDocsAuthorization && connected.createGoogleDoc);
        // The client goes to the settings while the refresh token goes to the keyring. The
        // settings check near the end relies on this split.
        QCOMPARE(connected.googleClientId, std::optional<QString>(m_google.clientId()));
        QCOMPARE(connected.googleClientSecret, std::optional<QString>(m_google.clientSecret()));

        status = cli({QStringLiteral("status")});
        QVERIFY2(status.exitCode == 0, qPrintable(status.out + status.err));
        QVERIFY(status.out.contains(QStringLiteral("Google account:   connected")));
        // The status says only that a secret is set; the next check makes sure its value is not
        // printed.
        QVERIFY(status.out.contains(QStringLiteral("Client secret:    set\n")));
        QVERIFY(!status.out.contains(m_google.clientSecret()));
        QVERIFY(status.out.contains(QStringLiteral("Google access:    works")));

        // Export a note and read back what the document holds.
        const QString note = m_home.path() + QStringLiteral("/Budget review.md");
        QFile file(note);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Holds a title, a heading, a paragraph, a bullet with a link and a transcript, so that
        // each kind of text can be followed into the document.
        file.write("# Budget review\n\n## Decisions\n\nTravel is cut.\n\n- Q3 plan [doc](https://example.com/plan)\n\n## Transcript\n\n**You:** hello\n");
        file.close();
        const Run exported = cli({QStringLiteral("export"), note});
        QVERIFY2(exported.exitCode == 0, qPrintable(exported.out + exported.err));
        // Standard output must hold the address and nothing else, or the path taken apart below
        // would be wrong.
        const QUrl address(exported.out.trimmed());
        // A path starting /document/d/ID splits at the slashes into an empty field, "document",
        // "d" and the ID. Fields 0 to 2 give "/document/d" and field 3 is the ID.
        QCOMPARE(address.path().section(QLatin1Char('/'), 0, 2), QStringLiteral("/document/d"));
        const QString id = address.path().section(QLatin1Char('/'), 3, 3);
        const auto document = m_google.document(id);
        // The lookup may find nothing, so this has to come before the result is dereferenced.
        QVERIFY(document);
        QCOMPARE(document->title, QStringLiteral("Budget review"));
        // The transcript section is left out of the export. Heading and bullet marks are gone from
        // the text, while the link stays as it was written.
        QCOMPARE(document->body.text(), QStringLiteral("Budget review\nDecisions\nTravel is cut.\nQ3 plan [doc](https://example.com/plan)\n"));
        QCOMPARE(document->body.paragraphs().first().namedStyle, QStringLiteral("TITLE"));
        // The bullet is kept as paragraph formatting, since its dash is no longer in the text.
        QVERIFY(document->body.paragraphs().last().bulletPreset);
        // The export's refresh carried the secret from the settings.
        const auto refresh = m_google.requests(FakeGoogleServer::Route::token).last().form;
        QVERIFY(refresh.contains(std::pair{QStringLiteral("grant_type"), QStringLiteral("refresh_token")}));
        QVERIFY(refresh.contains(std::pair{QStringLiteral("client_secret"), m_google.clientSecret()}));

        // Google revokes the sign-in: the export says why and creates nothing.
        m_google.revokeRefreshToken(*refreshToken);
        // The same note as before, but the command can no longer get an access token from the
        // revoked sign-in.
        const Run refused = cli({QStringLiteral("export"), note});
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("Google Docs export failed: Google did not grant access to Google Docs.")), qPrintable(refused.err));
        // The one document is from the first export.
        QCOMPARE(m_google.documentIds().size(), 1);

        // Signing out succeeds although Google has already revoked the token: what counts is that
        // the keyring entry and the settings are cleared.
        const Run signOut = cli({QStringLiteral("signout")});
        QCOMPARE(signOut.exitCode, 0);
        QVERIFY(signOut.out.contains(QStringLiteral("Google Docs disconnected.")));
        QCOMPARE(storedRefreshToken(), std::nullopt);
        const KelvraConfig disconnected = KelvraConfig::load();
        QVERIFY(!disconnected.hasGoogleDocsAuthorization && !disconnected.createGoogleDoc);

        // No token or code ever reached the log or the settings file, nor the client secret the log.
        const QString log = readAll(m_home.kelvraHome() + QStringLiteral("/app.log"));
        const QString settings = readAll(m_home.kelvraHome() + QStringLiteral("/config.json"));
        // Shows that the log was found and has content; on an empty text the checks for absent
        // secrets below would prove nothing.
        QVERIFY(log.contains(QStringLiteral("Google sign-in finished")));
        QVERIFY2(!log.contains(m_google.clientSecret()), qPrintable(log));
        // Covers each token the server has issued, not just the one that was stored. The client
        // secret is checked against the log alone, because the settings are meant to hold it.
        for (const QString& secret : m_google.issuedTokens()) {
            QVERIFY2(!log.contains(secret), qPrintable(log));
            QVERIFY(!settings.contains(secret));
        }
    }

    // With the client from the environment (a packager's, say).
    void refusedSignInChangesNothing()
    {
        // Removes the client saved by the earlier test, so that the one used here can come only
        // from the environment. A file that is already absent is fine.
        QVERIFY(!QFile::exists(m_home.kelvraHome() + QStringLiteral("/config.json")) ||
                QFile::remove(m_home.kelvraHome() + QStringLiteral("/config.json")));
        m_environment.insert(QStringLiteral("KELVRA_GOOGLE_CLIENT_ID"), m_google.clientId());
        m_environment.insert(QStringLiteral("KELVRA_GOOGLE_CLIENT_SECRET"), m_google.clientSecret());
        m_google.setUserRefuses(true);
        const Run refused = signIn({});
        // Reset before the checks, because a failing check returns from the function at once and
        // would leave the server refusing.
        m_google.setUserRefuses(false);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY2(refused.err.contains(QStringLiteral("Google authorization was cancelled or failed.")), qPrintable(refused.err));
        QCOMPARE(storedRefreshToken(), std::nullopt);
        QVERIFY(!KelvraConfig::load().hasGoogleDocsAuthorization);
        // Proves that the client ID from the environment was the one sent in the authorization
        // request.
        QVERIFY(m_google.requests(FakeGoogleServer::Route::authorization).last().request.query.queryItemValue(QStringLiteral("client_id")) ==
                m_google.clientId());
    }

    // Sign-out while another program holds the keyring locked: the sign-in cannot leave it, so the
    // program says so, fails, and changes no setting. In a D-Bus session and keyring of its own.
    void signOutWithALockedKeyringKeepsTheConnection()
    {
        // Stands in for the user's home, so this test uses neither m_home nor m_environment.
        QTemporaryDir scratch;
        QVERIFY(QDir(scratch.path()).mkpath(QStringLiteral("runtime")));
        // Only the owner may enter the folder, as is required of an XDG runtime directory.
        QFile::setPermissions(scratch.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(QDir(scratch.path()).mkpath(QStringLiteral("kelvra")));
        QFile config(scratch.filePath(QStringLiteral("kelvra/config.json")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        // Written by hand as a connected state, without a sign-in through Google; the test then
        // checks that both values survive.
        config.write(R"({"hasGoogleDocsAuthorization": true, "createGoogleDoc": true})");
        config.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), scratch.path());
        // Together with HOME and the runtime folder this keeps the keyring's files and sockets
        // inside the scratch folder, away from the session's own keyring.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), scratch.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.filePath(QStringLiteral("runtime")));
        environment.remove(QStringLiteral("DISPLAY")); // no unlock dialog could be shown
        // The sign-in in the keyring, then the keyring locked, then the sign-out.
        const QString session = QStringLiteral("eval \"$(printf kelvra-test | gnome-keyring-daemon --unlock --components=secrets)\" >/dev/null"
                                               " && printf refresh-1 | secret-tool store --label=sign-in service \"$2\" account \"$3\""
                                               " && \"$0\" kelvra-lock-probe save:x lock | tail -n 1 | grep -qx ok && \"$1\" google signout");
        QProcess process;
        process.setProcessEnvironment(environment);
        // The new session bus lasts as long as the shell. The arguments after the script become $0
        // to $3: the probe, the command, the service name and the account name. The steps are
        // joined by &&, so the sign-out runs only if the keyring was unlocked, filled and then
        // reported "ok" as its last line.
        process.start(QStringLiteral("dbus-run-session"),
                      {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), session, QStringLiteral(CREDENTIAL_STORE_PROBE),
                       QStringLiteral(KELVRA_CLI_PATH), QString::fromLatin1(SecretServiceCredentialStore::applicationService),
                       accountName(KelvraCredential::googleRefreshToken)});
        QVERIFY(process.waitForFinished(60'000));
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        // An earlier step of the script can also end with 1, so the messages checked next are what
        // show that the sign-out itself ran and failed.
        QCOMPARE(process.exitCode(), 1);
        QVERIFY2(err.contains(QStringLiteral("The saved Google sign-in could not be removed from the keyring: The keyring is locked")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("Google Docs is still connected")), qPrintable(err));
        QVERIFY2(!out.contains(QStringLiteral("Google Docs disconnected.")), qPrintable(out));
        // The file was closed after writing, so the same object can open it again and read what
        // the command left.
        QVERIFY(config.open(QIODevice::ReadOnly));
        const QByteArray kept = config.readAll();
        QVERIFY2(kept.contains(R"("hasGoogleDocsAuthorization": true)") && kept.contains(R"("createGoogleDoc": true)"), kept.constData());
    }
};

QTEST_GUILESS_MAIN(CliGoogleTest)
#include "test_cli_google.moc"
