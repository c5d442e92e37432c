/*
 * Answers the OAuth, Docs and Drive requests of a client from memory. handle() sorts each request
 * into a route by its path, records it, and then gives either a reply queued by answerNext or the
 * one answer() works out. Signing in runs through shared state: authorize() stores a code, token()
 * trades it for an access token, and authorized() looks that token up before docs() or drive() may
 * touch a document. Document edits are left to FakeDocsModel, whose refusals become 400 answers.
 */
#include "fake_google_server.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace kelvra::testing {
namespace {

using Reply = FakeGoogleServer::Reply;

// The one scope authorize() accepts; the token answers report it back.
const QString driveFileScope = QStringLiteral("https://www.googleapis.com/auth/drive.file");

// application/x-www-form-urlencoded: "+" is a blank, everything else percent-decoded.
QList<std::pair<QString, QString>> decodeForm(const QByteArray& body)
{
    // Keeps the fields in order, with repeated names. A pair without "=" becomes a name with no
    // value, and only the first "=" separates, so a value may contain more of them.
    QList<std::pair<QString, QString>> fields;
    for (const QByteArray& pair : body.split('&')) {
        if (pair.isEmpty()) continue;
        const qsizetype equals = pair.indexOf('=');
        // Blanks must be put in before percent-decoding, or an encoded plus would be lost too:
        // "a+b%2Bc" becomes "a b+c".
        auto decode = [](QByteArray bytes) { return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes.replace('+', ' '))); };
        fields.append({decode(pair.left(equals < 0 ? pair.size() : equals)), equals < 0 ? QString() : decode(pair.mid(equals + 1))});
    }
    return fields;
}

// The first field of that name wins. A missing field gives an empty string, just as one sent
// without a value does.
QString field(const QList<std::pair<QString, QString>>& form, const QString& name)
{
    for (const auto& [key, value] : form) {
        if (key == name) return value;
    }
    return {};
}

Reply json(int status, const QJsonObject& object) { return Reply::json(object, status); }

// An OAuth error answer of the token endpoint.
Reply oauthError(int status, const QString& error, const QString& description)
{
    return json(status, {{QStringLiteral("error"), error}, {QStringLiteral("error_description"), description}});
}

// An API error answer of Docs and Drive.
Reply apiError(int status, const QString& state, const QString& message)
{
    return json(status, {{QStringLiteral("error"),
                          QJsonObject{{QStringLiteral("code"), status}, {QStringLiteral("message"), message}, {QStringLiteral("status"), state}}}});
}

// Meant for the authorization address, which a browser opens, so errors there are HTML and not
// JSON. The text is escaped before it goes into the markup.
Reply page(int status, const QString& text)
{
    Reply reply = Reply::text(QStringLiteral("<html><body><h1>%1</h1></body></html>").arg(text.toHtmlEscaped()).toUtf8(), status);
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    return reply;
}

bool isLoopbackRedirect(const QString& uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("http") && QHostAddress(url.host()).isLoopback() && url.port() > 0 &&
           url.query().isEmpty() && url.fragment().isEmpty();
}

// The unpadded form that PKCE uses for its S256 challenge; a SHA-256 hash of 32 bytes gives 43
// characters.
QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

FakeGoogleServer::FakeGoogleServer()
{
    // The handler keeps a pointer to this object, so the object must stay where it is for as long
    // as m_http can call it.
    m_http.fallback([this](const Request& request) { return handle(request); });
}

// Makes a random value and notes it in m_issued. It is not accepted anywhere until the caller also
// stores it among the codes, access tokens or refresh tokens.
QString FakeGoogleServer::newToken(const char* prefix)
{
    QString token = QString::fromLatin1(prefix) + base64url(QByteArray::number(QRandomGenerator::global()->generate64(), 36) +
                                                            QByteArray::number(QRandomGenerator::global()->generate64(), 36));
    m_issued.append(token);
    return token;
}

QString FakeGoogleServer::grantRefreshToken()
{
    const QString token = newToken("1//refresh-");
    m_refreshTokens.insert(token);
    return token;
}

// Takes away only the means to get new access tokens. Those already handed out stay in
// m_accessTokens and keep working.
void FakeGoogleServer::revokeRefreshToken(const QString& refreshToken) { m_refreshTokens.remove(refreshToken); }

void FakeGoogleServer::answerNext(Route route, Reply reply, int times)
{
    // Replies wait in a queue for each route and are used in the order they were added, one per
    // request. A count of zero or less adds nothing.
    for (int i = 0; i < times; ++i) m_scripted[route].append(reply);
}

QString FakeGoogleServer::addDocument(const QString& title, const QStringList& paragraphs)
{
    const QString id = QStringLiteral("doc-") + base64url(QByteArray::number(QRandomGenerator::global()->generate64(), 36));
    // A new document starts with "root" as its only parent, which a later Drive request can
    // replace.
    Document document{title, {QStringLiteral("root")}, {}};
    document.body.setPlainText(paragraphs);
    m_documents.insert(id, document);
    return id;
}

// Returns a copy, so edits made by later requests do not show in it; ask again to see them.
std::optional<FakeGoogleServer::Document> FakeGoogleServer::document(const QString& documentId) const
{
    const auto found = m_documents.constFind(documentId);
    if (found == m_documents.cend()) return std::nullopt;
    return *found;
}

QList<FakeGoogleServer::Recorded> FakeGoogleServer::requests(Route route) const
{
    QList<Recorded> matching;
    for (const Recorded& request : m_requests) {
        if (request.route == route) matching.append(request);
    }
    return matching;
}

Reply FakeGoogleServer::handle(const Request& request)
{
    Recorded recorded{Route::other, request, {}};
    const QString& path = request.path;
    if (path == QLatin1String("/o/oauth2/v2/auth")) {
        recorded.route = Route::authorization;
    } else if (path == QLatin1String("/token")) {
        recorded.route = Route::token;
        recorded.form = decodeForm(request.body);
    } else if (path == QLatin1String("/v1/documents")) {
        // The test for ":batchUpdate" must come before the plain prefix test below, which would
        // match those paths as well and treat an edit as a read.
        recorded.route = Route::createDocument;
    } else if (path.startsWith(QLatin1String("/v1/documents/")) && path.endsWith(QLatin1String(":batchUpdate"))) {
        recorded.route = Route::batchUpdate;
    } else if (path.startsWith(QLatin1String("/v1/documents/"))) {
        recorded.route = Route::readDocument;
    } else if (path.startsWith(QLatin1String("/drive/v3/files/"))) {
        recorded.route = Route::driveFile;
    }
    // Recorded before any answer is chosen, so requests that are refused or get a queued reply
    // count too.
    m_requests.append(recorded);

    QList<Reply>& scripted = m_scripted[recorded.route];
    // A queued reply takes the place of the real handling: no token is issued and no document
    // changes for that request.
    return scripted.isEmpty() ? answer(recorded) : scripted.takeFirst();
}

Reply FakeGoogleServer::answer(const Recorded& recorded)
{
    const Request& request = recorded.request;
    const Reply unauthenticated = apiError(401, QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Request had invalid authentication credentials."));
    switch (recorded.route) {
    case Route::authorization:
        if (request.method != "GET") return page(405, QStringLiteral("Method not allowed"));
        return authorize(request.query);
    case Route::token:
        if (request.method != "POST") return oauthError(405, QStringLiteral("invalid_request"), QStringLiteral("POST only"));
        return token(recorded);
    case Route::createDocument:
    case Route::readDocument:
    case Route::batchUpdate:
        // The token is checked before the document or the method, so a bad token gives 401 even
        // for an id that does not exist.
        return authorized(request) ? docs(recorded) : unauthenticated;
    case Route::driveFile:
        return authorized(request) ? drive(recorded) : unauthenticated;
    case Route::other:
        break;
    }
    return apiError(404, QStringLiteral("NOT_FOUND"), QStringLiteral("No such endpoint."));
}

Reply FakeGoogleServer::authorize(const QUrlQuery& query)
{
    auto value = [&](const char* name) { return query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    const QString redirectUri = value("redirect_uri");
    // The client and the redirect address are checked first and fail with a page, since there is
    // no accepted address to send the browser back to yet.
    if (value("client_id") != m_clientId) {
        return page(401, QStringLiteral("Error 401: invalid_client"));
    }
    if (!isLoopbackRedirect(redirectUri)) {
        return page(400, QStringLiteral("Error 400: redirect_uri_mismatch"));
    }
    // PKCE allows 43 to 128 characters from this set. The static keeps the pattern from being
    // built again for each request.
    static const QRegularExpression challengeForm(QStringLiteral("^[A-Za-z0-9._~-]{43,128}$"));
    if (value("response_type") != QLatin1String("code") || value("scope") != driveFileScope ||
        value("code_challenge_method") != QLatin1String("S256") || !challengeForm.match(value("code_challenge")).hasMatch()) {
        return page(400, QStringLiteral("Error 400: invalid_request"));
    }

    QUrlQuery back;
    // A refusal by the user is still sent back to the client by redirect, as an error in the
    // query, unlike the failures above.
    if (m_userRefuses) {
        back.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    } else {
        const QString code = newToken("4/code-");
        // The redirect address and challenge are kept with the code because token() compares both
        // when the code is redeemed. The offline flag decides there whether a refresh token is
        // added.
        m_codes.insert(code, PendingCode{m_clientId, redirectUri, value("code_challenge"), value("access_type") == QLatin1String("offline")});
        // QUrlQuery expects values that are already encoded, so each is encoded first. Otherwise a
        // state such as "a&b" would split into two items; encoded it is "a%26b".
        back.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
        back.addQueryItem(QStringLiteral("scope"), QString::fromLatin1(QUrl::toPercentEncoding(driveFileScope)));
    }
    // Returned on success and on refusal alike, but only when the client sent one, so that it can
    // match the answer to its request.
    if (query.hasQueryItem(QStringLiteral("state"))) {
        back.addQueryItem(QStringLiteral("state"), QString::fromLatin1(QUrl::toPercentEncoding(value("state"))));
    }
    QUrl target(redirectUri);
    target.setQuery(back.query(QUrl::FullyEncoded), QUrl::StrictMode);
    Reply redirect = Reply::empty(302);
    redirect.headers = {{"Location", target.toEncoded()}};
    return redirect;
}

Reply FakeGoogleServer::token(const Recorded& recorded)
{
    // The checks run from the outside in: body type, client, secret, then grant. A code is
    // therefore not used up by a request that fails before its grant is looked at.
    if (!recorded.request.header("content-type").startsWith("application/x-www-form-urlencoded")) {
        return oauthError(400, QStringLiteral("invalid_request"), QStringLiteral("Expected a form body."));
    }
    const auto& form = recorded.form;
    if (field(form, QStringLiteral("client_id")) != m_clientId) {
        return oauthError(401, QStringLiteral("invalid_client"), QStringLiteral("The OAuth client was not found."));
    }
    if (field(form, QStringLiteral("client_secret")) != m_clientSecret) {
        return oauthError(401, QStringLiteral("invalid_client"), QStringLiteral("Unauthorized"));
    }
    const QString grant = field(form, QStringLiteral("grant_type"));
    if (grant == QLatin1String("authorization_code")) {
        const QString code = field(form, QStringLiteral("code"));
        const auto pending = m_codes.constFind(code);
        if (pending == m_codes.cend()) {
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Malformed auth code."));
        }
        // A copy is needed because the next line removes the entry that the iterator points to.
        const PendingCode granted = *pending;
        m_codes.remove(code); // a code is redeemed once, whatever happens next
        if (field(form, QStringLiteral("redirect_uri")) != granted.redirectUri) {
            return oauthError(400, QStringLiteral("redirect_uri_mismatch"), QStringLiteral("Bad Request"));
        }
        const QString verifier = field(form, QStringLiteral("code_verifier"));
        // Hashes the verifier in the same way the client made its challenge, so only the holder of
        // the original verifier can redeem the code.
        if (base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)) != granted.challenge) {
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Invalid code verifier."));
        }
        const QString access = newToken("ya29.access-");
        m_accessTokens.insert(access);
        QJsonObject answer{{QStringLiteral("access_token"), access},
                           {QStringLiteral("expires_in"), 3599},
                           {QStringLiteral("scope"), driveFileScope},
                           {QStringLiteral("token_type"), QStringLiteral("Bearer")}};
        // A refresh token is given only if the authorization request had access_type=offline.
        if (granted.offline) {
            answer.insert(QStringLiteral("refresh_token"), grantRefreshToken());
        }
        return json(200, answer);
    }
    if (grant == QLatin1String("refresh_token")) {
        const QString refresh = field(form, QStringLiteral("refresh_token"));
        // Looking the token up does not remove it, so it can be used again until it is revoked.
        // The answer below carries a new access token but no new refresh token.
        if (!m_refreshTokens.contains(refresh)) {
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("Token has been expired or revoked."));
        }
        const QString access = newToken("ya29.access-");
        m_accessTokens.insert(access);
        return json(200, {{QStringLiteral("access_token"), access},
                          {QStringLiteral("expires_in"), 3599},
                          {QStringLiteral("scope"), driveFileScope},
                          {QStringLiteral("token_type"), QStringLiteral("Bearer")}});
    }
    return oauthError(400, QStringLiteral("unsupported_grant_type"), QStringLiteral("Invalid grant_type: ") + grant);
}

bool FakeGoogleServer::authorized(const Request& request) const
{
    const QByteArray authorization = request.header("authorization");
    // The scheme is matched exactly, including case, and its 7 characters with the blank are cut
    // off before the lookup.
    return authorization.startsWith("Bearer ") && m_accessTokens.contains(QString::fromLatin1(authorization.mid(7)));
}

Reply FakeGoogleServer::docs(const Recorded& recorded)
{
    const Request& request = recorded.request;
    const bool hasJsonBody = request.header("content-type").startsWith("application/json");
    const QJsonObject body = request.json();
    if (recorded.route == Route::createDocument) {
        if (request.method != "POST" || !hasJsonBody) return apiError(400, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Expected a JSON POST."));
        // The title falls back to "Untitled document" when it is missing or not a string.
        const QString id = addDocument(body.value(QStringLiteral("title")).toString(QStringLiteral("Untitled document")), {});
        m_documents[id].body = FakeDocsModel();
        return json(200, {{QStringLiteral("documentId"), id},
                          {QStringLiteral("title"), m_documents[id].title},
                          {QStringLiteral("body"), QJsonObject{{QStringLiteral("content"), m_documents[id].body.content()}}}});
    }

    QString id = request.path.mid(QStringLiteral("/v1/documents/").size());
    // Only edit paths carry the suffix: "/v1/documents/doc-1:batchUpdate" first gives
    // "doc-1:batchUpdate" and then "doc-1".
    if (recorded.route == Route::batchUpdate) id.chop(QStringLiteral(":batchUpdate").size());
    // A mutable iterator, because applyBatch below changes the stored document in place.
    auto found = m_documents.find(id);
    if (found == m_documents.end()) {
        return apiError(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Requested entity was not found."));
    }
    if (recorded.route == Route::readDocument) {
        if (request.method != "GET") return apiError(405, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("GET only."));
        return json(200, {{QStringLiteral("documentId"), id},
                          {QStringLiteral("title"), found->title},
                          {QStringLiteral("body"), QJsonObject{{QStringLiteral("content"), found->body.content()}}}});
    }
    const QJsonValue requests = body.value(QStringLiteral("requests"));
    // An empty list is refused here, since applyBatch would accept it as nothing to do.
    if (request.method != "POST" || !hasJsonBody || !requests.isArray() || requests.toArray().isEmpty()) {
        return apiError(400, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Must specify at least one request."));
    }
    // The refusal text goes out as the error message. The document is then as it was before the
    // batch, including the requests that had succeeded.
    if (const auto refusal = found->body.applyBatch(requests.toArray())) {
        return apiError(400, QStringLiteral("INVALID_ARGUMENT"), *refusal);
    }
    // One empty reply for each request, so positions in replies match those in requests.
    QJsonArray replies;
    for (qsizetype i = 0; i < requests.toArray().size(); ++i) replies.append(QJsonObject{});
    return json(200, {{QStringLiteral("documentId"), id}, {QStringLiteral("replies"), replies}});
}

// Moves a document, renames it, or does both in one request. The unknown folder is refused before
// anything is changed, so a failed move does not rename either.
Reply FakeGoogleServer::drive(const Recorded& recorded)
{
    const Request& request = recorded.request;
    if (request.method != "PATCH" || !request.header("content-type").startsWith("application/json")) {
        return apiError(400, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Expected a JSON PATCH."));
    }
    const QString id = request.path.mid(QStringLiteral("/drive/v3/files/").size());
    auto found = m_documents.find(id);
    if (found == m_documents.end()) {
        return apiError(404, QStringLiteral("notFound"), QStringLiteral("File not found: ") + id + QLatin1Char('.'));
    }
    const QJsonObject body = request.json();
    if (request.query.hasQueryItem(QStringLiteral("addParents"))) {
        const QString folder = request.query.queryItemValue(QStringLiteral("addParents"));
        if (!m_folders.contains(folder)) {
            return apiError(404, QStringLiteral("notFound"), QStringLiteral("File not found: ") + folder + QLatin1Char('.'));
        }
        const QString removed = request.query.queryItemValue(QStringLiteral("removeParents"));
        // With parents {root}, adding folder F and removing root leaves {F}. Removing comes first,
        // so a folder named in both parameters is still a parent afterwards.
        found->parents.removeAll(removed);
        found->parents.append(folder);
    }
    // A request without a name keeps the title, so a pure move needs no name in its body.
    if (body.contains(QStringLiteral("name"))) {
        found->title = body.value(QStringLiteral("name")).toString();
    }
    return json(200, {{QStringLiteral("kind"), QStringLiteral("drive#file")},
                      {QStringLiteral("id"), id},
                      {QStringLiteral("name"), found->title},
                      {QStringLiteral("mimeType"), QStringLiteral("application/vnd.google-apps.document")}});
}

} // namespace kelvra::testing
