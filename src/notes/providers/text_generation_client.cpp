/*
 * Answers each call at once with a fixed result, so no coroutine here ever suspends.
 */
#include "notes/providers/text_generation_client.h"

#include "notes/structured_review_error.h"

namespace kelvra {

QCoro::Task<bool> NoPolishClient::isAvailable() { co_return false; }
QCoro::Task<std::optional<QString>> NoPolishClient::availabilityIssue() { co_return std::nullopt; }
// The prompt is ignored; the caller gets an error, not empty text.
QCoro::Task<Result<QString>> NoPolishClient::generate(QString) { co_return Error(StructuredReviewError(StructuredReviewError::Kind::malformedResponse)); }
QCoro::Task<> NoPolishClient::shutdown() { co_return; }

} // namespace kelvra
