#pragma once

#include "audio/capture/system_audio_source.h"

#include <QVector>

namespace kelvra {

// A recording stream carries the same owner properties as a playback stream.
using AudioStreamOwner = PlaybackStreamOwner;

// Who has streams open on the audio server right now.
struct AudioStreamOwners {
    QVector<AudioStreamOwner> playback;  // what applications play
    QVector<AudioStreamOwner> recording; // what applications record (microphones and monitors)
};

} // namespace kelvra
