#pragma once

#include <QString>

namespace kelvra {

// A request that got no usable HTTP answer: the connection failed or broke (`transport`, with the
// network layer's own reason), no complete answer came within the request's time-out (`timedOut`),
// or the answer's body was not what the protocol promises (`malformedAnswer`). `url` is shown to
// users and logged: callers pass it without user information or query.
class NetworkError {
public:
    static constexpr const char* domain = "NetworkError";
    enum class Kind { transport, timedOut, malformedAnswer };

    NetworkError(Kind kind, QString url, QString detail) : m_kind(kind), m_url(std::move(url)), m_detail(std::move(detail)) {}

    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
    QString m_url;
    QString m_detail;
};

} // namespace kelvra
