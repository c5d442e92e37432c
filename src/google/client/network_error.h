#pragma once

#include <QString>

#include <chrono>

namespace kelvra {

// A request that got no usable HTTP answer: no answer in time, no connection, or an answer that
// cannot be read as what was asked for.
class NetworkError {
public:
    static constexpr const char* domain = "NetworkError";
    enum class Kind { timedOut, transportFailed, unreadableAnswer };

    static NetworkError timedOut(QString host, std::chrono::milliseconds timeout);
    static NetworkError transportFailed(QString host, QString reason);
    static NetworkError unreadableAnswer(QString host, QString reason);

    Kind kind() const { return m_kind; }
    QString description() const;

private:
    NetworkError(Kind kind, QString host, QString detail) : m_kind(kind), m_host(std::move(host)), m_detail(std::move(detail)) {}

    Kind m_kind;
    QString m_host;
    QString m_detail;
};

} // namespace kelvra
