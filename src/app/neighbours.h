#pragma once

#include "audio/capture/system_audio_source.h"
#include "base/result.h"

#include <QString>

#include <functional>

namespace kelvra {

// Recognises meetings and reports their start (with the meeting application and title) and end.
class MeetingWatching {
public:
    virtual ~MeetingWatching() = default;
    virtual void setCallbacks(std::function<void(SystemAudioSource application, QString title)> onMeetingStarted,
                              std::function<void()> onMeetingEnded) = 0;
    virtual void startWatching() = 0;
    // A start it asked for was refused or failed; it asks again after its back-off.
    virtual void recordingStartFailed() = 0;
};

// The global start/stop shortcut.
class HotkeyRegistering {
public:
    virtual ~HotkeyRegistering() = default;
    virtual void setPressedCallback(std::function<void()> onPressed) = 0;
    virtual Status<> registerHotkey() = 0;
    virtual void unregisterHotkey() = 0;
};

} // namespace kelvra
