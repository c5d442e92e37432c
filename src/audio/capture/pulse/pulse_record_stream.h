#pragma once

#include "audio/capture/audio_sample_extractor.h"
#include "audio/capture/audio_server_error.h"
#include "audio/capture/capture_timestamper.h"
#include "audio/capture/pulse/pulse_connection.h"

#include <pulse/channelmap.h>
#include <pulse/sample.h>
#include <pulse/stream.h>

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace kelvra::pulse {

// One capture stream on a Connection: connects, decodes each fragment to mono float with the
// sample extractor and stamps it on the host clock. Created, used and destroyed on the loop's
// thread or with its lock held; the handlers run on the loop's thread. A handler may destroy the
// stream only as its last action.
class RecordStream {
public:
    // Delivery in fragments of about this length keeps the live transcript close behind the audio
    // (the server's default buffering is up to 2 s).
    static constexpr std::chrono::microseconds kFragment{20'000};

    struct Options {
        QString name;   // shown in the server's mixer
        QString device; // source name or index; empty = the server's default source
        pa_sample_spec spec{};
        std::optional<pa_channel_map> channelMap;
        std::optional<std::uint32_t> monitoredSinkInput; // only that application stream of the sink
        bool dontMove = false;
    };

    struct Handlers {
        std::function<void()> ready;
        std::function<void(const AudioServerError&)> failed; // it never became ready
        std::function<void()> ended;                         // it was ready and has stopped
        // A decoded chunk; `presentationTime` is the host-clock time of its first sample.
        std::function<void(ExtractedAudio&& audio, double presentationTime)> data;
    };

    RecordStream(Connection& connection, Options options, Handlers handlers);
    ~RecordStream();
    RecordStream(const RecordStream&) = delete;
    RecordStream& operator=(const RecordStream&) = delete;

    // Starts connecting; the outcome arrives through `ready` or `failed`.
    void open();

    std::uint32_t sourceOutputIndex() const;
    const std::optional<AudioStreamDescription>& description() const { return m_description; }
    const Options& options() const { return m_options; }

private:
    static void stateChanged(pa_stream* stream, void* userdata);
    static void readable(pa_stream* stream, std::size_t bytes, void* userdata);
    void fail(const QString& reason);

    Connection& m_connection;
    Options m_options;
    Handlers m_handlers;
    std::optional<AudioStreamDescription> m_description;
    CaptureTimestamper m_timestamper;
    pa_stream* m_stream = nullptr;
    bool m_ready = false;
    bool m_finished = false;
};

} // namespace kelvra::pulse
