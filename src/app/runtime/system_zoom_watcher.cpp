/*
 * Joins three live sources into one meeting watcher: the processes in /proc within the given
 * scope, the X11 windows, and the audio server's streams through a thin adapter.
 */
#include "app/runtime/system_zoom_watcher.h"

#include "audio/capture/pulse/pulse_stream_owners.h"
#include "detection/linux/proc_zoom_processes.h"
#include "detection/linux/x11_zoom_windows.h"

namespace kelvra {
namespace {

class PulseAudioStreams final : public AudioStreamSource {
public:
    QCoro::Task<Result<AudioStreamOwners>> streamOwners() override { return m_owners.streamOwners(); }

private:
    // A member and not a local of streamOwners(), so one object answers every question put to this
    // source.
    PulseStreamOwners m_owners;
};

} // namespace

std::shared_ptr<AudioStreamSource> makeAudioServerStreams()
{
    return std::make_shared<PulseAudioStreams>();
}

std::unique_ptr<ZoomWatcher> makeSystemZoomWatcher(ProcessScope processes, QObject* parent)
{
    ZoomWatcher::Sources sources{std::make_shared<ProcZoomProcesses>(processes), std::make_shared<X11ZoomWindows>(),
                                 makeAudioServerStreams()};
    return std::make_unique<ZoomWatcher>(std::move(sources), parent);
}

} // namespace kelvra
