/*
 * Answers which applications play and record by asking the audio server two questions over a kept
 * connection. ask() serialises callers, starts the loop if needed, connects when the connection is
 * not ready, sends both requests and waits for their handlers to signal. The handlers and the
 * waiting thread share their results under the loop's lock. streamOwners() runs the same path on a
 * worker thread.
 */
#include "audio/capture/pulse/pulse_stream_owners.h"

#include "audio/capture/pulse/pulse_connection.h"
#include "audio/capture/pulse/pulse_loop.h"
#include "audio/capture/pulse/pulse_requests.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

namespace kelvra {

struct PulseStreamOwners::State {
    State() : loop("kelvra.stream-owners"), connection(loop, QStringLiteral("Kelvra")), requests(connection) {}

    ~State()
    {
        // The loop's thread may still run handlers that use these members, so they are withdrawn
        // under its lock. The lock is released before stop(), because the loop's thread needs it
        // to finish.
        if (loop.isRunning()) {
            pulse::LoopLock lock(loop);
            requests.cancelAll();
            connection.disconnect();
        }
        loop.stop();
    }

    Result<AudioStreamOwners> ask();
    Status<> connect();

    std::mutex questions; // one question at a time
    // Declaration order matters: each of these three is built on the one before, and destruction
    // runs in reverse, so the loop goes last.
    pulse::Loop loop;
    pulse::Connection connection;
    pulse::Requests requests;
    bool lost = false; // the connection went away during a question; under the loop's lock
};

// With the loop's lock held.
Status<> PulseStreamOwners::State::connect()
{
    // The handlers stay with the connection after this function returns, so the outcome is shared
    // with them instead of living in this frame.
    auto outcome = std::make_shared<std::optional<Status<>>>();
    // A loss between questions leaves this set, and it would end the next question's wait at once.
    lost = false;
    connection.connect({[this, outcome] {
                            *outcome = Ok{};
                            loop.signal();
                        },
                        [this, outcome](const AudioServerError& error) {
                            *outcome = error;
                            loop.signal();
                        },
                        [this] {
                            // The next question connects again.
                            lost = true;
                            loop.signal();
                        }},
                       kTimeout);
    // The connection has its own deadline; the extra second only guards against a loop that stopped.
    if (!loop.waitUntil([&] { return outcome->has_value(); }, kTimeout + std::chrono::seconds(1))) {
        connection.disconnect();
        return AudioServerError(AudioServerError::Kind::timedOut, QStringLiteral("no answer from ") + pulse::Connection::serverAddress());
    }
    return **outcome;
}

Result<AudioStreamOwners> PulseStreamOwners::State::ask()
{
    std::lock_guard question(questions);
    if (!loop.start()) {
        return AudioServerError(AudioServerError::Kind::unavailable, QStringLiteral("cannot start the audio thread"));
    }
    pulse::LoopLock lock(loop);
    if (!connection.isReady()) {
        if (Status<> connected = connect(); !connected) {
            return connected.error();
        }
    }
    std::optional<Result<std::vector<pulse::SinkInputInfo>>> playback;
    std::optional<Result<std::vector<pulse::SourceOutputInfo>>> recording;
    requests.sinkInputs([&](Result<std::vector<pulse::SinkInputInfo>> answer) {
        playback = std::move(answer);
        loop.signal();
    });
    requests.sourceOutputs([&](Result<std::vector<pulse::SourceOutputInfo>> answer) {
        recording = std::move(answer);
        loop.signal();
    });
    // Both requests are sent before the wait, so they share one kTimeout. A lost connection ends
    // the wait early.
    const bool answered = loop.waitUntil([&] { return (playback && recording) || lost; }, kTimeout);
    if (!answered || lost) {
        // Unanswered requests are dropped with their handlers, which point at this frame.
        requests.cancelAll();
        connection.disconnect();
        // The wait also counts as answered when the connection was lost, so here true means a
        // closed connection and false means the time ran out.
        return AudioServerError(answered ? AudioServerError::Kind::unavailable : AudioServerError::Kind::timedOut,
                                answered ? QStringLiteral("the server closed the connection")
                                         : QStringLiteral("no answer from ") + pulse::Connection::serverAddress());
    }
    // A request the server refused fails this question only; the connection stays open for the
    // next one.
    if (!*playback) {
        return playback->error();
    }
    if (!*recording) {
        return recording->error();
    }
    AudioStreamOwners owners;
    for (const pulse::SinkInputInfo& input : playback->value()) {
        owners.playback.append(AudioStreamOwner{input.processBinary, input.applicationName, input.processId});
    }
    for (const pulse::SourceOutputInfo& output : recording->value()) {
        owners.recording.append(AudioStreamOwner{output.processBinary, output.applicationName, output.processId});
    }
    return owners;
}

PulseStreamOwners::PulseStreamOwners() : m_state(std::make_shared<State>()) {}

PulseStreamOwners::~PulseStreamOwners() = default;

Result<AudioStreamOwners> PulseStreamOwners::ask()
{
    return m_state->ask();
}

QCoro::Task<Result<AudioStreamOwners>> PulseStreamOwners::streamOwners()
{
    // The worker holds its own reference to the state and not to this object, which may be
    // destroyed while the question is still being answered.
    auto answering = QtConcurrent::run([state = m_state] { return state->ask(); });
    co_return co_await answering;
}

} // namespace kelvra
