#pragma once

#include <QString>

namespace kelvra {

// Why a capture source has nothing to record.
class CaptureError {
public:
    static constexpr const char* domain = "CaptureError";
    enum class Kind {
        noMicrophone, // neither the chosen input nor a default input exists
        noOutput,     // there is no output whose audio could be recorded
        zoomNotFound, // the meeting application to record is not running
    };

    explicit CaptureError(Kind kind) : m_kind(kind) {}
    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
};

} // namespace kelvra
