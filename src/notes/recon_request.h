#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kelvra {

// A note-writing agent's request to look up a reference link for something named in the meeting.
// JSON: {"id", "entity", "kind", "query"}, all required strings. `kind` is usually "ticket",
// "vantry" or "document" but any string is kept.
struct ReconRequest {
    QString id;
    QString entity;
    QString kind;
    QString query;

    friend bool operator==(const ReconRequest&, const ReconRequest&) = default;

    QJsonObject toJson() const;
    static std::optional<ReconRequest> fromJson(const QJsonValue& value);
};

} // namespace kelvra
