/*
 * Converts patch operations to and from JSON. One table pairs the kinds with their names and one
 * helper lists the optional string fields; both directions run over these, so reading and writing
 * use the same keys.
 */
#include "notes/note_patch_op.h"

#include "notes/json_fields.h"

#include <array>
#include <utility>

namespace kelvra {
namespace {

// A new kind needs an entry here and a larger array size; without the entry it would not decode
// and would encode as an empty name.
constexpr std::array<std::pair<NotePatchOp::Kind, const char*>, 6> kKindNames{{
    {NotePatchOp::Kind::section, "section"},
    {NotePatchOp::Kind::addParagraph, "addParagraph"},
    {NotePatchOp::Kind::add, "add"},
    {NotePatchOp::Kind::edit, "edit"},
    {NotePatchOp::Kind::addRef, "addRef"},
    {NotePatchOp::Kind::remove, "remove"},
}};

// The optional string fields with their keys, in declaration order.
template <typename Op>
auto optionalFields(Op& op)
{
    // Being a template, this yields pointers to const fields for toJson and writable ones for
    // fromJson. The fields must all share the type of `section`.
    return std::array<std::pair<const char*, decltype(&op.section)>, 6>{{
        {"section", &op.section},
        {"id", &op.id},
        {"parentId", &op.parentId},
        {"text", &op.text},
        {"label", &op.label},
        {"url", &op.url},
    }};
}

} // namespace

QString NotePatchOp::kindRawValue(Kind kind)
{
    for (const auto& [candidate, name] : kKindNames) {
        if (candidate == kind) {
            return QString::fromLatin1(name);
        }
    }
    return {};
}

std::optional<NotePatchOp::Kind> NotePatchOp::kindFromRawValue(const QString& raw)
{
    for (const auto& [kind, name] : kKindNames) {
        // Exact comparison, letter case included: "addref" is not a kind.
        if (raw == QLatin1String(name)) {
            return kind;
        }
    }
    return std::nullopt;
}

std::optional<NotePatchOp> NotePatchOp::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    const std::optional<QString> rawKind = json::requiredString(object, QLatin1String("op"));
    if (!rawKind) {
        return std::nullopt;
    }
    const std::optional<Kind> kind = kindFromRawValue(*rawKind);
    if (!kind) {
        return std::nullopt;
    }
    NotePatchOp op;
    op.op = *kind;
    for (const auto& [key, field] : optionalFields(op)) {
        // Writes straight into `op` through the pointer; one failing field rejects the whole
        // operation. Whether the kind has the fields it needs is checked later, in
        // LiveNoteState::apply.
        if (!json::optionalString(object, QLatin1String(key), *field)) {
            return std::nullopt;
        }
    }
    return op;
}

QJsonObject NotePatchOp::toJson() const
{
    QJsonObject object{{QStringLiteral("op"), kindRawValue(op)}};
    for (const auto& [key, field] : optionalFields(*this)) {
        // An unset field gets no key, while a field set to an empty string is written.
        if (*field) {
            object.insert(QLatin1String(key), **field);
        }
    }
    return object;
}

} // namespace kelvra
