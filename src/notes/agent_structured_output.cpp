/*
 * Reduces a tool's output to the JSON text of its answer. extract first parses the trimmed output
 * as one document and chooses by the keys of the top-level object; when that settles nothing, it
 * hands the text to firstJSONObject, which counts braces and does not parse. Text found by the
 * scan can therefore be balanced yet invalid JSON, so a caller still has to parse it.
 */
#include "notes/agent_structured_output.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace kelvra::AgentStructuredOutput {

std::optional<QString> extract(const QString& output)
{
    const QString trimmed = output.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }

    // The parser refuses documents nested deeper than its own limit, so hostile input cannot
    // exhaust the stack here.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonObject envelope = document.object();
        if (envelope.contains(QLatin1String("structured_output"))) {
            const QJsonValue value = envelope.value(QLatin1String("structured_output"));
            if (value.isObject()) {
                return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
            }
            if (value.isArray()) {
                return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
            }
            // A null, string, number or boolean here ends the search: the scan below would return
            // the envelope itself as if it were the answer.
            return std::nullopt;
        }
        if (envelope.contains(QLatin1String("sections")) || envelope.contains(QLatin1String("state"))) {
            return trimmed;
        }
        const QJsonValue result = envelope.value(QLatin1String("result"));
        if (result.isString()) {
            // toString has already undone the envelope's escaping, so the scan sees plain quotes.
            return firstJSONObject(result.toString());
        }
    }
    return firstJSONObject(trimmed);
}

std::optional<QString> firstJSONObject(const QString& text)
{
    const qsizetype start = text.indexOf(QLatin1Char('{'));
    if (start < 0) {
        return std::nullopt;
    }
    bool escaped = false;
    bool inString = false;
    qsizetype depth = 0;
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (escaped) {
            escaped = false;
        } else if (c == QLatin1Char('\\')) {
            escaped = true;
        } else if (c == QLatin1Char('"')) {
            inString = !inString;
        } else if (inString) {
            continue;
        } else if (c == QLatin1Char('{')) {
            ++depth;
        } else if (c == QLatin1Char('}')) {
            // In x {"a":"}"} y the quoted brace is skipped and the nine characters from index 2
            // are returned.
            if (depth == 1) {
                return text.mid(start, i - start + 1);
            }
            --depth;
        }
    }
    return std::nullopt;
}

} // namespace kelvra::AgentStructuredOutput
