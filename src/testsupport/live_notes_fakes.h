#pragma once

// In-process stand-ins for the live notes session's neighbours: a clock the test advances, an
// agent whose answers are scripted (and can be held back), and a collaborative document service.

#include "notes/live/agent_live_notes_runner.h"
#include "notes/live/live_note_documents.h"
#include "notes/live/update_timer.h"
#include "notes/live_note_markdown_renderer.h"

#include <QCoro/QCoroTimer>
#include <QStringList>

#include <deque>
#include <memory>

namespace kelvra::testing {

// Virtual time for the session's update timer: nothing fires until the test advances the clock.
struct VirtualClock {
    double now = 0;
    std::optional<double> due;
    std::function<void()> fire;

    // Moves time on by `seconds`, running the pending call when it falls due.
    void advance(double seconds)
    {
        now += seconds;
        if (due && *due <= now) {
            due.reset();
            std::exchange(fire, nullptr)();
        }
    }
};

class VirtualUpdateTimer final : public UpdateTimer {
public:
    explicit VirtualUpdateTimer(std::shared_ptr<VirtualClock> clock) : m_clock(std::move(clock)) {}
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_clock->due = m_clock->now + static_cast<double>(delay.count()) / 1000.0;
        m_clock->fire = std::move(fire);
    }
    void stop() override
    {
        m_clock->due.reset();
        m_clock->fire = nullptr;
    }

private:
    std::shared_ptr<VirtualClock> m_clock;
};

// Answers prompts from a script, in the order the prompts arrive; an empty script answers the
// no-change patch. While `hold` is set, answers wait until it is cleared.
class ScriptedAgent final : public AgentLiveNotesRunning {
public:
    std::deque<Result<QString>> answers;
    QStringList prompts;
    bool hold = false;
    int waiting = 0;

    QCoro::Task<Result<QString>> run(QString prompt, std::optional<QString>, bool) override
    {
        prompts.append(prompt);
        // The answer is chosen when the prompt arrives, so held calls keep the script's order.
        Result<QString> answer = QStringLiteral("{\"ops\":[],\"reconRequests\":[],\"changeSummary\":\"no change\"}");
        if (!answers.empty()) {
            answer = std::move(answers.front());
            answers.pop_front();
        }
        ++waiting;
        while (hold) co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        --waiting;
        co_return answer;
    }
};

// A document service that keeps its documents in memory; a document shows the Markdown of the
// last state rendered into it until the test puts a human edit there.
class FakeDocuments final : public LiveNoteDocuments {
public:
    std::optional<Error> createFailure;
    QStringList created;                  // titles
    QStringList renames;                  // titles
    QVector<LiveNoteState> renders;
    QString shown;                        // what the document shows now

    QCoro::Task<Result<Created>> createDocument(QString title) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (createFailure) co_return *createFailure;
        created.append(title);
        co_return Created{QStringLiteral("doc1"), QStringLiteral("https://docs.google.com/document/d/doc1/edit")};
    }
    QCoro::Task<Status<>> renameDocument(QString, QString title) override
    {
        renames.append(title);
        co_return Ok{};
    }
    QCoro::Task<Status<>> render(LiveNoteState state, QString) override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        renders.append(state);
        shown = LiveNoteMarkdownRenderer::render(state);
        co_return Ok{};
    }
    QCoro::Task<Result<QString>> readPlainText(QString) override { co_return shown; }
};

} // namespace kelvra::testing
