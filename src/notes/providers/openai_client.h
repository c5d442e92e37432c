#pragma once

#include "credentials/credential_storing.h"
#include "notes/providers/text_generation_client.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace kelvra {

// Each request's limit for the whole exchange.
struct OpenAITimeouts {
    std::chrono::milliseconds modelCheck{std::chrono::seconds(5)};
    std::chrono::milliseconds generation{std::chrono::seconds(300)};
};

// Recaps by the OpenAI Responses API, answered in the strict JSON schema of the recap document.
// The API key comes from the credential store, else from OPENAI_API_KEY; it is sent only in the
// Authorization header and never logged or shown. Main thread only (the network manager's).
class OpenAIClient final : public TextGenerationClient {
public:
    // The public API with its version path.
    static constexpr const char* publicBaseURL = "https://api.openai.com/v1";

    using Timeouts = OpenAITimeouts;

    // `baseURL` without a trailing slash; `credentials` must outlive the client.
    OpenAIClient(QString model, QString baseURL, CredentialStoring& credentials, Timeouts timeouts = {},
                 std::shared_ptr<QNetworkAccessManager> network = nullptr);

    const QString& model() const { return m_model; }
    const QString& baseURL() const { return m_baseURL; }

    // The stored key, else OPENAI_API_KEY trimmed; absent when neither gives one.
    std::optional<QString> resolveAPIKey() const;

    // The Responses request: the prompt as one input string, not stored, answered as the recap schema.
    static QByteArray buildRequestBody(const QString& model, const QString& prompt);
    // The recap document's JSON schema, every property required, bullets shared through "$defs".
    static QJsonObject recapSchema();
    // Every "output_text" part of every output item's content, joined by line feeds and trimmed;
    // absent when the answer is not a Responses object.
    static std::optional<QString> outputText(const QByteArray& answer);

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<std::optional<QString>> availabilityIssue() override;
    QCoro::Task<Result<QString>> generate(QString prompt) override;
    QCoro::Task<> shutdown() override;

private:
    QString m_model;
    QString m_baseURL;
    CredentialStoring& m_credentials;
    Timeouts m_timeouts;
    std::shared_ptr<QNetworkAccessManager> m_network;
};

} // namespace kelvra
