// Connecting a Google account: the browser leg against the stand-in Google server, and every
// way the redirect back to us or the code exchange can go wrong.
#include "google/signin/google_oauth_coordinator.h"
#include "google/signin/loopback_redirect_listener.h"

#include "base/logger.h"
#include "base/paths.h"
#include "fake_google_server.h"
#include "google/google_docs_error.h"
#include "google/google_oauth_error.h"
#include "network/network_error.h"
#include "temp_home.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>

using namespace kelvra;
using kelvra::testing::FakeGoogleServer;
using Route = FakeGoogleServer::Route;
using Reply = FakeGoogleServer::Reply;

namespace {

QByteArray why(const Result<QString>& result) { return result.hasValue() ? QByteArray() : result.error().description().toUtf8(); }

// The browser of these tests: loads an address and follows redirects, as a browser does, and
// keeps what it was shown.
class TestBrowser {
public:
    explicit TestBrowser(QNetworkAccessManager* network) : m_network(network) {}

    BrowserOpener follow()
    {
        return [this](const QUrl& url) {
            m_authorization = url;
            load(url);
            return true;
        };
    }

    // Instead of Google's redirect: goes straight back to the application with this query.
    BrowserOpener returnWith(std::function<QString(const QUrlQuery& authorization)> query, int times = 1)
    {
        return [this, query, times](const QUrl& url) {
            m_authorization = url;
            const QUrlQuery authorization(url);
            QUrl back(authorization.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            back.setQuery(query(authorization));
            for (int i = 0; i < times; ++i) load(back);
            return true;
        };
    }

    void load(const QUrl& url)
    {
        QNetworkReply* reply = m_network->get(QNetworkRequest(url));
        QObject::connect(reply, &QNetworkReply::finished, &m_context, [this, reply] {
            m_shown.append({reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()});
            reply->deleteLater();
        });
    }

    QUrlQuery authorization() const { return QUrlQuery(m_authorization); }
    QString state() const { return authorization().queryItemValue(QStringLiteral("state")); }
    // Pages shown so far: status and body.
    const QList<std::pair<int, QByteArray>>& shown() const { return m_shown; }

private:
    QNetworkAccessManager* m_network;
    QObject m_context; // loads still under way when the browser goes are forgotten with it
    QUrl m_authorization;
    QList<std::pair<int, QByteArray>> m_shown;
};

} // namespace

class GoogleSignInTest : public QObject {
    Q_OBJECT

    testing::TempHome m_home;
    QNetworkAccessManager m_network;
    std::unique_ptr<FakeGoogleServer> m_google;
    std::unique_ptr<TestBrowser> m_browser;

    // The stand-in's client, as a user pastes it (white space around both values).
    GoogleOAuthClient pastedClient() const
    {
        return {QStringLiteral("  ") + m_google->clientId() + QStringLiteral("\n"), QStringLiteral(" ") + m_google->clientSecret() + QStringLiteral("\n")};
    }

    Result<QString> signIn(BrowserOpener opener, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        return signIn(std::move(opener), pastedClient(), timeout);
    }

    Result<QString> signIn(BrowserOpener opener, GoogleOAuthClient client, std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        GoogleOAuthCoordinator coordinator(&m_network, GoogleEndpoints::at(m_google->baseUrl()), std::move(opener));
        coordinator.setSignInTimeout(timeout);
        return QCoro::waitFor(coordinator.connect(std::move(client)));
    }

    QString logText()
    {
        KelvraLogger::flush();
        QFile file(Paths::appLog());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    static bool acceptsConnections(const QUrl& url)
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(url.port()));
        return socket.waitForConnected(2000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(Paths::ensureDirectories(StorageFolder::standard()).hasValue()); }

    void init()
    {
        m_google = std::make_unique<FakeGoogleServer>();
        QVERIFY(m_google->isListening());
        m_browser = std::make_unique<TestBrowser>(&m_network);
    }

    void cleanup()
    {
        // Neither codes nor tokens nor the sign-in's state nor the client secret ever reach the log.
        const QString log = logText();
        QStringList secrets = m_google->issuedTokens();
        for (const QString& more : {m_google->clientSecret(), m_browser->state()}) {
            if (!more.isEmpty()) secrets.append(more);
        }
        for (const QString& secret : secrets) {
            QVERIFY2(!log.contains(secret), qPrintable(log));
        }
        m_browser.reset();
        m_google.reset();
    }

    void signsInThroughTheBrowser()
    {
        const Result<QString> token = signIn(m_browser->follow());
        QVERIFY2(token.hasValue(), why(token).constData());
        QCOMPARE(m_google->liveRefreshTokens(), QStringList{token.value()});

        // The authorization request as Google expects it.
        const QUrlQuery asked = m_browser->authorization();
        QCOMPARE(asked.queryItemValue(QStringLiteral("client_id")), m_google->clientId());
        QCOMPARE(asked.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
        QCOMPARE(asked.queryItemValue(QStringLiteral("access_type")), QStringLiteral("offline"));
        QCOMPARE(m_browser->state().size(), 32);
        const QUrl redirect(asked.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        QCOMPARE(redirect.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(redirect.path(), QStringLiteral("/oauth2redirect"));

        // The code went back with its verifier (the stand-in checks it against the challenge),
        // the same redirect address and the client secret, which never went to the browser.
        const auto exchange = m_google->requests(Route::token);
        QCOMPARE(exchange.size(), 1);
        QStringList names;
        for (const auto& [name, value] : exchange.first().form) names.append(name);
        QCOMPARE(names, (QStringList{QStringLiteral("grant_type"), QStringLiteral("code"), QStringLiteral("client_id"), QStringLiteral("client_secret"),
                                     QStringLiteral("redirect_uri"), QStringLiteral("code_verifier")}));
        QCOMPARE(exchange.first().form.at(3).second, m_google->clientSecret());
        QCOMPARE(exchange.first().form.at(4).second, redirect.toString());
        QCOMPARE(exchange.first().form.at(5).second.size(), 64);
        QVERIFY(!asked.hasQueryItem(QStringLiteral("client_secret")));
        QVERIFY(!asked.toString(QUrl::FullyDecoded).contains(m_google->clientSecret()));

        // The browser was told, and the listener is gone.
        QTRY_COMPARE(m_browser->shown().size(), 1);
        QCOMPARE(m_browser->shown().first().first, 200);
        QVERIFY(!acceptsConnections(redirect));
        QVERIFY(logText().contains(QStringLiteral("[app] Google sign-in finished")));
    }

    // Callbacks with this sign-in's state that carry no code end it with why.
    void refusedCallbacks_data()
    {
        QTest::addColumn<QString>("query"); // %1 stands for the right state
        QTest::addColumn<int>("kind");
        QTest::newRow("no code") << QStringLiteral("state=%1") << static_cast<int>(GoogleOAuthError::Kind::callbackMalformed);
        QTest::newRow("the user said no") << QStringLiteral("error=access_denied&state=%1") << static_cast<int>(GoogleOAuthError::Kind::authorizationFailed);
    }

    void refusedCallbacks()
    {
        QFETCH(QString, query);
        QFETCH(int, kind);
        const Result<QString> token = signIn(m_browser->returnWith([query](const QUrlQuery& asked) {
            return query.contains(QStringLiteral("%1")) ? query.arg(asked.queryItemValue(QStringLiteral("state"))) : query;
        }));
        QVERIFY(!token.hasValue());
        QVERIFY(token.error().is<GoogleOAuthError>(static_cast<GoogleOAuthError::Kind>(kind)));
        QVERIFY(m_google->requests(Route::token).isEmpty());
        QTRY_COMPARE(m_browser->shown().size(), 1);
        QCOMPARE(m_browser->shown().first().first, 400);
    }

    // What any other program on this machine can send first: callbacks without this sign-in's
    // state, and the right callback under another Host (a web page rebinding its name to this
    // address). Each is answered 400 and the sign-in waits on for the browser's real answer.
    void strangersCannotEndTheSignIn()
    {
        const QStringList strangers{QStringLiteral("state=forged&code=4%2Fabc"), QStringLiteral("code=4%2Fabc"), QStringLiteral("state=&code=4%2Fabc"),
                                    QStringLiteral("error=access_denied&state=forged"), QString()};
        QList<int> strangerStatuses;
        const Result<QString> token = signIn([&](const QUrl& url) {
            const QUrlQuery authorization(url);
            const QUrl back(authorization.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            for (const QString& query : strangers) {
                QUrl stranger = back;
                stranger.setQuery(query);
                QNetworkReply* reply = m_network.get(QNetworkRequest(stranger));
                if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 5000)) return false;
                strangerStatuses.append(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
                reply->deleteLater();
            }
            // The right query, sent to this address under another name.
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(back.port()));
            if (!socket.waitForConnected(2000)) return false;
            const QByteArray rebound = "GET " + back.path().toLatin1() + "?state=" + authorization.queryItemValue(QStringLiteral("state")).toLatin1() +
                                       "&code=4%2Frebound HTTP/1.1\r\nHost: attacker.example:" + QByteArray::number(back.port()) + "\r\n\r\n";
            socket.write(rebound);
            if (!QTest::qWaitFor([&] { return socket.bytesAvailable() > 0; }, 5000)) return false;
            strangerStatuses.append(socket.readAll().startsWith("HTTP/1.1 400") ? 400 : -1);
            return m_browser->follow()(url);
        });
        QVERIFY2(token.hasValue(), why(token).constData());
        QCOMPARE(strangerStatuses, QList<int>(strangers.size() + 1, 400));
        const auto exchange = m_google->requests(Route::token);
        QCOMPARE(exchange.size(), 1); // only the real code went to Google
        QVERIFY(exchange.first().form.at(1).second != QStringLiteral("4/rebound"));
    }

    void theUserRefusesAtGoogle()
    {
        m_google->setUserRefuses(true);
        const Result<QString> token = signIn(m_browser->follow());
        QVERIFY(token.error().is<GoogleOAuthError>(GoogleOAuthError::Kind::authorizationFailed));
        QCOMPARE(token.error().description(), QStringLiteral("Google authorization was cancelled or failed."));
        QVERIFY(m_google->requests(Route::token).isEmpty());
    }

    void onlyTheFirstCallbackCounts()
    {
        // A stray request first, then the real callback, then a forged one right behind it.
        int loads = 0;
        const Result<QString> token = signIn([&](const QUrl& url) {
            m_browser->follow()(url);
            QUrl stray(QUrlQuery(url).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
            stray.setPath(QStringLiteral("/favicon.ico"));
            m_browser->load(stray);
            ++loads;
            return true;
        });
        QVERIFY2(token.hasValue(), why(token).constData());
        QCOMPARE(loads, 1);
        QCOMPARE(m_google->requests(Route::token).size(), 1);

        // Two callbacks at once: the first decides, the second changes nothing.
        const Result<QString> refused = signIn(m_browser->returnWith(
            [](const QUrlQuery& asked) { return QStringLiteral("error=access_denied&state=") + asked.queryItemValue(QStringLiteral("state")); }, 2));
        QVERIFY(refused.error().is<GoogleOAuthError>(GoogleOAuthError::Kind::authorizationFailed));
        QTRY_VERIFY(m_browser->shown().size() >= 3);
        QCOMPARE(m_google->requests(Route::token).size(), 1);
    }

    void codeExchangeFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("kind");
        const QString docs = QStringLiteral("GoogleDocsError");
        const int refresh = static_cast<int>(GoogleDocsError::Kind::tokenRefreshFailed);
        QTest::newRow("400") << 400 << QByteArray(R"({"error":"invalid_grant"})") << docs << refresh;
        QTest::newRow("401 other than the client") << 401 << QByteArray(R"({"error":"unauthorized_client"})") << docs << refresh;
        QTest::newRow("500") << 500 << QByteArray("Internal error") << docs << refresh;
        QTest::newRow("garbage") << 200 << QByteArray("}{") << QStringLiteral("NetworkError") << static_cast<int>(NetworkError::Kind::malformedAnswer);
        QTest::newRow("no refresh token") << 200 << QByteArray(R"({"access_token":"ya29.only"})") << QStringLiteral("GoogleOAuthError")
                                          << static_cast<int>(GoogleOAuthError::Kind::tokenExchangeFailed);
    }

    void codeExchangeFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, domain);
        QFETCH(int, kind);
        m_google->answerNext(Route::token, Reply::json(body, status));
        const Result<QString> token = signIn(m_browser->follow());
        QVERIFY(!token.hasValue());
        QCOMPARE(token.error().domain(), domain);
        QCOMPARE(token.error().code(), kind);
    }

    // Google wants a desktop client's secret: without it, or with another one, the exchange is
    // refused and the user is told what to fix; a client that has no secret signs in without one.
    void theClientSecretDecides_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("expected"); // of the stand-in client
        QTest::addColumn<QString>("error");    // empty: signed in
        QTest::newRow("no secret") << QString() << QStringLiteral("GOCSPX-right")
                                   << QStringLiteral("Google wants the client secret of this OAuth client: enter it beside the client ID.");
        QTest::newRow("a wrong secret") << QStringLiteral("GOCSPX-wrong") << QStringLiteral("GOCSPX-right")
                                        << QStringLiteral("Google refused the OAuth client: check its client ID and client secret in the Google Cloud console.");
        QTest::newRow("a client without a secret") << QString() << QString() << QString();
    }

    void theClientSecretDecides()
    {
        QFETCH(QString, sent);
        QFETCH(QString, expected);
        QFETCH(QString, error);
        m_google->setClientSecret(expected);
        const Result<QString> token = signIn(m_browser->follow(), GoogleOAuthClient{m_google->clientId(), sent});
        const auto exchange = m_google->requests(Route::token);
        QCOMPARE(exchange.size(), 1);
        bool secretSent = false;
        for (const auto& [name, value] : exchange.first().form) secretSent = secretSent || name == QLatin1String("client_secret");
        QCOMPARE(secretSent, !sent.isEmpty());
        if (error.isEmpty()) {
            QVERIFY2(token.hasValue(), why(token).constData());
            QCOMPARE(m_google->liveRefreshTokens(), QStringList{token.value()});
            return;
        }
        QVERIFY(!token.hasValue());
        QCOMPARE(token.error().description(), error);
        QVERIFY(m_google->liveRefreshTokens().isEmpty());
        const QString log = logText();
        QVERIFY(log.contains(QStringLiteral("[app] Google sign-in token exchange failed error=") + error));
        if (!sent.isEmpty()) QVERIFY(!log.contains(sent)); // the right secret is checked by cleanup()
    }

    void noAnswerFromTheBrowser()
    {
        QElapsedTimer timer;
        timer.start();
        Result<QString> token = signIn([](const QUrl&) { return true; }, std::chrono::milliseconds(300));
        QVERIFY(token.error().is<GoogleOAuthError>(GoogleOAuthError::Kind::authorizationFailed));
        QVERIFY(timer.elapsed() < 20'000);

        token = signIn([](const QUrl&) { return false; });
        QVERIFY(token.error().is<GoogleOAuthError>(GoogleOAuthError::Kind::authorizationFailed));

        // Cancelled while waiting, e.g. because the user starts again.
        GoogleOAuthCoordinator coordinator(&m_network, GoogleEndpoints::at(m_google->baseUrl()), [&](const QUrl&) {
            QTimer::singleShot(50, [&coordinator] { coordinator.cancel(); });
            return true;
        });
        token = QCoro::waitFor(coordinator.connect(pastedClient()));
        QVERIFY(token.error().is<GoogleOAuthError>(GoogleOAuthError::Kind::authorizationFailed));

        token = QCoro::waitFor(coordinator.connect(GoogleOAuthClient{QStringLiteral(" \n"), m_google->clientSecret()}));
        QVERIFY(token.error().is<GoogleOAuthError>(GoogleOAuthError::Kind::clientIDMissing));
        QVERIFY(m_google->requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(GoogleSignInTest)
#include "test_google_sign_in.moc"
