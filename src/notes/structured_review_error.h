#pragma once

#include <QString>

namespace kelvra {

// A recap model's answer that could not be used as structured notes.
class StructuredReviewError {
public:
    static constexpr const char* domain = "StructuredReviewError";
    enum class Kind { malformedResponse };

    explicit StructuredReviewError(Kind kind = Kind::malformedResponse) : m_kind(kind) {}

    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
};

} // namespace kelvra
