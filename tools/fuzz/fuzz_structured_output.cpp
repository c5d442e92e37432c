// libFuzzer harness: a model's or tool's raw output through extraction and recap decoding.

#include "fuzz_invariants.h"
#include "notes/agent_structured_output.h"
#include "notes/live_note_markdown_renderer.h"
#include "notes/one_shot_note.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

using namespace kelvra;
using kelvra::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString output = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const std::optional<QString> object = AgentStructuredOutput::firstJSONObject(output)) {
        require(object->startsWith(QLatin1Char('{')) && object->endsWith(QLatin1Char('}')));
        require(output.contains(*object));
    }
    if (const std::optional<QString> extracted = AgentStructuredOutput::extract(output)) {
        require(!extracted->isEmpty());
    }

    const std::optional<OneShotNote> note = OneShotNote::decode(output);
    if (!note) {
        return 0;
    }
    fuzz::checkSections(note->sections);

    // What we encode must decode to the same value, in memory and through text.
    require(OneShotNote::fromJson(note->toJson()) == note);
    const std::optional<OneShotNote> again = OneShotNote::decode(QString::fromUtf8(QJsonDocument(note->toJson()).toJson()));
    require(again && again->sections.size() == note->sections.size() && again->reconRequests.size() == note->reconRequests.size());

    // The adaptive note renders the recap's sections.
    const LiveNoteState state{note->title.value_or(QStringLiteral("Recap")), note->sections};
    require(LiveNoteMarkdownRenderer::render(state).endsWith(QLatin1Char('\n')));
    require(!state.outline().isEmpty());
    return 0;
}
