#pragma once

#include <QString>

namespace kelvra {

// A request that got no usable HTTP answer: the connection failed or broke (`transport`, with the
// network layer's own reason), no complete answer came within the request's time-out (`timedOut`),
// the answer's body was not what the protocol promises (`malformedAnswer`), or the answer, or one
// line of a streamed answer, was larger than the request reads (`answerTooLarge`, `lineTooLong`,
// with the limit as the detail, e.g. "8 MB"). `url` is shown to users and logged: callers pass it
// without user information or query.
class NetworkError {
public:
    static constexpr const char* domain = "NetworkError";
    enum class Kind { transport, timedOut, malformedAnswer, answerTooLarge, lineTooLong };

    NetworkError(Kind kind, QString url, QString detail) : m_kind(kind), m_url(std::move(url)), m_detail(std::move(detail)) {}

    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
    QString m_url;
    QString m_detail;
};

} // namespace kelvra
