#pragma once

#include "transcript/transcript_segment.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace kelvra {

// The fixed-layout note: title line, duration, optional sections and the transcript. Used for
// transcript-only notes and for the raw notes kept during and after a recording.
struct MeetingNote {
    QString title;
    QDateTime date; // recording start
    int durationMinutes = 0;
    std::optional<QString> summary;
    std::optional<QStringList> contextLinks;
    std::optional<QStringList> actionItems;
    std::optional<QStringList> keyDecisions;
    std::optional<QStringList> openQuestions;
    std::optional<QStringList> parkingLot;
    QVector<TranscriptSegment> transcript;
    // Ready-made transcript Markdown; when present and non-empty it replaces rendering `transcript`.
    std::optional<QString> transcriptText;

    friend bool operator==(const MeetingNote&, const MeetingNote&) = default;
};

} // namespace kelvra
