/*
 * Returns the paths given at construction, checking the files anew on each fetch and passing on a
 * failure.
 */
#include "transcript/speakers/sherpa/speaker_model_source.h"

namespace kelvra {

QCoro::Task<Result<SpeakerModelFiles>> FixedSpeakerModels::fetch()
{
    const SpeakerModelFiles files = m_files;
    if (auto checked = checkSpeakerModelFiles(files); !checked) {
        co_return checked.error();
    }
    co_return files;
}

} // namespace kelvra
