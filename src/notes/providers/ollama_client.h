#pragma once

#include "notes/providers/text_generation_client.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace kelvra {

// One line of a model download's progress stream.
struct OllamaPullStatus {
    QString status;
    std::optional<qint64> total;
    std::optional<qint64> completed;
    std::optional<QString> error;

    // Absent when the line is not a status object.
    static std::optional<OllamaPullStatus> decode(const QByteArray& line);
    // completed / max(total, 1); absent unless both are given.
    std::optional<double> fraction() const;
};

// Each request's limit for the whole exchange.
struct OllamaTimeouts {
    std::chrono::milliseconds availability{std::chrono::seconds(3)};
    std::chrono::milliseconds generation{std::chrono::seconds(300)};
    std::chrono::milliseconds unload{std::chrono::seconds(60)};
    std::chrono::milliseconds modelList{std::chrono::seconds(30)};
    std::chrono::milliseconds download{std::chrono::seconds(3600)};
};

// Recaps by a local Ollama server. The model is loaded only while one answer is written
// (keep_alive 0) and unloaded again by shutdown(). Also lists the installed models and downloads
// one with progress. Main thread only (the network manager's).
class OllamaClient final : public TextGenerationClient {
public:
    using Timeouts = OllamaTimeouts;

    // `host` is the server's base address, e.g. http://127.0.0.1:11434.
    OllamaClient(QString host, QString model, Timeouts timeouts = {}, std::shared_ptr<QNetworkAccessManager> network = nullptr);

    const QString& host() const { return m_host; }
    // The host as messages and the log may show it: without a user name or password in it.
    static QString shownHost(const QString& host);
    const QString& model() const { return m_model; }

    // The names of the installed models, sorted.
    QCoro::Task<Result<QStringList>> installedModels();

    // Called with the fraction done (when the server tells) and the server's status text, once per
    // progress line, in order; the download waits for each call to finish.
    using PullProgress = std::function<QCoro::Task<>(std::optional<double> fraction, QString status)>;
    // `cancelled` is asked before each progress line; when it says yes the download ends with
    // KelvraError ollamaDownloadCancelled (the server keeps what it has fetched and resumes from
    // there next time).
    QCoro::Task<Status<>> pullModel(QString name, PullProgress progress, std::function<bool()> cancelled = {});

    QCoro::Task<bool> isAvailable() override;
    QCoro::Task<std::optional<QString>> availabilityIssue() override;
    QCoro::Task<Result<QString>> generate(QString prompt) override;
    QCoro::Task<> shutdown() override;

private:
    std::optional<QUrl> endpoint(const QString& path) const;

    QString m_host;
    QString m_model;
    Timeouts m_timeouts;
    std::shared_ptr<QNetworkAccessManager> m_network;
};

} // namespace kelvra
