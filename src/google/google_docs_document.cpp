/*
 * Reads a Google Doc's JSON as plain text and prepares the edits that replace its whole body with
 * a note. A rewrite needs the body's current end index, which is read from the document first and
 * decides how much old text is deleted. Text extraction answers unexpected JSON with less or no
 * text, while the index lookup reports a read failure, so a bad reply is not mistaken for an empty
 * document.
 */
#include "google/google_docs_document.h"

#include "google/google_docs_error.h"
#include "google/google_docs_request_builder.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace kelvra::GoogleDocsDocument {
namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

QString trimmedOfLineBreaks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isLineBreak(text.at(begin))) ++begin;
    while (end > begin && isLineBreak(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

// An empty array passes, while a single element that is not an object rejects the whole array.
bool isArrayOfObjects(const QJsonValue& value)
{
    if (!value.isArray()) return false;
    const QJsonArray array = value.toArray();
    return std::all_of(array.begin(), array.end(), [](const QJsonValue& element) { return element.isObject(); });
}

} // namespace

QString extractText(const QJsonObject& document)
{
    const QJsonValue content = document.value(QStringLiteral("body")).toObject().value(QStringLiteral("content"));
    if (!isArrayOfObjects(content)) {
        return {};
    }
    QStringList paragraphs;
    for (const QJsonValue& element : content.toArray()) {
        const QJsonValue paragraph = element.toObject().value(QStringLiteral("paragraph"));
        const QJsonValue elements = paragraph.toObject().value(QStringLiteral("elements"));
        if (!paragraph.isObject() || !isArrayOfObjects(elements)) {
            continue;
        }
        QString text;
        for (const QJsonValue& part : elements.toArray()) {
            const QJsonValue run = part.toObject().value(QStringLiteral("textRun")).toObject().value(QStringLiteral("content"));
            if (run.isString()) {
                text += run.toString();
            }
        }
        // Trimmed after the runs are joined, so "Keep " and "it\n" give "Keep it", and line breaks
        // inside the paragraph stay.
        text = trimmedOfLineBreaks(text);
        if (!text.isEmpty()) {
            paragraphs.append(text);
        }
    }
    return paragraphs.join(QLatin1Char('\n'));
}

Result<int> bodyEndIndex(const QJsonValue& document)
{
    const QJsonValue body = document.toObject().value(QStringLiteral("body"));
    const QJsonValue content = body.toObject().value(QStringLiteral("content"));
    if (!document.isObject() || !body.isObject() || !isArrayOfObjects(content)) {
        return GoogleDocsError(GoogleDocsError::Kind::readFailed);
    }
    std::optional<int> largest;
    for (const QJsonValue& element : content.toArray()) {
        const QJsonValue end = element.toObject().value(QStringLiteral("endIndex"));
        // Indices are integers; a fraction or a number beyond int is not an index.
        if (end.isDouble() && end.toDouble() == std::floor(end.toDouble()) && std::abs(end.toDouble()) < 1e9) {
            largest = std::max(largest.value_or(end.toInt()), end.toInt());
        }
    }
    // With no usable index the body counts as holding just its final newline, [1, 2), for which
    // rewriteRequests deletes nothing.
    return largest.value_or(2);
}

std::optional<QJsonArray> rewriteRequests(const LiveNoteState& state, int bodyEnd)
{
    const QVector<DocsRequest> edits = GoogleDocsRequestBuilder::build(state);
    // Without edits there is no deletion either, so a state that yields nothing leaves the
    // existing body alone.
    if (edits.isEmpty()) {
        return std::nullopt;
    }
    QJsonArray requests;
    // Google Docs does not allow the body's final newline to be deleted, so an end of 30 deletes
    // [1, 29); an end of 2 would give the empty range [1, 1). The deletion goes first because the
    // edits are built from the state alone and take no account of old text.
    if (bodyEnd > 2) {
        requests.append(GoogleDocsRequestBuilder::deleteContentRange(1, bodyEnd - 1));
    }
    for (const QJsonValue& edit : GoogleDocsRequestBuilder::json(edits)) {
        requests.append(edit);
    }
    return requests;
}

} // namespace kelvra::GoogleDocsDocument
