/*
 * Answers a one-off question about the audio server with a loop and connection that live for a
 * single call, and builds the capture and watch objects. A query goes through connect, server
 * info, sources and sinks, each step starting the next from its callback on the loop's thread
 * while the calling thread waits. The server step comes first because sources and sinks are
 * matched against the default names it returns. An error at any step ends the chain and becomes
 * the result.
 */
#include "audio/capture/pulse/pulse_audio_server.h"

#include "audio/capture/pulse/mic_capture.h"
#include "audio/capture/pulse/pulse_connection.h"
#include "audio/capture/pulse/pulse_device_watch.h"
#include "audio/capture/pulse/pulse_devices.h"
#include "audio/capture/pulse/pulse_loop.h"
#include "audio/capture/pulse/pulse_requests.h"
#include "audio/capture/pulse/system_audio_capture.h"

#include <algorithm>

namespace kelvra {
namespace {

// The chain of queries, run on the loop's thread; `finish` is called once.
class SnapshotQuery {
public:
    // The callbacks capture `this`, so the object must stay in place until the requests are
    // cancelled and the connection is closed.
    SnapshotQuery(pulse::Connection& connection, pulse::Requests& requests, std::function<void(Result<AudioServerSnapshot>)> finish)
        : m_connection(connection), m_requests(requests), m_finish(std::move(finish))
    {
        m_snapshot.serverAddress = pulse::Connection::serverAddress();
    }

    void run(std::chrono::milliseconds timeout)
    {
        m_connection.connect({[this] { readServer(); }, [this](const AudioServerError& error) { m_finish(error); },
                              [this] {
                                  m_finish(AudioServerError(AudioServerError::Kind::unavailable,
                                                            QStringLiteral("the server closed the connection")));
                              }},
                             timeout);
    }

private:
    void readServer()
    {
        m_requests.serverInfo([this](Result<pulse::ServerInfo> server) {
            if (!server) {
                m_finish(server.error());
                return;
            }
            m_server = *server;
            m_snapshot.serverName = server->serverName;
            m_snapshot.serverVersion = server->serverVersion;
            readSources();
        });
    }

    void readSources()
    {
        m_requests.sources([this](Result<std::vector<pulse::SourceInfo>> sources) {
            if (!sources) {
                m_finish(sources.error());
                return;
            }
            m_snapshot.inputDevices = pulse::inputDevices(*sources);
            const auto it = std::find_if(m_snapshot.inputDevices.begin(), m_snapshot.inputDevices.end(),
                                         [this](const MicrophoneDevice& d) { return d.id == m_server.defaultSourceName; });
            // A default source that is not among the input devices leaves defaultInput untouched,
            // and the query still succeeds.
            if (it != m_snapshot.inputDevices.end()) {
                m_snapshot.defaultInput = *it;
            }
            readSinks();
        });
    }

    void readSinks()
    {
        m_requests.sinks([this](Result<std::vector<pulse::SinkInfo>> sinks) {
            if (!sinks) {
                m_finish(sinks.error());
                return;
            }
            for (const pulse::SinkInfo& sink : *sinks) {
                // Without a match defaultOutput stays untouched, which is not an error either.
                if (sink.name == m_server.defaultSinkName) {
                    m_snapshot.defaultOutput = AudioServerSnapshot::Output{sink.name, sink.description, sink.monitorSourceName};
                }
            }
            // The snapshot is moved out here, so one object serves one run.
            m_finish(std::move(m_snapshot));
        });
    }

    pulse::Connection& m_connection;
    pulse::Requests& m_requests;
    std::function<void(Result<AudioServerSnapshot>)> m_finish;
    pulse::ServerInfo m_server;
    AudioServerSnapshot m_snapshot;
};

} // namespace

QString PulseAudioServer::address() const
{
    return pulse::Connection::serverAddress();
}

Result<AudioServerSnapshot> PulseAudioServer::query(std::chrono::milliseconds timeout) const
{
    pulse::Loop loop("kelvra.audio-query");
    if (!loop.start()) {
        return AudioServerError(AudioServerError::Kind::unavailable, QStringLiteral("cannot start the audio thread"));
    }
    // Declared after the loop, so that requests and connection are destroyed before the loop they
    // depend on.
    pulse::Connection connection(loop, QStringLiteral("Kelvra"));
    pulse::Requests requests(connection);
    std::optional<Result<AudioServerSnapshot>> outcome;
    {
        // The scope ends before loop.stop(), since stopping a threaded loop while holding its lock
        // can deadlock.
        pulse::LoopLock lock(loop);
        SnapshotQuery query(connection, requests, [&outcome, &loop](Result<AudioServerSnapshot> result) {
            // Only the first result counts: a loss of the connection reported after the snapshot
            // must not replace it.
            if (!outcome) {
                outcome = std::move(result);
                loop.signal();
            }
        });
        query.run(timeout);
        // The condition is tested and not just the signal, because connect() can fail before run()
        // returns. The timeout covers the whole chain: with 3 s, a connection that takes 2 s
        // leaves about 1 s for the three requests.
        loop.waitUntil([&outcome] { return outcome.has_value(); }, timeout);
        // Pending callbacks point at `query`, which goes away at the end of this scope, so they
        // are dropped first.
        requests.cancelAll();
        connection.disconnect();
    }
    loop.stop();
    if (!outcome) {
        return AudioServerError(AudioServerError::Kind::timedOut, QStringLiteral("no answer from ") + pulse::Connection::serverAddress());
    }
    return std::move(*outcome);
}

std::unique_ptr<MicrophoneCapturing> PulseAudioServer::makeMicrophoneCapture() const
{
    return std::make_unique<MicCapture>();
}

std::unique_ptr<SystemAudioCapturing> PulseAudioServer::makeSystemAudioCapture() const
{
    return std::make_unique<SystemAudioCapture>();
}

std::unique_ptr<AudioDeviceWatch> PulseAudioServer::watchDevices(std::function<void()> changed) const
{
    return std::make_unique<PulseDeviceWatch>(std::move(changed));
}

} // namespace kelvra
