#pragma once

#include "transcript/transcript_segment.h"

#include <QString>

#include <optional>

namespace kelvra {

// One display turn: consecutive segments of one speaker joined.
struct TranscriptTurn {
    QString id; // speaker raw value + "|" + start time in hundredths of a second
    Speaker speaker = Speaker::you;
    std::optional<QString> speakerLabel;
    double startTime = 0;
    double endTime = 0;
    QString text;
    qsizetype confirmedTextCharacterCount = 0; // leading characters (grapheme clusters) that are confirmed
    bool isProvisional = false;

    friend bool operator==(const TranscriptTurn&, const TranscriptTurn&) = default;

    static QString makeID(Speaker speaker, double startTime);

    // "[mm:ss]" of the start; minutes are not wrapped at 60.
    QString formattedTime() const;
};

} // namespace kelvra
