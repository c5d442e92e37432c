#pragma once

#include "audio/capture/audio_stream_owners.h"
#include "base/result.h"

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace kelvra {

// Asks the audio server which applications play and record, over one connection that is kept
// between questions and opened again after the server went away. Each question is answered on a
// worker thread within kTimeout; questions are answered one at a time. (The meeting watcher asks
// through an interface of its own, which the application's runtime serves with this.)
class PulseStreamOwners final {
public:
    static constexpr std::chrono::milliseconds kTimeout{3000};

    PulseStreamOwners();
    ~PulseStreamOwners();
    PulseStreamOwners(const PulseStreamOwners&) = delete;
    PulseStreamOwners& operator=(const PulseStreamOwners&) = delete;

    // Fails with AudioServerError when no server answers; never blocks the caller.
    QCoro::Task<Result<AudioStreamOwners>> streamOwners();
    // The same question, answered on the calling thread (never the main thread).
    Result<AudioStreamOwners> ask();

private:
    struct State;
    std::shared_ptr<State> m_state; // shared with questions still being answered
};

} // namespace kelvra
