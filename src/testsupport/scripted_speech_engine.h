#pragma once

#include "transcription/whisper_transcribing.h"

#include <QString>

#include <algorithm>
#include <coroutine>
#include <functional>
#include <vector>

namespace kelvra::testing {

// A speech engine whose answers the test decides. Each call asks `respond` for its answer at the
// moment it is made; with `holdCalls` set, the call then waits until the test releases it, so a
// test can let audio arrive while a pass is in flight. Calls never run on another thread.
class ScriptedSpeechEngine : public WhisperTranscribing {
public:
    using Responder = std::function<Result<QVector<TranscriptSegment>>(const std::vector<float>& samples, int callIndex)>;

    explicit ScriptedSpeechEngine(Responder respond = {}) : m_respond(std::move(respond)) {}

    QCoro::Task<Result<QVector<TranscriptSegment>>> transcribe(std::vector<float> audioSamples) override
    {
        const int index = m_callCount++;
        m_sampleCounts.push_back(audioSamples.size());
        ++m_inFlight;
        m_mostInFlight = std::max(m_mostInFlight, m_inFlight);
        Result<QVector<TranscriptSegment>> answer = m_respond ? m_respond(audioSamples, index) : QVector<TranscriptSegment>{};
        if (m_holdCalls) {
            co_await Hold{this};
        }
        --m_inFlight;
        co_return answer;
    }

    void setResponder(Responder respond) { m_respond = std::move(respond); }
    void setHoldCalls(bool hold) { m_holdCalls = hold; }

    // Lets every held call return (in the order they were made); they resume right here.
    void releaseAll()
    {
        std::vector<std::coroutine_handle<>> held;
        held.swap(m_held);
        for (const auto handle : held) {
            handle.resume();
        }
    }

    int callCount() const { return m_callCount; }
    int heldCount() const { return static_cast<int>(m_held.size()); }
    int mostInFlight() const { return m_mostInFlight; }
    const std::vector<std::size_t>& sampleCounts() const { return m_sampleCounts; }

private:
    struct Hold {
        ScriptedSpeechEngine* engine;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) { engine->m_held.push_back(handle); }
        void await_resume() const noexcept {}
    };

    Responder m_respond;
    bool m_holdCalls = false;
    std::vector<std::coroutine_handle<>> m_held;
    int m_callCount = 0;
    int m_inFlight = 0;
    int m_mostInFlight = 0;
    std::vector<std::size_t> m_sampleCounts;
};

// An engine failure as the services report one.
class FakeEngineError {
public:
    static constexpr const char* domain = "FakeEngineError";
    enum class Kind { failed };
    explicit FakeEngineError(QString text = QStringLiteral("The recognizer stopped.")) : m_text(std::move(text)) {}
    Kind kind() const { return Kind::failed; }
    QString description() const { return m_text; }

private:
    QString m_text;
};

inline TranscriptSegment engineSegment(const QString& text, double start, double end,
                                       std::optional<QVector<TranscriptWord>> words = std::nullopt)
{
    TranscriptSegment segment;
    segment.text = text;
    segment.startTime = start;
    segment.endTime = end;
    segment.words = std::move(words);
    return segment;
}

} // namespace kelvra::testing
