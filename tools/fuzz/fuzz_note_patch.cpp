// libFuzzer harness: patch operations from agent output applied to a live note.
// Input: anything; when it holds a JSON object, its "state" (a LiveNoteState) is the starting
// document and its "ops" are decoded one by one and applied.

#include "fuzz_invariants.h"
#include "notes/agent_structured_output.h"
#include "notes/live_note_markdown_renderer.h"
#include "notes/live_note_state.h"
#include "notes/note_patch_op.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

using namespace kelvra;
using kelvra::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Bytes that are not valid UTF-8 become replacement characters, so any input yields a usable
    // string.
    const QString output = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QString> json = AgentStructuredOutput::extract(output);
    if (!json) {
        return 0;
    }
    const QJsonDocument document = QJsonDocument::fromJson(json->toUtf8());
    if (!document.isObject()) {
        return 0;
    }
    const QJsonObject patch = document.object();

    // Without a decodable state the operations still run, on an empty note titled "Live".
    LiveNoteState state = LiveNoteState::fromJson(patch.value(QLatin1String("state"))).value_or(LiveNoteState{QStringLiteral("Live"), {}});
    fuzz::checkSections(state.sections);
    // Compares the decoded state with its own round trip and not with the input, which may hold
    // fields that decoding drops.
    require(LiveNoteState::fromJson(state.toJson()) == state);

    for (const QJsonValue& value : patch.value(QLatin1String("ops")).toArray()) {
        const std::optional<NotePatchOp> op = NotePatchOp::fromJson(value);
        if (!op) {
            continue;
        }
        require(NotePatchOp::fromJson(op->toJson()) == op);

        // The input may start with duplicate ids, so an operation is only required not to
        // introduce them into a note that had none.
        const bool wasUnique = fuzz::idsAreUnique(state);
        const qsizetype itemsBefore = fuzz::allIDs(state).size();
        state.apply(*op);
        const qsizetype itemsAfter = fuzz::allIDs(state).size();

        fuzz::checkSections(state.sections);
        require(!wasUnique || fuzz::idsAreUnique(state));
        switch (op->op) {
        case NotePatchOp::Kind::add:
        case NotePatchOp::Kind::addParagraph:
            // An addition may have no effect, but adds at most one id: 5 becomes 5 or 6.
            require(itemsAfter == itemsBefore || itemsAfter == itemsBefore + 1);
            break;
        case NotePatchOp::Kind::remove:
            // Nested bullets count too, so removing a parent with two children may take 5 ids down
            // to 2.
            require(itemsAfter <= itemsBefore);
            break;
        default:
            // The remaining kinds may change content but not the number of ids.
            require(itemsAfter == itemsBefore);
            break;
        }
    }

    require(LiveNoteState::fromJson(state.toJson()) == state);
    require(LiveNoteMarkdownRenderer::render(state).endsWith(QLatin1Char('\n')));
    require(!state.outline().isEmpty());
    return 0;
}
