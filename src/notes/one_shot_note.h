#pragma once

#include "notes/live_note_state.h"
#include "notes/recon_request.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVector>

#include <optional>

namespace kelvra {

// The recap document a model returns for a whole transcript.
// JSON: optional strings "title" and "topicLabel", required "sections" (NoteSection) and
// "reconRequests" (ReconRequest). A document without a usable "reconRequests" still decodes, with
// an empty list. Encoding writes "title" and "topicLabel" only when present.
struct OneShotNote {
    std::optional<QString> title;
    std::optional<QString> topicLabel;
    QVector<NoteSection> sections;
    QVector<ReconRequest> reconRequests;

    friend bool operator==(const OneShotNote&, const OneShotNote&) = default;

    QJsonObject toJson() const;
    // The full form only: "reconRequests" is required here.
    static std::optional<OneShotNote> fromJson(const QJsonValue& value);

    // A model's or tool's whole output to a recap; nullopt when it holds none. Never throws.
    static std::optional<OneShotNote> decode(const QString& output);

    // The prompt asking for a recap of `transcript` (Markdown) of the recording titled `title`.
    // The title and transcript are inserted as they are.
    static QString prompt(const QString& title, const QString& transcript);
};

} // namespace kelvra
