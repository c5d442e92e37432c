/*
 * Turns the recognizer's JSON answer into a RecognitionResult. Missing fields become empty values,
 * while lists that must run in parallel are compared by length, so later code can index them
 * together.
 */
#include "speech_runtime/recognition_result.h"

#include "speech_runtime/speech_runtime_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace kelvra {
namespace {

// A missing value or one that is no array gives an empty list. An item that is no number becomes 0
// instead of being dropped, so positions still match the other lists.
std::vector<double> numbers(const QJsonValue& value)
{
    std::vector<double> out;
    const QJsonArray array = value.toArray();
    out.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& item : array) {
        out.push_back(item.toDouble());
    }
    return out;
}

QStringList strings(const QJsonValue& value)
{
    QStringList out;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& item : array) {
        out.append(item.toString());
    }
    return out;
}

} // namespace

Result<RecognitionResult> RecognitionResult::fromJson(const QByteArray& json)
{
    QJsonParseError error{};
    // The JSON parser rejects ill-formed UTF-8; the trip through QString repairs it first.
    const QJsonDocument document = QJsonDocument::fromJson(QString::fromUtf8(json).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return SpeechRuntimeError(SpeechRuntimeError::Kind::decodingFailed, error.errorString());
    }
    const QJsonObject object = document.object();
    RecognitionResult result;
    result.text = object.value(QLatin1String("text")).toString();
    result.tokens = strings(object.value(QLatin1String("tokens")));
    result.timestamps = numbers(object.value(QLatin1String("timestamps")));
    result.durations = numbers(object.value(QLatin1String("durations")));
    if (!result.timestamps.empty() && result.timestamps.size() != static_cast<std::size_t>(result.tokens.size())) {
        return SpeechRuntimeError(SpeechRuntimeError::Kind::decodingFailed, QStringLiteral("token times do not match the tokens"));
    }
    // Durations are optional extras: with 5 timestamps and 4 durations, the durations are dropped
    // and the result still stands.
    if (result.durations.size() != result.timestamps.size()) {
        result.durations.clear();
    }

    const std::vector<double> starts = numbers(object.value(QLatin1String("segment_timestamps")));
    const std::vector<double> lengths = numbers(object.value(QLatin1String("segment_durations")));
    const QStringList texts = strings(object.value(QLatin1String("segment_texts")));
    // Without segments all three lists are empty, which passes.
    if (starts.size() != lengths.size() || starts.size() != static_cast<std::size_t>(texts.size())) {
        return SpeechRuntimeError(SpeechRuntimeError::Kind::decodingFailed, QStringLiteral("segment lists of different lengths"));
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        result.segments.push_back({starts[i], lengths[i], texts[static_cast<qsizetype>(i)]});
    }
    return result;
}

} // namespace kelvra
