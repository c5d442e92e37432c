/*
 * Talks to an Ollama server over HTTP: it checks that the server answers, generates text, lists
 * the installed models and downloads new ones. Requests get their address from endpoint(), and
 * when the configured host is unusable the methods stop before touching the network. In
 * generate(), installedModels() and pullModel() a transport error is passed on as it is, and a
 * status other than 200 becomes ollamaUnavailable. A download arrives as a stream of JSON lines,
 * each decoded by OllamaPullStatus and reported as progress.
 */
#include "notes/providers/ollama_client.h"

#include "network/http_exchange.h"
#include "network/network_error.h"
#include "notes/json_fields.h"
#include "notes/kelvra_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QUrl>

#include <algorithm>

namespace kelvra {
namespace {

// The server's own error text, as the description of the failed download.
class OllamaServerError {
public:
    static constexpr const char* domain = "OllamaServerError";
    enum class Kind { reported };
    explicit OllamaServerError(QString text) : m_text(std::move(text)) {}
    Kind kind() const { return Kind::reported; }
    QString description() const { return m_text; }

private:
    QString m_text;
};

QNetworkRequest jsonRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    return request;
}

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

Error malformed(const QUrl& url, const QString& what) { return NetworkError(NetworkError::Kind::malformedAnswer, Http::displayUrl(url), what); }

// An absent or null field is simply no value; a field of another type also clears ok. The function
// never sets ok to true, so one flag can gather the outcome of several calls.
std::optional<qint64> optionalInteger(const QJsonObject& object, QLatin1String key, bool& ok)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isDouble()) {
        ok = false;
        return std::nullopt;
    }
    return static_cast<qint64>(value.toDouble());
}

} // namespace

// Gives nothing for a line that is no usable status. {"error":"no such model"} decodes to an empty
// status text with the error set, while {"status":"pulling","total":"5"} is rejected because total
// is a string.
std::optional<OllamaPullStatus> OllamaPullStatus::decode(const QByteArray& line)
{
    const QJsonDocument document = QJsonDocument::fromJson(line);
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    OllamaPullStatus status;
    const std::optional<QString> text = json::requiredString(object, QLatin1String("status"));
    std::optional<QString> error;
    // Starts out false if "error" has the wrong type and is then passed through both numbers, so
    // the single check at the end covers all three optional fields.
    bool ok = json::optionalString(object, QLatin1String("error"), error);
    // A line that carries only an error is still a status line: the download has failed.
    if (!text && !(ok && error)) return std::nullopt;
    status.status = text.value_or(QString());
    status.error = error;
    status.total = optionalInteger(object, QLatin1String("total"), ok);
    status.completed = optionalInteger(object, QLatin1String("completed"), ok);
    if (!ok) return std::nullopt;
    return status;
}

std::optional<double> OllamaPullStatus::fraction() const
{
    if (!total || !completed) return std::nullopt;
    // The lower bound of 1 avoids dividing by zero: 0 of 0 gives 0, and 50 of 200 gives 0.25.
    return static_cast<double>(*completed) / static_cast<double>(std::max<qint64>(*total, 1));
}

QString OllamaClient::shownHost(const QString& host)
{
    const QUrl url(host.trimmed());
    return url.userInfo().isEmpty() ? host : url.adjusted(QUrl::RemoveUserInfo).toString();
}

// A manager passed in is shared with the caller; without one the client creates its own.
OllamaClient::OllamaClient(QString host, QString model, Timeouts timeouts, std::shared_ptr<QNetworkAccessManager> network)
    : m_host(std::move(host)), m_model(std::move(model)), m_timeouts(timeouts), m_network(network ? std::move(network) : std::make_shared<QNetworkAccessManager>())
{
}

std::optional<QUrl> OllamaClient::endpoint(const QString& path) const
{
    QString base = m_host.trimmed();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    const QUrl url(base + path, QUrl::StrictMode);
    // A host typed without a scheme ends here: in "localhost:11434" QUrl takes "localhost" as the
    // scheme and finds no host.
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url;
}

QCoro::Task<bool> OllamaClient::isAvailable()
{
    const std::optional<QUrl> url = endpoint(QStringLiteral("/api/tags"));
    if (!url) co_return false;
    const Result<HttpAnswer> answer = co_await Http::exchange(*m_network, "GET", QNetworkRequest(*url), {}, m_timeouts.availability);
    // The list of models serves only as a sign of life, so the body is not looked at.
    co_return answer && answer->status == 200;
}

QCoro::Task<std::optional<QString>> OllamaClient::availabilityIssue()
{
    // (g++ 12 resumes a coroutine wrongly after a co_await written inside an if condition.)
    const bool available = co_await isAvailable();
    if (available) co_return std::nullopt;
    // (g++ 12 also mishandles temporaries in a co_return expression: the text is made first.)
    const QString issue = QStringLiteral("Ollama is not reachable at ") + shownHost(m_host);
    co_return issue;
}

QCoro::Task<Result<QString>> OllamaClient::generate(QString prompt)
{
    const std::optional<QUrl> url = endpoint(QStringLiteral("/api/generate"));
    if (!url) co_return KelvraError(KelvraError::Kind::ollamaUnavailable);
    // With stream off, the reply is one JSON object that can be parsed whole. A keep_alive of 0
    // has Ollama unload the model as soon as it has answered.
    const QJsonObject body{{QStringLiteral("model"), m_model},
                           {QStringLiteral("prompt"), prompt},
                           {QStringLiteral("stream"), false},
                           {QStringLiteral("keep_alive"), 0}};
    const Result<HttpAnswer> answer =
        co_await Http::exchange(*m_network, "POST", jsonRequest(*url), compact(body), m_timeouts.generation, Http::textAnswerLimit);
    if (!answer) co_return answer.error();
    if (answer->status != 200) co_return KelvraError(KelvraError::Kind::ollamaUnavailable);
    // A body that is not a JSON object becomes an empty object here, so plain text such as
    // "Internal error" ends as the same malformed answer as a missing field.
    const QJsonObject object = QJsonDocument::fromJson(answer->body).object();
    const std::optional<QString> response = json::requiredString(object, QLatin1String("response"));
    if (!response || !object.value(QStringLiteral("done")).isBool()) {
        co_return malformed(*url, QStringLiteral("expected an object with \"response\" and \"done\""));
    }
    co_return *response;
}

QCoro::Task<> OllamaClient::shutdown()
{
    const std::optional<QUrl> url = endpoint(QStringLiteral("/api/generate"));
    if (!url) co_return;
    // Without a prompt, Ollama generates nothing and just applies keep_alive, which at 0 frees the
    // model's memory.
    const QJsonObject body{{QStringLiteral("model"), m_model}, {QStringLiteral("keep_alive"), 0}};
    // The outcome is dropped on purpose: the caller gets no result from shutdown() and could do
    // nothing about a failed unload.
    [[maybe_unused]] const Result<HttpAnswer> ignored = co_await Http::exchange(*m_network, "POST", jsonRequest(*url), compact(body), m_timeouts.unload);
}

QCoro::Task<Result<QStringList>> OllamaClient::installedModels()
{
    const std::optional<QUrl> url = endpoint(QStringLiteral("/api/tags"));
    if (!url) co_return KelvraError(KelvraError::Kind::ollamaUnavailable);
    const Result<HttpAnswer> answer = co_await Http::exchange(*m_network, "GET", QNetworkRequest(*url), {}, m_timeouts.modelList);
    if (!answer) co_return answer.error();
    if (answer->status != 200) co_return KelvraError(KelvraError::Kind::ollamaUnavailable);
    const QJsonValue models = QJsonDocument::fromJson(answer->body).object().value(QStringLiteral("models"));
    const auto names = json::decodeArray<QString>(models, [](const QJsonValue& model) {
        // An entry that is not an object turns into an empty one, and so counts as lacking its
        // name.
        return json::requiredString(model.toObject(), QLatin1String("name"));
    });
    if (!names) co_return malformed(*url, QStringLiteral("expected \"models\" with a \"name\" for each"));
    QStringList sorted(names->begin(), names->end());
    // Compares by character code, so names starting with a capital come before lower-case ones.
    std::sort(sorted.begin(), sorted.end());
    co_return sorted;
}

QCoro::Task<Status<>> OllamaClient::pullModel(QString name, PullProgress progress, std::function<bool()> cancelled)
{
    const std::optional<QUrl> url = endpoint(QStringLiteral("/api/pull"));
    if (!url) co_return KelvraError(KelvraError::Kind::ollamaUnavailable);
    const QJsonObject body{{QStringLiteral("model"), name}, {QStringLiteral("stream"), true}};
    // The captured references stay valid because this coroutine's frame lives until the stream has
    // ended. The handler is a named local for the same reason: its own coroutines use the captures
    // stored in it.
    const Http::LineHandler onLine = [&progress, &cancelled](QByteArray line) -> QCoro::Task<Status<>> {
        // Asked once per received line and before the line is decoded, so a cancellation takes
        // effect when the next line arrives.
        if (cancelled && cancelled()) co_return KelvraError(KelvraError::Kind::ollamaDownloadCancelled);
        if (line.trimmed().isEmpty()) co_return Ok{};
        const std::optional<OllamaPullStatus> status = OllamaPullStatus::decode(line);
        if (!status) co_return Ok{}; // not a status line: skipped
        // An error can arrive in the middle of the stream, after the HTTP status has been sent, so
        // the status check below would not catch it. An empty error text does not stop the
        // download.
        if (status->error && !status->error->isEmpty()) {
            co_return KelvraError::pipelineFailed(QStringLiteral("Ollama model download"), OllamaServerError(*status->error));
        }
        // The fraction is absent for lines without both total and completed, so the callback has
        // to cope with a status text alone.
        if (progress) co_await progress(status->fraction(), status->status);
        co_return Ok{};
    };
    const Result<int> streamed = co_await Http::postStreamingLines(*m_network, jsonRequest(*url), compact(body), m_timeouts.download, onLine);
    if (!streamed) co_return streamed.error();
    if (streamed.value() != 200) co_return KelvraError(KelvraError::Kind::ollamaUnavailable);
    co_return Ok{};
}

} // namespace kelvra
