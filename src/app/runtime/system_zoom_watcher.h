#pragma once

#include "detection/linux/process_scope.h"
#include "detection/zoom_sources.h"
#include "detection/zoom_watcher.h"

#include <memory>

namespace kelvra {

// The audio server's playback and recording streams, as the meeting watcher asks for them: the
// libpulse backend's answer, over one connection kept between questions.
std::shared_ptr<AudioStreamSource> makeAudioServerStreams();

// The meeting watcher on this machine's own sources: the Zoom client among the processes of
// `processes` in /proc, its windows on the X server of $DISPLAY, its streams on the audio server.
std::unique_ptr<ZoomWatcher> makeSystemZoomWatcher(ProcessScope processes = ProcessScope::everyProcess(), QObject* parent = nullptr);

} // namespace kelvra
