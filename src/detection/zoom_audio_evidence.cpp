#include "detection/zoom_audio_evidence.h"

#include <algorithm>

namespace kelvra {

QString ZoomCallAudio::describe() const
{
    if (playing && recording) {
        return QStringLiteral("playback+recording");
    }
    if (playing) {
        return QStringLiteral("playback");
    }
    return recording ? QStringLiteral("recording") : QStringLiteral("none");
}

bool isZoomStream(const AudioStreamOwner& owner, const ZoomClient& zoom)
{
    const ApplicationIdentity byBinary{QString::fromLatin1(ZoomClient::binary), std::nullopt, {}};
    return belongsTo(owner, byBinary) || (owner.processId && zoom.hasProcessId(*owner.processId));
}

ZoomCallAudio zoomCallAudio(const AudioStreamOwners& owners, const ZoomClient& zoom)
{
    const auto isZoom = [&zoom](const AudioStreamOwner& owner) { return isZoomStream(owner, zoom); };
    return ZoomCallAudio{std::any_of(owners.playback.begin(), owners.playback.end(), isZoom),
                         std::any_of(owners.recording.begin(), owners.recording.end(), isZoom)};
}

} // namespace kelvra
