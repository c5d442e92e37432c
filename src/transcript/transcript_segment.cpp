/*
 * Converts segments to and from JSON, shifts them in time and words the decoding errors. fromJson
 * checks one key after another and returns at the first problem, so the caller gets either a
 * filled segment or a single error. Speaker names pass through one pair of functions, so what
 * toJson writes, fromJson accepts.
 */
#include "transcript/transcript_segment.h"

#include <QJsonValue>

namespace kelvra {

QString speakerRawValue(Speaker speaker)
{
    return speaker == Speaker::you ? QStringLiteral("You") : QStringLiteral("Other");
}

// The match is exact, including case: "you" gives no speaker.
std::optional<Speaker> speakerFromRawValue(const QString& raw)
{
    if (raw == QLatin1String("You")) {
        return Speaker::you;
    }
    if (raw == QLatin1String("Other")) {
        return Speaker::other;
    }
    return std::nullopt;
}

QString TranscriptDecodingError::description() const
{
    switch (m_kind) {
    case Kind::missingKey: return QStringLiteral("The transcript segment has no \"%1\".").arg(m_key);
    case Kind::wrongType: return QStringLiteral("The transcript segment's \"%1\" has the wrong type.").arg(m_key);
    // Here m_key holds the rejected speaker text, not the name of a key.
    case Kind::unknownSpeaker: return QStringLiteral("The transcript segment names an unknown speaker \"%1\".").arg(m_key);
    }
    return {};
}

TranscriptSegment TranscriptSegment::shiftedBy(double seconds) const
{
    TranscriptSegment shifted = *this;
    shifted.startTime += seconds;
    shifted.endTime += seconds;
    // Word times are on the same clock as the segment, so they must move with it.
    if (shifted.words) {
        for (TranscriptWord& word : *shifted.words) {
            word.startTime += seconds;
            word.endTime += seconds;
        }
    }
    return shifted;
}

QJsonObject TranscriptSegment::toJson() const
{
    // Word times are not written, and fromJson does not read them.
    QJsonObject object{
        {QStringLiteral("speaker"), speakerRawValue(speaker)},
        {QStringLiteral("text"), text},
        {QStringLiteral("startTime"), startTime},
        {QStringLiteral("endTime"), endTime},
    };
    if (speakerLabel) {
        object.insert(QStringLiteral("speakerLabel"), *speakerLabel);
    }
    return object;
}

Result<TranscriptSegment> TranscriptSegment::fromJson(const QJsonObject& object)
{
    using Kind = TranscriptDecodingError::Kind;
    // Only an absent key counts as missing. An explicit null is present and fails the type check
    // that follows, giving wrongType.
    auto required = [&](const char* key) -> std::optional<QJsonValue> {
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isUndefined() ? std::nullopt : std::optional<QJsonValue>(value);
    };

    TranscriptSegment segment;
    const auto speaker = required("speaker");
    if (!speaker) return TranscriptDecodingError(Kind::missingKey, QStringLiteral("speaker"));
    if (!speaker->isString()) return TranscriptDecodingError(Kind::wrongType, QStringLiteral("speaker"));
    const auto parsedSpeaker = speakerFromRawValue(speaker->toString());
    if (!parsedSpeaker) return TranscriptDecodingError(Kind::unknownSpeaker, speaker->toString());
    segment.speaker = *parsedSpeaker;

    const auto text = required("text");
    if (!text) return TranscriptDecodingError(Kind::missingKey, QStringLiteral("text"));
    if (!text->isString()) return TranscriptDecodingError(Kind::wrongType, QStringLiteral("text"));
    segment.text = text->toString();

    // Each key is paired with a pointer to its field, so both times go through the same checks,
    // startTime first.
    for (auto [key, field] : {std::pair{"startTime", &segment.startTime}, std::pair{"endTime", &segment.endTime}}) {
        const auto value = required(key);
        if (!value) return TranscriptDecodingError(Kind::missingKey, QLatin1String(key));
        if (!value->isDouble()) return TranscriptDecodingError(Kind::wrongType, QLatin1String(key));
        *field = value->toDouble();
    }

    const QJsonValue label = object.value(QStringLiteral("speakerLabel"));
    // The label is optional: absent and null both leave it unset, while any other non-string is an
    // error.
    if (!label.isUndefined() && !label.isNull()) {
        if (!label.isString()) return TranscriptDecodingError(Kind::wrongType, QStringLiteral("speakerLabel"));
        segment.speakerLabel = label.toString();
    }
    return segment;
}

} // namespace kelvra
