#pragma once

#include "base/result.h"
#include "transcript/transcript_segment.h"

#include <QCoro/QCoroTask>
#include <QVector>

#include <vector>

namespace kelvra {

// A speech service: 16 kHz mono float samples in, segments out. Segment (and word) times are seconds
// from the first sample handed over; every segment comes back as speaker `you`, without a label and
// not provisional, and the caller restamps them. Several calls may be in flight at once.
class WhisperTranscribing {
public:
    virtual ~WhisperTranscribing() = default;
    virtual QCoro::Task<Result<QVector<TranscriptSegment>>> transcribe(std::vector<float> audioSamples) = 0;
};

} // namespace kelvra
