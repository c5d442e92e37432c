#pragma once

#include "transcript/speakers/speaker_diarizing.h"
#include "transcript/transcript_segment.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelvra {

// Tells remote speakers apart while recording: diarizes the system audio in 10 s chunks and
// reports every interval found so far after each chunk.
//
// An actor on the main thread: its coroutines change its state only between awaits. Chunks are
// diarized one at a time in time order (diarization itself runs off the main thread); audio that
// arrives meanwhile, or before the diarizer is loaded, waits in a buffer of at most 30 s, the oldest
// audio dropped first. After cancel() nothing runs again. Audio left over at the end (less than
// 10 s) is never diarized here: the pass after the call covers the whole file.
class LiveSpeakerAttributor : public QObject {
    Q_OBJECT
public:
    using IntervalsCallback = std::function<QCoro::Task<>(QVector<DiarizedSpeakerInterval> intervals)>;

    static constexpr int kSampleRate = 16000;
    static constexpr qsizetype kChunkSamples = 160000;  // 10 s
    static constexpr qsizetype kBufferCapSamples = 480000; // 30 s

    LiveSpeakerAttributor(std::shared_ptr<SpeakerDiarizer> diarizer, IntervalsCallback onIntervalsUpdated, QObject* parent = nullptr);
    ~LiveSpeakerAttributor() override;

    // Fetches the models and loads the live diarizer, then diarizes what is buffered. Failures are
    // logged and leave the attributor without live labels. Safe to call more than once.
    QCoro::Task<> prepare();
    // 16 kHz mono samples and the session time just after the last one.
    QCoro::Task<> appendAudio(std::vector<float> samples, double endTimestamp);
    // Stops for good and frees the diarizer.
    void cancel();

    const QVector<DiarizedSpeakerInterval>& intervals() const { return m_intervals; }
    qsizetype bufferedSampleCount() const { return static_cast<qsizetype>(m_audioBuffer.size()); }
    std::optional<double> bufferStartTime() const { return m_bufferStartTime; }
    bool isReady() const { return m_manager != nullptr; }
    bool isCancelled() const { return m_isCancelled; }

private:
    QCoro::Task<> processChunks();

    std::shared_ptr<SpeakerDiarizer> m_diarizer;
    IntervalsCallback m_onIntervalsUpdated;
    std::shared_ptr<LiveSpeakerDiarizing> m_manager;
    std::vector<float> m_audioBuffer;
    std::optional<double> m_bufferStartTime;
    QVector<DiarizedSpeakerInterval> m_intervals;
    bool m_isCancelled = false;
    bool m_isPreparing = false;
    bool m_isProcessing = false;
};

} // namespace kelvra
