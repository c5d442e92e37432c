#pragma once

#include "audio/capture/audio_server.h"

#include <functional>
#include <memory>

namespace kelvra {

// AudioDeviceWatch on the audio server's event subscription: one connection on a loop thread of its
// own, subscribed to sources and server changes (the default devices are the server's). A server
// that is missing or goes away is tried again every second; its loss and its return are notices too.
class PulseDeviceWatch final : public AudioDeviceWatch {
public:
    explicit PulseDeviceWatch(std::function<void()> changed);
    ~PulseDeviceWatch() override;
    PulseDeviceWatch(const PulseDeviceWatch&) = delete;
    PulseDeviceWatch& operator=(const PulseDeviceWatch&) = delete;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace kelvra
