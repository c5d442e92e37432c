#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace kelvra {

// One edit an agent asks for on the live note. Which fields an operation needs depends on its
// kind; LiveNoteState::apply skips an operation that lacks them.
struct NotePatchOp {
    // Raw values are the case names.
    enum class Kind { section, addParagraph, add, edit, addRef, remove };

    Kind op = Kind::section;
    std::optional<QString> section;
    std::optional<QString> id;
    std::optional<QString> parentId;
    std::optional<QString> text;
    std::optional<QString> label;
    std::optional<QString> url;

    friend bool operator==(const NotePatchOp&, const NotePatchOp&) = default;

    static QString kindRawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString& raw);

    // Decodes {"op": kind, "section", "id", "parentId", "text", "label", "url"}. A missing or
    // unknown "op", or an optional key holding something other than a string or null, makes the
    // operation undecodable (nullopt). Unknown keys are ignored.
    static std::optional<NotePatchOp> fromJson(const QJsonValue& value);
    // "op" and every present optional key.
    QJsonObject toJson() const;
};

} // namespace kelvra
