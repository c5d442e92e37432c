/*
 * Turns an agent's raw answer into a typed patch. The JSON text is pulled out of the answer first,
 * then parsed, then read field by field, and a failure at any step gives nullopt, so a caller
 * never sees half a patch.
 */
#include "notes/live/note_patch.h"

#include "notes/agent_structured_output.h"
#include "notes/json_fields.h"

#include <QJsonDocument>

namespace kelvra {

std::optional<NotePatch> NotePatch::decode(const QString& output)
{
    const std::optional<QString> extracted = AgentStructuredOutput::extract(output);
    if (!extracted) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(extracted->toUtf8());
    if (!document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();

    NotePatch patch;
    if (!json::optionalString(object, QLatin1String("title"), patch.title) ||
        !json::optionalString(object, QLatin1String("changeSummary"), patch.changeSummary)) {
        return std::nullopt;
    }
    std::optional<QVector<NotePatchOp>> ops = json::decodeArray<NotePatchOp>(object.value(QLatin1String("ops")), &NotePatchOp::fromJson);
    std::optional<QVector<ReconRequest>> requests =
        json::decodeArray<ReconRequest>(object.value(QLatin1String("reconRequests")), &ReconRequest::fromJson);
    // An empty array decodes to a set optional with no elements, so a patch with nothing to do
    // still passes here.
    if (!ops || !requests) return std::nullopt;
    patch.ops = std::move(*ops);
    patch.reconRequests = std::move(*requests);
    return patch;
}

} // namespace kelvra
