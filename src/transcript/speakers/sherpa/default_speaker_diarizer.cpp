/*
 * Builds a new diarizer on each call around one shared model source.
 */
#include "transcript/speakers/sherpa/default_speaker_diarizer.h"

#include "transcript/speakers/sherpa/downloading_speaker_models.h"
#include "transcript/speakers/sherpa/sherpa_speaker_diarizer.h"

namespace kelvra {

std::shared_ptr<SpeakerDiarizer> makeDefaultSpeakerDiarizer()
{
    // Weak, so this static does not keep the source alive; once it is gone, the next call makes
    // another.
    static std::weak_ptr<DownloadingSpeakerModels> shared;
    std::shared_ptr<DownloadingSpeakerModels> models = shared.lock();
    if (!models) {
        models = std::make_shared<DownloadingSpeakerModels>();
        shared = models;
    }
    return std::make_shared<SherpaSpeakerDiarizer>(models);
}

} // namespace kelvra
