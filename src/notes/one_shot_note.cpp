/*
 * Turns a recap into JSON and back, and finds one in the whole text a model gave back. decode
 * takes the JSON text out of that output, parses it and tries the strict fromJson first; when that
 * fails it falls back to decodeBare, so faulty reconRequests cost only those requests and not the
 * recap. fromJson itself starts from decodeBare, so both routes hold title, topicLabel and
 * sections to the same rules.
 */
#include "notes/one_shot_note.h"

#include "notes/agent_structured_output.h"
#include "notes/json_fields.h"

#include <QJsonDocument>

namespace kelvra {
namespace {

// Everything but "reconRequests", which the full form adds.
std::optional<OneShotNote> decodeBare(const QJsonValue& value)
{
    if (!value.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = value.toObject();
    OneShotNote note;
    if (!json::optionalString(object, QLatin1String("title"), note.title)
        || !json::optionalString(object, QLatin1String("topicLabel"), note.topicLabel)) {
        return std::nullopt;
    }
    // An absent key gives an undefined value here, so a missing "sections" reaches decodeArray as
    // something that is not an array.
    std::optional<QVector<NoteSection>> sections =
        json::decodeArray<NoteSection>(object.value(QLatin1String("sections")), &NoteSection::fromJson);
    if (!sections) {
        return std::nullopt;
    }
    note.sections = std::move(*sections);
    return note;
}

} // namespace

QJsonObject OneShotNote::toJson() const
{
    QJsonObject object;
    if (title) {
        object.insert(QStringLiteral("title"), *title);
    }
    if (topicLabel) {
        object.insert(QStringLiteral("topicLabel"), *topicLabel);
    }
    object.insert(QStringLiteral("sections"), json::encodeArray(sections, [](const NoteSection& s) { return s.toJson(); }));
    // Written even when the list is empty, since fromJson requires the key.
    object.insert(QStringLiteral("reconRequests"), json::encodeArray(reconRequests, [](const ReconRequest& r) { return r.toJson(); }));
    return object;
}

std::optional<OneShotNote> OneShotNote::fromJson(const QJsonValue& value)
{
    std::optional<OneShotNote> note = decodeBare(value);
    if (!note) {
        return std::nullopt;
    }
    std::optional<QVector<ReconRequest>> requests =
        json::decodeArray<ReconRequest>(value.toObject().value(QLatin1String("reconRequests")), &ReconRequest::fromJson);
    if (!requests) {
        return std::nullopt;
    }
    note->reconRequests = std::move(*requests);
    return note;
}

std::optional<OneShotNote> OneShotNote::decode(const QString& output)
{
    const std::optional<QString> json = AgentStructuredOutput::extract(output);
    if (!json) {
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonValue object(document.object());
    if (std::optional<OneShotNote> full = fromJson(object)) {
        return full;
    }
    // Also reached when the sections were at fault; decodeBare then fails a second time and the
    // result is nullopt.
    return decodeBare(object);
}

} // namespace kelvra
