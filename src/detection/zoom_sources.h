#pragma once

#include "audio/capture/audio_stream_owners.h"
#include "base/result.h"
#include "detection/zoom_client.h"
#include "detection/zoom_window_snapshot.h"

#include <QCoroTask>
#include <QVector>

#include <optional>

namespace kelvra {

// Where the watcher learns whether the Zoom client runs. Main thread.
class ZoomProcessSource {
public:
    virtual ~ZoomProcessSource() = default;
    // Looks through the running processes; none when Zoom does not run.
    virtual std::optional<ZoomClient> findZoomClient() = 0;
    // A cheap check that a client found earlier still runs.
    virtual bool isRunning(const ZoomClient& zoom) = 0;
};

// Where the watcher sees the Zoom client's windows. Main thread.
class ZoomWindowSource {
public:
    virtual ~ZoomWindowSource() = default;
    // The client's on-screen windows, front to back; none when no window list can be read (no
    // display, or one whose windows other clients cannot list).
    virtual std::optional<QVector<ZoomWindowSnapshot>> windows(const ZoomClient& zoom) = 0;
};

// Where the watcher hears whether the Zoom client is in a call: the applications that play and
// record through the audio server right now. Main thread; the answer comes from another thread, so
// asking never blocks the caller.
class AudioStreamSource {
public:
    virtual ~AudioStreamSource() = default;
    // Fails with AudioServerError when no server answers.
    virtual QCoro::Task<Result<AudioStreamOwners>> streamOwners() = 0;
};

} // namespace kelvra
