/*
 * Opens a recording stream, pulls its fragments as they arrive and passes them on as mono float
 * audio with a start time. open() checks the connection and the format, creates the stream and
 * connects it; from then on libpulse drives the work through stateChanged and readable, which get
 * the object back from the userdata pointer. m_ready decides whether a stop is reported as failed
 * or as ended, and m_finished keeps stateChanged from reporting a second one.
 */
#include "audio/capture/pulse/pulse_record_stream.h"

#include "audio/capture/pulse/pulse_sample_format.h"
#include "audio/host_clock.h"

#include <pulse/error.h>
#include <pulse/proplist.h>

#include <algorithm>

namespace kelvra::pulse {

RecordStream::RecordStream(Connection& connection, Options options, Handlers handlers)
    : m_connection(connection), m_options(std::move(options)), m_handlers(std::move(handlers)), m_description(describe(m_options.spec))
{
}

RecordStream::~RecordStream()
{
    if (m_stream != nullptr) {
        // The callbacks go first: disconnecting changes the stream's state, which would otherwise
        // call stateChanged on an object being destroyed.
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        if (pa_stream_get_state(m_stream) == PA_STREAM_READY || pa_stream_get_state(m_stream) == PA_STREAM_CREATING) {
            pa_stream_disconnect(m_stream);
        }
        pa_stream_unref(m_stream);
    }
}

void RecordStream::fail(const QString& reason)
{
    // Set before the handler runs, and the handler runs from a copy, because it may destroy this
    // object; no member is touched afterwards.
    m_finished = true;
    const auto failed = m_handlers.failed;
    if (failed) {
        failed(AudioServerError(AudioServerError::Kind::streamFailed, reason));
    }
}

void RecordStream::open()
{
    pa_context* context = m_connection.context();
    if (context == nullptr || !m_connection.isReady()) {
        fail(QStringLiteral("not connected"));
        return;
    }
    if (!m_description || !pa_sample_spec_valid(&m_options.spec)) {
        fail(QStringLiteral("unsupported sample format"));
        return;
    }
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "production");
    m_stream = pa_stream_new_with_proplist(context, m_options.name.toUtf8().constData(), &m_options.spec,
                                           m_options.channelMap ? &*m_options.channelMap : nullptr, properties);
    pa_proplist_free(properties);
    if (m_stream == nullptr) {
        fail(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
        return;
    }
    // The restriction to one sink input has to be set before the stream connects.
    if (m_options.monitoredSinkInput && pa_stream_set_monitor_stream(m_stream, *m_options.monitoredSinkInput) < 0) {
        fail(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
        return;
    }
    pa_stream_set_state_callback(m_stream, &RecordStream::stateChanged, this);
    pa_stream_set_read_callback(m_stream, &RecordStream::readable, this);

    pa_buffer_attr buffering{};
    buffering.maxlength = static_cast<std::uint32_t>(-1);
    buffering.tlength = static_cast<std::uint32_t>(-1);
    buffering.prebuf = static_cast<std::uint32_t>(-1);
    buffering.minreq = static_cast<std::uint32_t>(-1);
    // Recording uses only maxlength and fragsize, and -1 leaves a field to the server. For 48 kHz
    // stereo 16-bit audio, 20,000 microseconds are 960 frames of 4 bytes, so fragsize is 3840.
    buffering.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(kFragment.count()), &m_options.spec));

    // Asks the server to adjust the device's own latency to fragsize as well, instead of only
    // cutting up data that arrives in larger blocks.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY);
    if (m_options.dontMove) {
        flags = static_cast<pa_stream_flags_t>(flags | PA_STREAM_DONT_MOVE);
    }
    const QByteArray device = m_options.device.toUtf8();
    if (pa_stream_connect_record(m_stream, device.isEmpty() ? nullptr : device.constData(), &buffering, flags) < 0) {
        fail(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
    }
}

std::uint32_t RecordStream::sourceOutputIndex() const
{
    return m_stream == nullptr ? PA_INVALID_INDEX : pa_stream_get_index(m_stream);
}

void RecordStream::stateChanged(pa_stream* stream, void* userdata)
{
    auto* self = static_cast<RecordStream*>(userdata);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        self->m_ready = true;
        if (self->m_handlers.ready) {
            const auto ready = self->m_handlers.ready;
            ready();
        }
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        if (self->m_finished) {
            break;
        }
        if (self->m_ready) {
            self->m_finished = true;
            const auto ended = self->m_handlers.ended;
            if (ended) {
                ended();
            }
        } else {
            self->fail(QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream)))));
        }
        break;
    default:
        break;
    }
}

void RecordStream::readable(pa_stream* stream, std::size_t, void* userdata)
{
    auto* self = static_cast<RecordStream*>(userdata);
    for (;;) {
        const std::size_t readable = pa_stream_readable_size(stream);
        if (readable == 0 || readable == static_cast<std::size_t>(-1)) {
            return;
        }
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) {
            return;
        }
        // Null data with a nonzero length still occupies the buffer and has to be dropped to reach
        // what follows.
        if (data == nullptr) {
            // A hole: the audio of that stretch is missing, the next chunk starts afresh.
            pa_stream_drop(stream);
            self->m_timestamper.reset();
            continue;
        }
        // The newest byte the server has handed over was captured about now: this chunk starts the
        // stretch that is buffered. (The server's own latency figures are not used: for virtual
        // and monitor sources they can be off by hundreds of milliseconds while a stream starts.)
        const double now = monotonicHostSeconds();
        // The readable size still includes the chunk just peeked and shrinks with each drop. With
        // 40 ms waiting in two 20 ms chunks, the first is placed at now - 0.04 and the second, on
        // the next pass, at about now - 0.02. Taking the larger value keeps the span from being
        // shorter than the chunk itself.
        const double buffered = static_cast<double>(pa_bytes_to_usec(std::max(readable, bytes), &self->m_options.spec)) / 1e6;

        const AudioBufferView buffer{static_cast<const std::byte*>(data), bytes};
        // The samples are extracted before the drop, since the peeked memory is valid only until
        // then.
        std::optional<ExtractedAudio> audio = AudioSampleExtractor::extractMonoFloatSamples(self->m_description, {&buffer, 1});
        pa_stream_drop(stream);
        if (!audio || audio->samples.empty()) {
            continue;
        }
        const auto frames = static_cast<std::int64_t>(audio->samples.size());
        const double presentationTime = self->m_timestamper.presentationTime(now - buffered, frames, audio->sampleRate);
        if (self->m_handlers.data) {
            self->m_handlers.data(std::move(*audio), presentationTime);
        }
    }
}

} // namespace kelvra::pulse
