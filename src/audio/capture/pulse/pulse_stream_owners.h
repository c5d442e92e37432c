#pragma once

#include "audio/capture/audio_stream_owners.h"

#include <chrono>
#include <memory>

namespace kelvra {

// Asks the audio server which applications play and record, over one connection that is kept
// between questions and opened again after the server went away. Each question is answered on a
// worker thread within kTimeout; questions are answered one at a time.
class PulseStreamOwners final : public AudioStreamOwnersQuery {
public:
    static constexpr std::chrono::milliseconds kTimeout{3000};

    PulseStreamOwners();
    ~PulseStreamOwners() override;
    PulseStreamOwners(const PulseStreamOwners&) = delete;
    PulseStreamOwners& operator=(const PulseStreamOwners&) = delete;

    QCoro::Task<Result<AudioStreamOwners>> streamOwners() override;
    // The same question, answered on the calling thread (never the main thread).
    Result<AudioStreamOwners> ask();

private:
    struct State;
    std::shared_ptr<State> m_state; // shared with questions still being answered
};

} // namespace kelvra
