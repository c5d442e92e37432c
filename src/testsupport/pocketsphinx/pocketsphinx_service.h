#pragma once

#include "transcription/whisper_transcribing.h"

#include <QString>

#include <memory>

namespace kelvra {

// A speech service for tests: English recognition by PocketSphinx (Debian's pocketsphinx-en-us),
// which understands flite's voices well enough to check where words end up. It stands in for the
// downloadable models, which tests cannot fetch. Recognition runs on a worker thread, one call at
// a time.
class PocketSphinxService final : public WhisperTranscribing {
public:
    // The model folder defaults to Debian's /usr/share/pocketsphinx/model/en-us.
    explicit PocketSphinxService(QString modelFolder = {});
    ~PocketSphinxService() override;

    static bool isAvailable(const QString& modelFolder = {});

    QCoro::Task<Result<QVector<TranscriptSegment>>> transcribe(std::vector<float> audioSamples) override;

    // The recognition itself, synchronous; used by transcribe() on a worker thread.
    Result<QVector<TranscriptSegment>> recognize(const std::vector<float>& audioSamples);

private:
    struct Decoder;
    static Result<QVector<TranscriptSegment>> recognizeWith(Decoder& decoder, const std::vector<float>& audioSamples);
    std::shared_ptr<Decoder> m_decoder;
};

} // namespace kelvra
