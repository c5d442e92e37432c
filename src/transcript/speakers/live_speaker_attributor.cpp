/*
 * Buffers incoming system audio and feeds it to a live diarizer in fixed chunks, passing the
 * growing interval list to a callback. Both loading the diarizer and appending audio end by
 * starting the chunk loop, which returns at once if there is no diarizer or a loop is already
 * running. Each await can let other calls change the state or destroy the object, so the
 * coroutines check for both before going on.
 */
#include "transcript/speakers/live_speaker_attributor.h"

#include "transcript/speakers/diarization_log.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>

namespace kelvra {

LiveSpeakerAttributor::LiveSpeakerAttributor(std::shared_ptr<SpeakerDiarizer> diarizer, IntervalsCallback onIntervalsUpdated, QObject* parent)
    : QObject(parent), m_diarizer(std::move(diarizer)), m_onIntervalsUpdated(std::move(onIntervalsUpdated))
{
    m_audioBuffer.reserve(kBufferCapSamples);
}

LiveSpeakerAttributor::~LiveSpeakerAttributor()
{
    if (m_manager) {
        m_manager->cleanup();
    }
}

QCoro::Task<> LiveSpeakerAttributor::prepare()
{
    if (m_manager || m_isCancelled || m_isPreparing) {
        co_return;
    }
    m_isPreparing = true;
    QPointer<LiveSpeakerAttributor> self(this);
    // The local copy keeps the diarizer source alive during the await even if this object is
    // destroyed meanwhile.
    const std::shared_ptr<SpeakerDiarizer> diarizer = m_diarizer;
    auto loaded = co_await diarizer->makeLiveDiarizer();
    if (!self) {
        if (loaded) {
            loaded.value()->cleanup();
        }
        co_return;
    }
    // Cleared before the outcome is checked, so a later call can try again after a failed load.
    m_isPreparing = false;
    if (!loaded) {
        DiarizationLog::log(QStringLiteral("Live speaker attribution unavailable; final attribution will still run error=")
                            + loaded.error().description());
        co_return;
    }
    // cancel() may have run during the load, when there was no manager for it to clean up, so the
    // new one is cleaned up here.
    if (m_isCancelled) {
        loaded.value()->cleanup();
        co_return;
    }
    m_manager = std::move(loaded.value());
    DiarizationLog::log(QStringLiteral("Live speaker attribution ready chunkSeconds=10"));
    co_await processChunks();
}

QCoro::Task<> LiveSpeakerAttributor::appendAudio(std::vector<float> samples, double endTimestamp)
{
    if (m_isCancelled || samples.empty()) {
        co_return;
    }
    if (!m_bufferStartTime) {
        // Only the first append sets the time from its timestamp; after that the start moves by
        // sample counts. 32000 samples ending at 12.0 s start at 10.0 s.
        m_bufferStartTime = std::max(0.0, endTimestamp - static_cast<double>(samples.size()) / kSampleRate);
    }
    m_audioBuffer.insert(m_audioBuffer.end(), samples.begin(), samples.end());
    if (m_audioBuffer.size() > static_cast<std::size_t>(kBufferCapSamples)) {
        // With 496000 samples buffered, the first 16000 go and the start time moves on by 1 s,
        // which keeps it matched to the first remaining sample.
        const std::size_t dropped = m_audioBuffer.size() - static_cast<std::size_t>(kBufferCapSamples);
        m_audioBuffer.erase(m_audioBuffer.begin(), m_audioBuffer.begin() + static_cast<std::ptrdiff_t>(dropped));
        *m_bufferStartTime += static_cast<double>(dropped) / kSampleRate;
    }
    co_await processChunks();
}

void LiveSpeakerAttributor::cancel()
{
    m_isCancelled = true;
    if (m_manager) {
        m_manager->cleanup();
        m_manager.reset();
    }
    m_audioBuffer.clear();
    m_intervals.clear();
}

// One loop at a time: audio that arrives while a chunk is being diarized only fills the buffer, and
// the running loop takes it up, so chunks go to the diarizer one by one in time order.
QCoro::Task<> LiveSpeakerAttributor::processChunks()
{
    if (!m_manager || m_isProcessing) {
        co_return;
    }
    m_isProcessing = true;
    QPointer<LiveSpeakerAttributor> self(this);
    while (!m_isCancelled && m_manager && m_audioBuffer.size() >= static_cast<std::size_t>(kChunkSamples)) {
        std::vector<float> chunk(m_audioBuffer.begin(), m_audioBuffer.begin() + kChunkSamples);
        // The chunk and its time leave the buffer before the await, so audio appended meanwhile
        // lines up behind them. A chunk that fails is therefore not retried.
        m_audioBuffer.erase(m_audioBuffer.begin(), m_audioBuffer.begin() + kChunkSamples);
        const double chunkStart = m_bufferStartTime.value_or(0.0);
        m_bufferStartTime = chunkStart + static_cast<double>(kChunkSamples) / kSampleRate;

        // Holds the manager through the await, since cancel() may reset the member while a chunk
        // is running.
        const std::shared_ptr<LiveSpeakerDiarizing> manager = m_manager;
        QElapsedTimer clock;
        clock.start();
        auto found = co_await manager->diarize(std::move(chunk), kSampleRate, chunkStart);
        if (!self) {
            co_return;
        }
        if (m_isCancelled) {
            break;
        }
        if (!found) {
            DiarizationLog::log(QStringLiteral("Live speaker attribution chunk failed start=%1 error=%2")
                                    .arg(DiarizationLog::number(chunkStart), found.error().description()));
            continue;
        }
        m_intervals.append(*found);
        DiarizationLog::log(QStringLiteral("Live speaker chunk finished start=%1 seconds=%2 intervals=%3")
                                .arg(DiarizationLog::number(chunkStart), DiarizationLog::number(static_cast<double>(clock.nsecsElapsed()) / 1e9))
                                .arg(found->size()));
        if (m_onIntervalsUpdated) {
            // Passes the whole list by value, so later chunks do not alter what the callback
            // received. The callback may also outlast this object, hence the second check.
            co_await m_onIntervalsUpdated(m_intervals);
            if (!self) {
                co_return;
            }
        }
    }
    m_isProcessing = false;
}

} // namespace kelvra
