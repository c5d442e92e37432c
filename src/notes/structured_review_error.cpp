/*
 * Maps the error's kind to one fixed English sentence, with an empty string as the fallback after
 * the switch.
 */
#include "notes/structured_review_error.h"

namespace kelvra {

QString StructuredReviewError::description() const
{
    switch (m_kind) {
    case Kind::malformedResponse:
        return QStringLiteral("The post-processing model did not return valid structured notes.");
    }
    return {};
}

} // namespace kelvra
