#pragma once

#include "audio/capture/audio_stream_owners.h"
#include "detection/zoom_client.h"

#include <QString>

namespace kelvra {

// What the audio server says about the Zoom client: a call plays and records at once.
struct ZoomCallAudio {
    bool playing = false;
    bool recording = false;

    bool indicatesMeeting() const { return playing && recording; }
    // "playback+recording", "playback", "recording" or "none", for the log.
    QString describe() const;
};

// Whether a stream is the Zoom client's: its process binary or application name is `zoom`, or it
// names one of the client's processes. (A sandboxed client's streams carry its binary name.)
bool isZoomStream(const AudioStreamOwner& owner, const ZoomClient& zoom);

ZoomCallAudio zoomCallAudio(const AudioStreamOwners& owners, const ZoomClient& zoom);

} // namespace kelvra
