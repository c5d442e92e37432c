#pragma once

// Strict field readers shared by the note documents' decoders. Model output is untrusted: a field
// of the wrong type is an error, never coerced.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kelvra::json {

// A required string: absent, null or any other type is an error (nullopt).
inline std::optional<QString> requiredString(const QJsonObject& object, QLatin1String key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString()) {
        return std::nullopt;
    }
    return value.toString();
}

// An optional string: absent or null leave `out` empty and succeed; a string fills it; any other
// type fails.
inline bool optionalString(const QJsonObject& object, QLatin1String key, std::optional<QString>& out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) {
        out.reset();
        return true;
    }
    if (!value.isString()) {
        return false;
    }
    out = value.toString();
    return true;
}

// An array whose elements all decode with `decodeElement` (QJsonValue -> std::optional<T>);
// nullopt when the value is not an array or any element fails.
template <typename T, typename Decode>
std::optional<QVector<T>> decodeArray(const QJsonValue& value, Decode&& decodeElement)
{
    if (!value.isArray()) {
        return std::nullopt;
    }
    const QJsonArray array = value.toArray();
    QVector<T> result;
    result.reserve(array.size());
    for (const QJsonValue& element : array) {
        std::optional<T> decoded = decodeElement(element);
        if (!decoded) {
            return std::nullopt;
        }
        result.append(std::move(*decoded));
    }
    return result;
}

template <typename T, typename Encode>
QJsonArray encodeArray(const QVector<T>& values, Encode&& encodeElement)
{
    QJsonArray array;
    for (const T& value : values) {
        array.append(encodeElement(value));
    }
    return array;
}

} // namespace kelvra::json
