#pragma once

#include "base/result.h"
#include "transcript/transcript_segment.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

namespace kelvra {

// The speaker diarizer as the attribution code sees it. Speaker identifiers are opaque strings;
// times are seconds on the session timeline.

// One recording's live diarizer. Chunks arrive one at a time in time order; a speaker keeps the
// same identifier in every chunk of this instance.
class LiveSpeakerDiarizing {
public:
    virtual ~LiveSpeakerDiarizing() = default;

    // A complete diarization of one chunk of mono samples; the intervals are shifted by
    // `timeOffset` (the session time of the chunk's first sample).
    virtual QCoro::Task<Result<QVector<DiarizedSpeakerInterval>>> diarize(std::vector<float> samples, int sampleRate,
                                                                         double timeOffset) = 0;
    // Frees the models. A diarization already running finishes on its own.
    virtual void cleanup() = 0;
};

// The whole-file diarizer of the pass after the call.
class OfflineSpeakerDiarizing {
public:
    virtual ~OfflineSpeakerDiarizing() = default;

    // Fetches the models (from their default location, downloading them on first use) and loads them.
    virtual QCoro::Task<Status<>> prepareModels() = 0;
    // Diarizes a 16 kHz mono WAV file of this system; times are seconds from its first sample.
    virtual QCoro::Task<Result<QVector<DiarizedSpeakerInterval>>> process(QString wavPath) = 0;
};

// The platform component: fetches models and makes diarizers with its default configuration.
class SpeakerDiarizer {
public:
    virtual ~SpeakerDiarizer() = default;

    // Fetches the models (no progress reported) and loads a live diarizer for one recording.
    virtual QCoro::Task<Result<std::shared_ptr<LiveSpeakerDiarizing>>> makeLiveDiarizer() = 0;
    // An offline diarizer; nothing is loaded before its prepareModels().
    virtual std::unique_ptr<OfflineSpeakerDiarizing> makeOfflineDiarizer() = 0;
};

} // namespace kelvra
