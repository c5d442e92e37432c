#pragma once

#include "notes/note_patch_op.h"
#include "notes/recon_request.h"

#include <QString>
#include <QVector>

#include <optional>

namespace kelvra {

// What a note-writing agent answers: a few operations on the live note, an optional title, and
// optional link lookups. JSON: "ops" and "reconRequests" required arrays, "title" and
// "changeSummary" optional strings; unknown keys ignored. One undecodable operation (an unknown
// "op" among them) or request makes the whole patch undecodable.
struct NotePatch {
    std::optional<QString> title;
    QVector<NotePatchOp> ops;
    QVector<ReconRequest> reconRequests;
    std::optional<QString> changeSummary;

    friend bool operator==(const NotePatch&, const NotePatch&) = default;

    // The one JSON object in whatever the agent printed, decoded; nullopt when there is none or it
    // does not decode. Never throws.
    static std::optional<NotePatch> decode(const QString& output);
};

} // namespace kelvra
