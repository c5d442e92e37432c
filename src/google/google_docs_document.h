#pragma once

#include "base/result.h"
#include "notes/live_note_state.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Reading a Docs API document resource, and the one batch update that rewrites a body.
namespace kelvra::GoogleDocsDocument {

// The text of the body's paragraphs, in order: each paragraph's text runs joined, line breaks
// trimmed from both ends, empty paragraphs left out, paragraphs joined with "\n". Tables, section
// breaks and anything malformed add nothing; a document without body or content reads as "".
QString extractText(const QJsonObject& document);

// The largest "endIndex" among the body's content elements, 2 (an empty document: a section
// break and one empty paragraph) when none has one. readFailed when the answer is not an object,
// has no "body" object or the body no "content" array of objects.
Result<int> bodyEndIndex(const QJsonValue& document);

// The requests of the full rewrite of a body that ends at `bodyEnd`: the deletion of [1, bodyEnd - 1)
// when the body has content (its last line break cannot go), then the edits that write `state`.
// Absent when the state writes nothing, so an empty state never clears a document.
std::optional<QJsonArray> rewriteRequests(const LiveNoteState& state, int bodyEnd);

} // namespace kelvra::GoogleDocsDocument
