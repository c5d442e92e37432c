/*
 * Converts a resolved link to a JSON object and back, giving no link when a required field cannot
 * be read.
 */
#include "notes/live/resolved_link.h"

#include "notes/json_fields.h"

namespace kelvra {

QJsonObject ResolvedLink::toJson() const
{
    return {{QStringLiteral("entity"), entity}, {QStringLiteral("label"), label}, {QStringLiteral("url"), url}};
}

std::optional<ResolvedLink> ResolvedLink::fromJson(const QJsonValue& value)
{
    // toObject() gives an empty object for a value of another type, so the reads below still work
    // and the isObject() test rejects it.
    const QJsonObject object = value.toObject();
    std::optional<QString> entity = json::requiredString(object, QLatin1String("entity"));
    std::optional<QString> label = json::requiredString(object, QLatin1String("label"));
    std::optional<QString> url = json::requiredString(object, QLatin1String("url"));
    if (!value.isObject() || !entity || !label || !url) {
        return std::nullopt;
    }
    return ResolvedLink{std::move(*entity), std::move(*label), std::move(*url)};
}

} // namespace kelvra
