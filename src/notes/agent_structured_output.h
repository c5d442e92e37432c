#pragma once

#include <QString>

#include <optional>

// Takes the one JSON object out of whatever a model or an agent tool printed: prose around it,
// a tool's JSON envelope ("structured_output", "result"), or the object alone.
namespace kelvra::AgentStructuredOutput {

// The JSON text of the answer, or nullopt when the output holds none. Never throws.
//  - A whole output that is a JSON object with "structured_output": that value re-serialised
//    compactly when it is an object or array, else nothing.
//  - With "sections" or "state": the trimmed output itself.
//  - With a string "result": the first balanced object inside that string.
//  - Anything else: the first balanced object in the trimmed output.
std::optional<QString> extract(const QString& output);

// The text from the first "{" through the brace that closes it, skipping braces inside JSON
// strings (a backslash escapes the next character); nullopt when there is no "{" or it never
// closes.
std::optional<QString> firstJSONObject(const QString& text);

} // namespace kelvra::AgentStructuredOutput
