#pragma once

#include "detection/zoom_watcher.h"

#include <memory>

namespace kelvra {

// The watcher on this machine's own sources: processes from /proc, windows from the X server of
// $DISPLAY, streams from the audio server.
std::unique_ptr<ZoomWatcher> makeLinuxZoomWatcher(QObject* parent = nullptr);

} // namespace kelvra
