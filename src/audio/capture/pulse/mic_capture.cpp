/*
 * Captures a microphone by asking the server for its default source name, then for its source
 * list, resolving the preferred id against that list and opening one record stream on the match.
 * The public calls forward to a session whose base class owns the loop thread, the connection and
 * the retry after a loss, and which calls back into openStreams() and closeStreams() here. Audio
 * flows from the stream's data handler through deliver() to the weakly held delegate. The fields
 * that callers set are written under the loop's lock, because the loop's thread reads them.
 */
#include "audio/capture/pulse/mic_capture.h"

#include "audio/capture/capture_error.h"
#include "audio/capture/decimal_text.h"
#include "audio/capture/pulse/pulse_audio_server.h"
#include "audio/capture/pulse/pulse_capture_session.h"
#include "audio/capture/pulse/pulse_devices.h"
#include "audio/capture/pulse/pulse_record_stream.h"
#include "audio/capture/pulse/pulse_sample_format.h"
#include "base/logger.h"

#include <algorithm>
#include <cmath>

namespace kelvra {

class MicCapture::Session : private pulse::CaptureSession {
public:
    Session() : CaptureSession("kelvra.mic-capture", QStringLiteral("Microphone")) {}
    // The stop has to happen here: it calls the virtual closeStreams(), which no longer reaches
    // this class once the base destructor runs, and m_stream would be destroyed by then.
    ~Session() override { stopSession(); }

    void setDelegate(std::weak_ptr<AudioCaptureDelegate> delegate);
    Status<> start(const std::optional<QString>& preferredDeviceID);
    void stop() { stopSession(); }
    using CaptureSession::isRunning;

private:
    void openStreams(Completion opened) override;
    void closeStreams() override;
    void openDevice(const QVector<MicrophoneDevice>& devices, const QString& defaultID,
                    const std::vector<pulse::SourceInfo>& sources, Completion opened);
    void deliver(ExtractedAudio&& audio, double presentationTime);

    // Kept beyond the start because each reopening resolves it again. After a fall back to the
    // default, the preferred device is picked again only at a later reopening that finds it
    // listed.
    std::optional<QString> m_preferredDeviceID;
    std::unique_ptr<pulse::RecordStream> m_stream;
    std::weak_ptr<AudioCaptureDelegate> m_delegate;
    // Cleared by start() and not by a recovery, so a resumed stream does not log its format again.
    bool m_hasLoggedInputFormat = false;
};

MicCapture::MicCapture() : m_session(std::make_unique<Session>()) {}

MicCapture::~MicCapture() = default;

void MicCapture::setDelegate(std::weak_ptr<AudioCaptureDelegate> delegate)
{
    m_session->setDelegate(std::move(delegate));
}

Status<> MicCapture::start(const std::optional<QString>& preferredDeviceID)
{
    return m_session->start(preferredDeviceID);
}

void MicCapture::stop()
{
    m_session->stop();
}

bool MicCapture::isRunning()
{
    return m_session->isRunning();
}

QVector<MicrophoneDevice> MicCapture::availableDevices()
{
    // This runs on a loop and connection of its own, so it needs no MicCapture object, but it
    // blocks the caller until the answer or the timeout.
    Result<AudioServerSnapshot> snapshot = PulseAudioServer().query();
    if (!snapshot) {
        KelvraLogger::log(QStringLiteral("recording"),
                          QStringLiteral("Input devices unavailable error=") + snapshot.error().description());
        return {};
    }
    return snapshot->inputDevices;
}

void MicCapture::Session::setDelegate(std::weak_ptr<AudioCaptureDelegate> delegate)
{
    // Without the lock the pointer could be replaced while deliver() is locking it on the loop's
    // thread.
    pulse::LoopLock lock(loop());
    m_delegate = std::move(delegate);
}

Status<> MicCapture::Session::start(const std::optional<QString>& preferredDeviceID)
{
    {
        // The inner scope gives the lock back before startSession(), which starts the loop and
        // takes the lock itself.
        pulse::LoopLock lock(loop());
        m_preferredDeviceID = preferredDeviceID;
        m_hasLoggedInputFormat = false;
    }
    return startSession();
}

void MicCapture::Session::openStreams(Completion opened)
{
    // The second request starts only inside the first one's answer, and an error in either ends
    // the chain by reporting it through `opened`.
    requests().serverInfo([this, opened](Result<pulse::ServerInfo> server) {
        if (!server) {
            opened(server.error());
            return;
        }
        const QString defaultID = server->defaultSourceName;
        requests().sources([this, opened, defaultID](Result<std::vector<pulse::SourceInfo>> sources) {
            if (!sources) {
                opened(sources.error());
                return;
            }
            // The filtered list serves the choice of device; the full list still holds the sample
            // spec and channel map of the chosen one.
            openDevice(pulse::inputDevices(*sources), defaultID, *sources, opened);
        });
    });
}

void MicCapture::Session::openDevice(const QVector<MicrophoneDevice>& devices, const QString& defaultID,
                            const std::vector<pulse::SourceInfo>& sources, Completion opened)
{
    const std::optional<ResolvedMicrophone> resolved = resolveMicrophone(devices, defaultID, m_preferredDeviceID);
    if (!resolved) {
        opened(CaptureError(CaptureError::Kind::noMicrophone));
        return;
    }
    KelvraLogger::log(QStringLiteral("recording"),
                      (resolved->fellBack ? QStringLiteral("Selected microphone is unavailable; falling back to system default name=")
                                          : QStringLiteral("Using microphone name=")) +
                          resolved->device.name);

    // A MicrophoneDevice carries only id and name, so the entry with the stream parameters is
    // found again by name.
    const auto source = std::find_if(sources.begin(), sources.end(),
                                     [&resolved](const pulse::SourceInfo& s) { return s.name == resolved->device.id; });
    if (source == sources.end()) {
        opened(AudioServerError(AudioServerError::Kind::requestFailed, QStringLiteral("the input device list changed")));
        return;
    }
    pulse::RecordStream::Options options;
    options.name = QStringLiteral("Microphone");
    options.device = source->name;
    options.spec = pulse::captureSpecFor(source->spec);
    // libpulse refuses a stream whose map and spec differ in channel count. A 6-channel map beside
    // a 2-channel spec, for example, is left out and the option keeps its default.
    if (pa_channel_map_valid(&source->channelMap) != 0 && source->channelMap.channels == options.spec.channels) {
        options.channelMap = source->channelMap;
    }
    pulse::RecordStream::Handlers handlers;
    handlers.ready = [opened] { opened(Ok{}); };
    handlers.failed = [opened](const AudioServerError& error) { opened(error); };
    handlers.ended = [this] { streamsEnded(QStringLiteral("the input device closed the stream")); };
    handlers.data = [this](ExtractedAudio&& audio, double presentationTime) { deliver(std::move(audio), presentationTime); };
    // m_stream is set before open() so that a handler finds it in place as soon as the stream
    // starts to report.
    m_stream = std::make_unique<pulse::RecordStream>(connection(), std::move(options), std::move(handlers));
    m_stream->open();
}

void MicCapture::Session::closeStreams()
{
    // A pending answer would otherwise still reach openDevice() and create a new stream after this
    // close.
    requests().cancelAll();
    m_stream.reset();
}

void MicCapture::Session::deliver(ExtractedAudio&& audio, double presentationTime)
{
    if (!m_hasLoggedInputFormat) {
        m_hasLoggedInputFormat = true;
        const AudioStreamDescription d = m_stream->description().value_or(AudioStreamDescription{});
        // The peak is the largest absolute value: samples 0.1, -0.4 and 0.2 give 0.4, and an empty
        // chunk gives 0.
        float peak = 0.0F;
        for (const float sample : audio.samples) {
            peak = std::max(peak, std::abs(sample));
        }
        KelvraLogger::log(QStringLiteral("recording"),
                          QStringLiteral("Microphone stream format rate=") + shortestDecimal(d.sampleRate) +
                              QStringLiteral(" channels=") + QString::number(d.channelsPerFrame) + QStringLiteral(" bits=") +
                              QString::number(d.bitsPerChannel) + QStringLiteral(" bytesPerFrame=") +
                              QString::number(d.bytesPerFrame) + QStringLiteral(" flags=") + QString::number(d.formatFlags) +
                              QStringLiteral(" firstPeak=") + shortestDecimal(peak));
    }
    // The shared pointer keeps the delegate alive for the whole call. The samples are moved out,
    // so `audio.samples` must not be read afterwards.
    if (const std::shared_ptr<AudioCaptureDelegate> delegate = m_delegate.lock()) {
        delegate->didCapture(std::move(audio.samples), audio.sampleRate, presentationTime);
    }
}

} // namespace kelvra
