/*
 * Asks a Responses endpoint for a recap bound to a fixed JSON schema, and can check beforehand
 * whether the configured model answers. generate() resolves the key, posts buildRequestBody() with
 * recapSchema() embedded, and passes the body of a 200 answer through outputText(); isAvailable()
 * asks for the model's own address under the same key and address checks. Both resolve the key
 * anew on each call, so a key saved later is used without building a new client. Failures leave
 * generate() as a Result error and isAvailable() as plain false.
 */
#include "notes/providers/openai_client.h"

#include "network/http_exchange.h"
#include "network/network_error.h"
#include "notes/kelvra_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QUrl>

namespace kelvra {
namespace {

QJsonObject stringProperty() { return {{QStringLiteral("type"), QStringLiteral("string")}}; }
QJsonObject arrayOf(const QJsonObject& items) { return {{QStringLiteral("type"), QStringLiteral("array")}, {QStringLiteral("items"), items}}; }
// The reference is resolved from the root of the schema, so it works only while recapSchema()
// keeps a "bullet" entry under the top object's "$defs".
QJsonObject bulletReference() { return {{QStringLiteral("$ref"), QStringLiteral("#/$defs/bullet")}}; }

// An object schema that allows nothing else and requires every property, in the given order.
QJsonObject strictObject(const QList<std::pair<QString, QJsonObject>>& properties)
{
    // QJsonObject sorts its keys, so the caller's order survives only in `required`: id, text,
    // refs is stored as id, refs, text here but listed as id, text, refs there.
    QJsonObject described;
    QJsonArray required;
    for (const auto& [name, schema] : properties) {
        described.insert(name, schema);
        required.append(name);
    }
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("additionalProperties"), false},
            {QStringLiteral("properties"), described},
            {QStringLiteral("required"), required}};
}

QNetworkRequest authorized(const QUrl& url, const QString& key)
{
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + key.toUtf8());
    return request;
}

} // namespace

// Request addresses are made by appending "/models/..." or "/responses" to baseURL as plain text,
// hence no slash at its end. A null `network` gives the client a manager of its own; otherwise
// ownership is shared with the caller.
OpenAIClient::OpenAIClient(QString model, QString baseURL, CredentialStoring& credentials, Timeouts timeouts,
                           std::shared_ptr<QNetworkAccessManager> network)
    : m_model(std::move(model)),
      m_baseURL(std::move(baseURL)),
      m_credentials(credentials),
      m_timeouts(timeouts),
      m_network(network ? std::move(network) : std::make_shared<QNetworkAccessManager>())
{
}

std::optional<QString> OpenAIClient::resolveAPIKey() const
{
    // A stored key wins and is returned as it is; only the environment value below is trimmed.
    if (std::optional<QString> stored = m_credentials.value(KelvraCredential::openAIAPIKey)) {
        return stored;
    }
    // An unset variable and one of white space both end up empty here, so both count as no key.
    const QString environment = qEnvironmentVariable("OPENAI_API_KEY").trimmed();
    if (!environment.isEmpty()) {
        return environment;
    }
    return std::nullopt;
}

QJsonObject OpenAIClient::recapSchema()
{
    const QJsonObject ref = strictObject({{QStringLiteral("label"), stringProperty()}, {QStringLiteral("url"), stringProperty()}});
    const QJsonObject paragraph = strictObject({{QStringLiteral("id"), stringProperty()},
                                                {QStringLiteral("text"), stringProperty()},
                                                {QStringLiteral("refs"), arrayOf(ref)}});
    // A bullet's children are bullets again. Written inline the schema would never end, so the
    // nesting goes through the reference.
    const QJsonObject bullet = strictObject({{QStringLiteral("id"), stringProperty()},
                                             {QStringLiteral("text"), stringProperty()},
                                             {QStringLiteral("refs"), arrayOf(ref)},
                                             {QStringLiteral("children"), arrayOf(bulletReference())}});
    const QJsonObject section = strictObject({{QStringLiteral("heading"), stringProperty()},
                                              {QStringLiteral("paragraphs"), arrayOf(paragraph)},
                                              {QStringLiteral("bullets"), arrayOf(bulletReference())}});
    QJsonObject kind = stringProperty();
    kind.insert(QStringLiteral("enum"), QJsonArray{QStringLiteral("ticket"), QStringLiteral("vantry"), QStringLiteral("document")});
    const QJsonObject reconRequest = strictObject({{QStringLiteral("id"), stringProperty()},
                                                   {QStringLiteral("entity"), stringProperty()},
                                                   {QStringLiteral("kind"), kind},
                                                   {QStringLiteral("query"), stringProperty()}});
    QJsonObject top = strictObject({{QStringLiteral("title"), stringProperty()},
                                    {QStringLiteral("topicLabel"), stringProperty()},
                                    {QStringLiteral("sections"), arrayOf(section)},
                                    {QStringLiteral("reconRequests"), arrayOf(reconRequest)}});
    // Added after strictObject() has run, so "$defs" stands beside "properties" and does not
    // become a required property of the answer.
    top.insert(QStringLiteral("$defs"), QJsonObject{{QStringLiteral("bullet"), bullet}});
    return top;
}

QByteArray OpenAIClient::buildRequestBody(const QString& model, const QString& prompt)
{
    const QJsonObject format{{QStringLiteral("type"), QStringLiteral("json_schema")},
                             {QStringLiteral("name"), QStringLiteral("kelvra_adaptive_note")},
                             {QStringLiteral("strict"), true},
                             {QStringLiteral("schema"), recapSchema()}};
    const QJsonObject body{{QStringLiteral("model"), model},
                           {QStringLiteral("input"), prompt},
                           {QStringLiteral("store"), false},
                           {QStringLiteral("text"), QJsonObject{{QStringLiteral("format"), format}}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

std::optional<QString> OpenAIClient::outputText(const QByteArray& answer)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(answer, &parseError);
    // A parse error leaves a null document, so this one test turns away broken JSON as well as a
    // top-level array.
    if (!document.isObject()) {
        return std::nullopt;
    }
    const QJsonValue output = document.object().value(QStringLiteral("output"));
    if (!output.isArray()) {
        return std::nullopt;
    }
    QStringList texts;
    for (const QJsonValue& item : output.toArray()) {
        // One malformed item rejects the whole answer, even when text was already collected from
        // earlier items.
        if (!item.isObject() || !item.toObject().value(QStringLiteral("type")).isString()) {
            return std::nullopt;
        }
        const QJsonValue content = item.toObject().value(QStringLiteral("content"));
        // Items without content, such as reasoning items, are normal and add nothing.
        if (content.isUndefined() || content.isNull()) {
            continue;
        }
        if (!content.isArray()) {
            return std::nullopt;
        }
        for (const QJsonValue& part : content.toArray()) {
            const QJsonObject object = part.toObject();
            if (!part.isObject() || !object.value(QStringLiteral("type")).isString()) {
                return std::nullopt;
            }
            const QJsonValue text = object.value(QStringLiteral("text"));
            // Other part types, such as a refusal, are passed over. An answer with only those
            // gives an empty string, not an absent one, and generate() reports the two as
            // different errors.
            if (object.value(QStringLiteral("type")).toString() == QLatin1String("output_text") && text.isString()) {
                texts.append(text.toString());
            }
        }
    }
    return texts.join(QLatin1Char('\n')).trimmed();
}

QCoro::Task<bool> OpenAIClient::isAvailable()
{
    const std::optional<QString> key = resolveAPIKey();
    if (!key) {
        co_return false;
    }
    // Encoding keeps a slash in the model name inside one path segment: "my model/v2" becomes
    // "my%20model%2Fv2".
    const QUrl url(m_baseURL + QStringLiteral("/models/") + QString::fromLatin1(QUrl::toPercentEncoding(m_model)));
    // QUrl accepts relative addresses as valid, so a base address without a scheme has to be
    // caught separately.
    if (!url.isValid() || url.scheme().isEmpty()) {
        co_return false;
    }
    const Result<HttpAnswer> answer = co_await Http::exchange(*m_network, "GET", authorized(url, *key), {}, m_timeouts.modelCheck);
    co_return answer && answer->status == 200;
}

QCoro::Task<std::optional<QString>> OpenAIClient::availabilityIssue()
{
    // Checked first so that a missing key gets its own message; isAvailable() alone would report
    // it as a plain false.
    if (!resolveAPIKey()) {
        co_return QStringLiteral("OPENAI_API_KEY is not visible to the app");
    }
    const bool available = co_await isAvailable(); // g++ 12: not inside the if condition
    if (available) {
        co_return std::nullopt;
    }
    co_return QStringLiteral("OpenAI API or model %1 is unavailable").arg(m_model);
}

// `prompt` is taken by value, so the coroutine owns it while it is suspended.
QCoro::Task<Result<QString>> OpenAIClient::generate(QString prompt)
{
    const std::optional<QString> key = resolveAPIKey();
    if (!key) {
        co_return KelvraError(KelvraError::Kind::openAIAPIKeyMissing);
    }
    const QUrl url(m_baseURL + QStringLiteral("/responses"));
    if (!url.isValid() || url.scheme().isEmpty()) {
        co_return KelvraError(KelvraError::Kind::openAIUnavailable);
    }
    QNetworkRequest request = authorized(url, *key);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    // The limit caps how much of the answer is read, and the time-out covers the exchange up to
    // its last byte.
    const Result<HttpAnswer> answer =
        co_await Http::exchange(*m_network, "POST", request, buildRequestBody(m_model, prompt), m_timeouts.generation, Http::textAnswerLimit);
    if (!answer) {
        co_return answer.error();
    }
    // The server's own error text is left out of the result, so nothing it echoes reaches a
    // message.
    if (answer->status != 200) {
        co_return KelvraError(KelvraError::Kind::openAIUnavailable);
    }
    const std::optional<QString> text = outputText(answer->body);
    if (!text) {
        co_return NetworkError(NetworkError::Kind::malformedAnswer, Http::displayUrl(url), QStringLiteral("not a Responses API answer"));
    }
    if (text->isEmpty()) {
        co_return KelvraError(KelvraError::Kind::openAIResponseMalformed);
    }
    co_return *text;
}

// No model is held between requests, so there is nothing to unload.
QCoro::Task<> OpenAIClient::shutdown() { co_return; }

} // namespace kelvra
