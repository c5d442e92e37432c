#pragma once

#include "audio/capture/system_audio_source.h"
#include "base/result.h"

#include <QCoroTask>
#include <QVector>

namespace kelvra {

// A recording stream carries the same owner properties as a playback stream.
using AudioStreamOwner = PlaybackStreamOwner;

// Who has streams open on the audio server right now.
struct AudioStreamOwners {
    QVector<AudioStreamOwner> playback;  // what applications play
    QVector<AudioStreamOwner> recording; // what applications record (microphones and monitors)
};

// Asks the audio server which applications play and record. The answer comes from another thread;
// the call never blocks its caller.
class AudioStreamOwnersQuery {
public:
    virtual ~AudioStreamOwnersQuery() = default;
    // Fails with AudioServerError when no server answers.
    virtual QCoro::Task<Result<AudioStreamOwners>> streamOwners() = 0;
};

} // namespace kelvra
