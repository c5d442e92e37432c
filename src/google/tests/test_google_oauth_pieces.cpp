// The pure pieces of the Google sign-in: PKCE values, the OAuth client, the authorization
// address, reading the redirect back, and the ids allowed into request addresses.
#include "google/google_authorization_request.h"
#include "google/google_docs_error.h"
#include "google/google_identifier.h"
#include "google/google_oauth_configuration.h"
#include "google/google_oauth_error.h"
#include "google/pkce.h"

#include <QRegularExpression>
#include <QTest>

using namespace kelvra;

// Tests the parts of the sign-in that need no network, mostly by feeding tables of input to one
// call and comparing the result. One fixed request serves both directions: its fields are written
// into the authorization address, and its state is what a redirect must bring back before a code
// or an error is believed. The client tests follow the choice between a configured and a built-in
// client, with the process environment as shared state that one test sets and clears. The metatype
// lets an optional string be a column, so absent and blank settings stay distinct.
Q_DECLARE_METATYPE(std::optional<QString>)

class GoogleOAuthPiecesTest : public QObject {
    Q_OBJECT

    static GoogleAuthorizationRequest request()
    {
        // The state mixes "-", "_" and ".", which need no percent-encoding, and has letters for
        // the row that differs only in case. The redirect rows below repeat this value.
        return {QStringLiteral("123-abc.apps.googleusercontent.com"), QStringLiteral("http://127.0.0.1:5555/oauth2redirect"),
                QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"), QStringLiteral("s-t_a.te")};
    }

private Q_SLOTS:
    void base64urlAndChallengeFollowTheRfcs()
    {
        // RFC 4648 section 10, and the two characters that differ from base64.
        QCOMPARE(Pkce::base64url(QByteArray()), QString());
        // Plain base64 would give "Zg==" and "Zm8=" for the first two inputs; the padding has to
        // go. Six bytes fill whole groups, so "foobar" needs none.
        QCOMPARE(Pkce::base64url("f"), QStringLiteral("Zg"));
        QCOMPARE(Pkce::base64url("fo"), QStringLiteral("Zm8"));
        QCOMPARE(Pkce::base64url("foobar"), QStringLiteral("Zm9vYmFy"));
        // The bits of fb ff split into 62, 63 and 60. Base64 writes the first two as "+" and "/",
        // which have a meaning in addresses; base64url writes "-" and "_".
        QCOMPARE(Pkce::base64url(QByteArray::fromHex("fbff")), QStringLiteral("-_8"));
        // RFC 7636 appendix B.
        QCOMPARE(Pkce::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    }

    // Calls generate() twice, because a fixed or cached value would pass the length and alphabet
    // checks.
    void everySignInGetsFreshSecrets()
    {
        static const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
        const Pkce::Secrets a = Pkce::generate();
        const Pkce::Secrets b = Pkce::generate();
        // RFC 7636 allows a verifier of 43 to 128 characters, so 64 is within range.
        QCOMPARE(a.verifier.size(), 64);
        QCOMPARE(a.state.size(), 32);
        // The challenge must come from this same verifier, or the later exchange of the code would
        // be refused.
        QCOMPARE(a.challenge, Pkce::challenge(a.verifier));
        for (const QString& value : {a.verifier, a.state, a.challenge}) {
            QVERIFY2(alphabet.match(value).hasMatch(), qPrintable(value));
        }
        QVERIFY(a.verifier != b.verifier);
        QVERIFY(a.state != b.state);
        // The argument counts raw bytes, not the characters of their encoded form.
        QCOMPARE(Pkce::secureRandomBytes(7).size(), 7);
    }

    // The configured client wins when it has an identifier; a secret never changes sides.
    void oauthClient_data()
    {
        // Optional columns tell a missing setting from a blank one. The last two columns are the
        // client expected, where an empty id stands for no client at all.
        QTest::addColumn<std::optional<QString>>("configuredId");
        QTest::addColumn<std::optional<QString>>("configuredSecret");
        QTest::addColumn<QString>("builtInId");
        QTest::addColumn<QString>("builtInSecret");
        QTest::addColumn<QString>("id"); // empty: no client
        QTest::addColumn<QString>("secret");
        const std::optional<QString> none;
        const auto some = [](const char* text) { return std::optional<QString>(QString::fromUtf8(text)); };
        // Blanks, tabs and line breaks around a pasted value are dropped from both the id and the
        // secret.
        QTest::newRow("configured, trimmed") << some(" \tmine.apps \n") << some(" GOCSPX-mine\n") << "built-in" << "built-in-secret"
                                             << "mine.apps" << "GOCSPX-mine";
        // The expected secret is empty: sending the built-in secret with another client's id would
        // mix two clients.
        QTest::newRow("configured without a secret takes none of the built-in one")
            << some("mine.apps") << none << "built-in" << "built-in-secret" << "mine.apps" << "";
        // An id of blanks counts as none, so the built-in client is chosen and the configured
        // secret is ignored. The built-in values are trimmed too.
        QTest::newRow("a configured secret alone stays out of the built-in client")
            << some("  \n") << some("GOCSPX-mine") << " built-in " << " built-in-secret " << "built-in" << "built-in-secret";
        // A client without a secret is still a client; the id alone decides.
        QTest::newRow("absent setting") << none << none << "built-in" << "" << "built-in" << "";
        QTest::newRow("nothing anywhere") << none << none << "" << "" << "" << "";
        // The built-in id trims to nothing as well, and the two secrets left over do not make a
        // client.
        QTest::newRow("only blanks anywhere") << some(" ") << some("GOCSPX-mine") << "\t" << "built-in-secret" << "" << "";
    }

    void oauthClient()
    {
        QFETCH(std::optional<QString>, configuredId);
        QFETCH(std::optional<QString>, configuredSecret);
        QFETCH(QString, builtInId);
        QFETCH(QString, builtInSecret);
        QFETCH(QString, id);
        QFETCH(QString, secret);
        const std::optional<GoogleOAuthClient> client = GoogleOAuthConfiguration::client(configuredId, configuredSecret, {builtInId, builtInSecret});
        // An expected id that is empty means the result must be nullopt, not a client with an
        // empty id.
        QCOMPARE(client.has_value(), !id.isEmpty());
        if (client) {
            QCOMPARE(client->id, id);
            QCOMPARE(client->secret, secret);
        }
    }

    // The client this build brings is the one CMake was given; the environment's replaces it, whole:
    // its secret comes only with its identifier.
    void builtInClientFromTheBuildOrTheEnvironment()
    {
        // With the secret alone in the environment, builtInClient() must still equal the
        // compiled-in pair, secret included.
        qputenv("KELVRA_GOOGLE_CLIENT_SECRET", "GOCSPX-environment");
        const GoogleOAuthClient compiledIn{QStringLiteral(KELVRA_GOOGLE_CLIENT_ID), QStringLiteral(KELVRA_GOOGLE_CLIENT_SECRET)};
        QVERIFY(GoogleOAuthConfiguration::builtInClient() == compiledIn);
        // The build may have been given no id, in which case there is no client; the expectation
        // follows the compiled-in value so the test holds for both kinds of build.
        QCOMPARE(GoogleOAuthConfiguration::client(std::nullopt, std::nullopt).has_value(), !compiledIn.id.isEmpty());
        // The next calls must see this at once, so the environment has to be read on each call and
        // not cached from the calls above.
        qputenv("KELVRA_GOOGLE_CLIENT_ID", " environment.apps \n");
        QVERIFY(GoogleOAuthConfiguration::client(std::nullopt, std::nullopt) ==
                GoogleOAuthClient({QStringLiteral("environment.apps"), QStringLiteral("GOCSPX-environment")}));
        // A configured id outranks the environment too, and takes no secret from it.
        QVERIFY(GoogleOAuthConfiguration::client(QStringLiteral("mine.apps"), std::nullopt) == GoogleOAuthClient({QStringLiteral("mine.apps"), QString()}));
        // The environment belongs to the whole process, so both variables are cleared for the
        // tests that run later.
        qunsetenv("KELVRA_GOOGLE_CLIENT_ID");
        qunsetenv("KELVRA_GOOGLE_CLIENT_SECRET");
    }

    void authorizationAddressHasTheItemsInOrder()
    {
        GoogleAuthorizationRequest r = request();
        // The endpoint is passed in, so the test can use an example host.
        const QUrl url = r.url(QUrl(QStringLiteral("https://accounts.example.com/o/oauth2/v2/auth")));
        // FullyEncoded keeps the percent-encoding visible: inside redirect_uri and scope, ":" and
        // "/" must appear as %3A and %2F. Comparing the full string also pins the order of the
        // items.
        QCOMPARE(url.toString(QUrl::FullyEncoded),
                 QStringLiteral("https://accounts.example.com/o/oauth2/v2/auth"
                                "?client_id=123-abc.apps.googleusercontent.com"
                                "&redirect_uri=http%3A%2F%2F127.0.0.1%3A5555%2Foauth2redirect"
                                "&response_type=code"
                                "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file"
                                "&access_type=offline"
                                "&prompt=consent"
                                "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
                                "&code_challenge_method=S256"
                                "&state=s-t_a.te"));

        // Characters that mean something in a query stay inside their value.
        r.clientId = QStringLiteral("a+b&c=d e");
        // A bare "+" in a query is often read as a space, and a bare "&" would start a new item.
        // The "&" that ends the expected text shows that the value stops where it should.
        QVERIFY(r.url(QUrl(QStringLiteral("https://x.example/auth"))).toString(QUrl::FullyEncoded).contains(QStringLiteral("client_id=a%2Bb%26c%3Dd%20e&")));
    }

    void readingTheRedirect_data()
    {
        // Each query is appended to the redirect address. The error kind travels as an int, with
        // -1 for success.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("code");   // empty: an error is expected
        QTest::addColumn<int>("errorKind");

        const int malformed = static_cast<int>(GoogleOAuthError::Kind::callbackMalformed);
        const int failed = static_cast<int>(GoogleOAuthError::Kind::authorizationFailed);
        // The code must come back decoded, %2F as "/" and %2B as "+". The order of the items does
        // not matter and the extra scope is ignored.
        QTest::newRow("code and state") << QStringLiteral("?state=s-t_a.te&code=4%2F0Ab%2Bc&scope=x") << QStringLiteral("4/0Ab+c") << -1;
        QTest::newRow("no query") << QString() << QString() << malformed;
        QTest::newRow("no state") << QStringLiteral("?code=abc") << QString() << malformed;
        QTest::newRow("empty state") << QStringLiteral("?state=&code=abc") << QString() << malformed;
        // A code that arrives with another state belongs to some other request and must not be
        // used.
        QTest::newRow("wrong state with a code") << QStringLiteral("?state=other&code=abc") << QString() << malformed;
        // The comparison is exact; ignoring case would accept this row.
        QTest::newRow("state differing in case") << QStringLiteral("?state=S-T_A.TE&code=abc") << QString() << malformed;
        QTest::newRow("error with our state") << QStringLiteral("?error=access_denied&state=s-t_a.te") << QString() << failed;
        // The state is judged before the error: with a foreign state the answer is malformed,
        // whereas the row above, with the right state, reports a failed authorization.
        QTest::newRow("error with a wrong state") << QStringLiteral("?error=access_denied&state=x") << QString() << malformed;
        QTest::newRow("no code") << QStringLiteral("?state=s-t_a.te") << QString() << malformed;
        QTest::newRow("empty code") << QStringLiteral("?state=s-t_a.te&code=") << QString() << malformed;
    }

    void readingTheRedirect()
    {
        QFETCH(QString, query);
        QFETCH(QString, code);
        QFETCH(int, errorKind);
        // An empty query leaves the bare redirect address, which is the "no query" row.
        const Result<QString> result = request().authorizationCode(QUrl(QStringLiteral("http://127.0.0.1:5555/oauth2redirect") + query));
        if (errorKind < 0) {
            QVERIFY(result.hasValue());
            QCOMPARE(result.value(), code);
        } else {
            QVERIFY(!result.hasValue());
            // The int is cast back to the kind, so a failure of the wrong kind does not pass.
            QVERIFY(result.error().is<GoogleOAuthError>(static_cast<GoogleOAuthError::Kind>(errorKind)));
        }
    }

    void identifiers_data()
    {
        // The rejected rows hold characters that could end or change a path segment or query once
        // the id is put into an address, along with blanks and non-ASCII text.
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("valid");
        QTest::newRow("document id") << QStringLiteral("1AbC-d_E9xYz") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("path") << QStringLiteral("abc/../def") << false;
        QTest::newRow("query") << QStringLiteral("abc?x=1") << false;
        QTest::newRow("fragment") << QStringLiteral("abc#x") << false;
        QTest::newRow("percent") << QStringLiteral("abc%2F") << false;
        QTest::newRow("ampersand") << QStringLiteral("root&addParents=x") << false;
        QTest::newRow("dot") << QStringLiteral("a.b") << false;
        QTest::newRow("blank") << QStringLiteral("abc def") << false;
        // A Unicode-aware letter test would accept this one; the rule is ASCII letters.
        QTest::newRow("non-ASCII letter") << QStringLiteral("d\u00e9f") << false;
        // A regular expression ending in "$" would let this through, since "$" also matches before
        // a final line break.
        QTest::newRow("line break") << QStringLiteral("abc\n") << false;
    }

    void identifiers()
    {
        QFETCH(QString, identifier);
        QFETCH(bool, valid);
        QCOMPARE(GoogleIdentifier::isValid(identifier), valid);
        // checked() must agree with isValid() on each row, and its failure must carry the
        // invalidIdentifier kind.
        const Result<QString> checked = GoogleIdentifier::checked(identifier);
        QCOMPARE(checked.hasValue(), valid);
        if (!valid) {
            QVERIFY(checked.error().is<GoogleDocsError>(GoogleDocsError::Kind::invalidIdentifier));
        }
    }
};

// No GUI is started. The moc include below supplies the meta-object code for the class defined in
// this .cpp file.
QTEST_GUILESS_MAIN(GoogleOAuthPiecesTest)
#include "test_google_oauth_pieces.moc"
