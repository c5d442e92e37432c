#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kelvra {

// A reference link found for something named in the meeting (a ticket, an experiment, a
// document). JSON: {"entity", "label", "url"}, all required strings.
struct ResolvedLink {
    QString entity; // copied from the request that found it
    QString label;  // a short chip label: a ticket key, a document title
    QString url;

    friend bool operator==(const ResolvedLink&, const ResolvedLink&) = default;

    // Every key; QJsonDocument writes them in sorted order ("entity", "label", "url").
    QJsonObject toJson() const;
    static std::optional<ResolvedLink> fromJson(const QJsonValue& value);
};

} // namespace kelvra
