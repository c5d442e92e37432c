#pragma once

#include "google/docs_request.h"
#include "notes/live_note_state.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVector>

namespace kelvra::GoogleDocsRequestBuilder {

// The edits that write `state` into an empty document body: one insertion of the whole text, then
// bullets, paragraph styles and links at positions computed up front (no index is read back).
// Lines: the title ("TITLE", when not empty); for each section with content its heading
// ("HEADING_1"), its paragraphs and its bullets depth first ("NORMAL_TEXT", bullets indented
// 36 pt per level). A ref with a label and a url appends " [label]" with only the label linked.
// No lines, no edits.
QVector<DocsRequest> build(const LiveNoteState& state);

// The request objects of a Docs batch update, one per edit, in the same order.
QJsonArray json(const QVector<DocsRequest>& requests);

// The request that removes [start, end) from the body.
QJsonObject deleteContentRange(int start, int end);

inline constexpr auto bulletPreset = "BULLET_DISC_CIRCLE_SQUARE";
inline constexpr double indentPerLevelPT = 36;

} // namespace kelvra::GoogleDocsRequestBuilder
