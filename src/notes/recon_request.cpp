/*
 * Turns a lookup request into a JSON object and back, with the same four keys in both directions.
 */
#include "notes/recon_request.h"

#include "notes/json_fields.h"

namespace kelvra {

QJsonObject ReconRequest::toJson() const
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("entity"), entity}, {QStringLiteral("kind"), kind}, {QStringLiteral("query"), query}};
}

std::optional<ReconRequest> ReconRequest::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    std::optional<QString> id = json::requiredString(object, QLatin1String("id"));
    std::optional<QString> entity = json::requiredString(object, QLatin1String("entity"));
    std::optional<QString> kind = json::requiredString(object, QLatin1String("kind"));
    std::optional<QString> query = json::requiredString(object, QLatin1String("query"));
    // toObject() gives an empty object for a value of another type, so the reads above need no
    // guard of their own. One missing field rejects the whole request.
    if (!value.isObject() || !id || !entity || !kind || !query) {
        return std::nullopt;
    }
    return ReconRequest{std::move(*id), std::move(*entity), std::move(*kind), std::move(*query)};
}

} // namespace kelvra
