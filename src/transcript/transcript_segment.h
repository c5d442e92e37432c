#pragma once

#include "base/result.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

#include <optional>

namespace kelvra {

// The channel a segment was heard on: the microphone is "You", the system audio "Other".
enum class Speaker { you, other };

QString speakerRawValue(Speaker speaker);
std::optional<Speaker> speakerFromRawValue(const QString& raw);

struct TranscriptWord {
    QString text;
    double startTime = 0;
    double endTime = 0;

    friend bool operator==(const TranscriptWord&, const TranscriptWord&) = default;
};

// One recognised span of speech on one channel. Times are seconds from the session start.
struct TranscriptSegment {
    Speaker speaker = Speaker::you;
    QString text;
    double startTime = 0;
    double endTime = 0;
    std::optional<QString> speakerLabel;
    std::optional<QVector<TranscriptWord>> words;
    bool isProvisional = false;

    friend bool operator==(const TranscriptSegment&, const TranscriptSegment&) = default;

    // The same segment `seconds` later: its times and its words' times moved.
    TranscriptSegment shiftedBy(double seconds) const;

    // Segments order by start time only; sorts use std::stable_sort with this comparison.
    static bool startsBefore(const TranscriptSegment& a, const TranscriptSegment& b) { return a.startTime < b.startTime; }

    // {"speaker", "text", "startTime", "endTime", "speakerLabel" when present}; words and the
    // provisional flag are never written.
    QJsonObject toJson() const;
    static Result<TranscriptSegment> fromJson(const QJsonObject& object);
};

// A stretch of one remote speaker found by the diarizer.
struct DiarizedSpeakerInterval {
    QString speakerID;
    double startTime = 0;
    double endTime = 0;

    friend bool operator==(const DiarizedSpeakerInterval&, const DiarizedSpeakerInterval&) = default;
};

// Why a segment's JSON form could not be read.
class TranscriptDecodingError {
public:
    static constexpr const char* domain = "TranscriptDecodingError";
    enum class Kind { missingKey, wrongType, unknownSpeaker };

    TranscriptDecodingError(Kind kind, QString key) : m_kind(kind), m_key(std::move(key)) {}
    Kind kind() const { return m_kind; }
    QString description() const;

private:
    Kind m_kind;
    QString m_key;
};

} // namespace kelvra
