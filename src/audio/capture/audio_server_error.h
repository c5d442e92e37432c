#pragma once

#include <QString>

namespace kelvra {

// A failure talking to the audio server (PulseAudio or PipeWire's pulse server), with its reason.
class AudioServerError {
public:
    static constexpr const char* domain = "AudioServerError";
    enum class Kind {
        unavailable,   // no server answers at the configured address
        timedOut,      // the server did not answer in time
        requestFailed, // the server refused a query
        streamFailed,  // a capture stream could not be opened
    };

    AudioServerError(Kind kind, QString reason) : m_kind(kind), m_reason(std::move(reason)) {}

    Kind kind() const { return m_kind; }
    const QString& reason() const { return m_reason; }
    QString description() const;

private:
    Kind m_kind;
    QString m_reason;
};

} // namespace kelvra
