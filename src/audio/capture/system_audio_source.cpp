/*
 * Tries independent tests in turn, and a single match is enough to claim the playback stream.
 */
#include "audio/capture/system_audio_source.h"

namespace kelvra {

bool belongsTo(const PlaybackStreamOwner& owner, const ApplicationIdentity& application)
{
    // Without this guard an empty binary would equal that of a stream reporting none.
    if (!application.processBinary.isEmpty()) {
        if (owner.processBinary == application.processBinary) {
            return true;
        }
        if (owner.applicationName.compare(application.processBinary, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return application.processId && owner.processId && *application.processId == *owner.processId;
}

} // namespace kelvra
