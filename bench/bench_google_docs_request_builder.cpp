// The cost of turning a structured note into the one batch update that rewrites a Google Doc:
// the edits with their UTF-16 positions, and their JSON as sent. A live note is rewritten whole at
// every update (at most every 90 s), so this runs once per update; the notes here range from a
// short meeting to a long workshop (sections x bullets, half of them nested, every third with a
// link, text with CJK and emoji so that positions count surrogate pairs).

#include "google/google_docs_document.h"
#include "google/google_docs_request_builder.h"

#include <benchmark/benchmark.h>

#include <QJsonDocument>

using namespace kelvra;

namespace {

LiveNoteState note(int sections, int bulletsPerSection)
{
    LiveNoteState state{QStringLiteral("Quarterly planning \U0001F4C5"), {}};
    for (int s = 0; s < sections; ++s) {
        NoteSection section{QStringLiteral("Topic %1 \u2014 \u8a08\u753b").arg(s), {}, {}};
        section.paragraphs.append(NoteParagraph{QStringLiteral("p%1").arg(s), QStringLiteral("Summary of topic %1 with a decision \u2705.").arg(s), {}});
        for (int b = 0; b < bulletsPerSection; ++b) {
            Bullet bullet{QStringLiteral("b%1-%2").arg(s).arg(b), QStringLiteral("Action item %1 for the team \U0001F680").arg(b), {}, {}};
            if (b % 3 == 0) bullet.refs.append(Ref{QStringLiteral("TICKET-%1").arg(b), QStringLiteral("https://tracker.example.com/TICKET-%1").arg(b)});
            if (b % 2 == 0) bullet.children.append(Bullet{bullet.id + QStringLiteral("c"), QStringLiteral("Detail \u00e9\u0301"), {}, {}});
            section.bullets.append(bullet);
        }
        state.sections.append(section);
    }
    return state;
}

void rewriteRequests(benchmark::State& run)
{
    const LiveNoteState state = note(static_cast<int>(run.range(0)), static_cast<int>(run.range(1)));
    qsizetype bytes = 0;
    for (auto _ : run) {
        const std::optional<QJsonArray> requests = GoogleDocsDocument::rewriteRequests(state, 4000);
        const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("requests"), *requests}}).toJson(QJsonDocument::Compact);
        bytes = body.size();
        benchmark::DoNotOptimize(body.data());
    }
    run.counters["request_bytes"] = static_cast<double>(bytes);
}

} // namespace

BENCHMARK(rewriteRequests)->Args({4, 5})->Args({12, 15})->Args({40, 40})->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
