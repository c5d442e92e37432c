/*
 * Joins the process, window and audio stream sources into one ZoomWatcher, which takes over the
 * set of sources and is handed to the caller as its owner.
 */
#include "detection/linux/linux_zoom_watcher.h"

#include "audio/capture/pulse/pulse_stream_owners.h"
#include "detection/linux/proc_zoom_processes.h"
#include "detection/linux/x11_zoom_windows.h"

namespace kelvra {

std::unique_ptr<ZoomWatcher> makeLinuxZoomWatcher(QObject* parent)
{
    ZoomWatcher::Sources sources{std::make_shared<ProcZoomProcesses>(), std::make_shared<X11ZoomWindows>(),
                                 std::make_shared<PulseStreamOwners>()};
    return std::make_unique<ZoomWatcher>(std::move(sources), parent);
}

} // namespace kelvra
