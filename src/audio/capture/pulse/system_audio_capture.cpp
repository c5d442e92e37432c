/*
 * Captures what the computer plays, either from the default output's monitor or from one
 * application's playback streams. start() stores the source, then openStreams() picks the path and
 * reports through its completion. Monitor audio goes straight to deliver(), while application
 * streams feed m_mixer, which a repeating timer empties through flushMix() into deliver(). Methods
 * called from outside take the loop's lock before touching the members; the private helpers take
 * none and leave that to their callers.
 */
#include "audio/capture/pulse/system_audio_capture.h"

#include "audio/capture/application_audio_mixer.h"
#include "audio/capture/capture_error.h"
#include "audio/capture/pulse/pulse_capture_session.h"
#include "audio/capture/pulse/pulse_record_stream.h"
#include "audio/capture/running_processes.h"
#include "audio/host_clock.h"
#include "base/logger.h"

#include <pulse/subscribe.h>

#include <map>
#include <optional>
#include <vector>

namespace kelvra {
namespace {

pa_sample_spec capturedSpec()
{
    pa_sample_spec spec{};
    spec.format = PA_SAMPLE_FLOAT32NE;
    spec.rate = SystemAudioCapture::capturedSampleRate;
    spec.channels = 1;
    return spec;
}

PlaybackStreamOwner ownerOf(const pulse::SinkInputInfo& input)
{
    return {input.processBinary, input.applicationName, input.processId};
}

// Used in log lines only; the display name may be empty, the binary's name then stands in.
QString logName(const ApplicationIdentity& application)
{
    return application.displayName.isEmpty() ? application.processBinary : application.displayName;
}

} // namespace

// Connects the session base class to the two capture paths: the base gets openStreams() and
// closeStreams() to call, and hears through streamsEnded() that the output's monitor ended. The
// inheritance is private, so just isRunning() is passed on to the owner.
class SystemAudioCapture::Session : private pulse::CaptureSession {
public:
    Session();
    ~Session() override;

    void setDelegate(std::weak_ptr<AudioCaptureDelegate> delegate);
    QCoro::Task<Status<>> start(SystemAudioSource source);
    void stopNow();
    using CaptureSession::isRunning;

private:
    void openStreams(Completion opened) override;
    void closeStreams() override;

    void openDefaultOutputMonitor(Completion opened);
    void followDefaultOutput();
    void openApplication(const ApplicationIdentity& application, Completion opened);
    void sinkInputAppeared(std::uint32_t index);
    void monitorSinkInput(const pulse::SinkInputInfo& input);
    void applicationStreamEnded(std::uint32_t sinkInput, bool followAgain);
    void mixTick();
    void flushMix(double until);
    void deliver(std::vector<float>&& samples, int sampleRate, double presentationTime);

    SystemAudioSource m_source = SystemAudioSource::allSystemAudio();
    std::weak_ptr<AudioCaptureDelegate> m_delegate;

    // All system audio.
    std::unique_ptr<pulse::RecordStream> m_outputMonitor;
    // The output being recorded. followDefaultOutput() compares the server's default with it to
    // tell a real switch from other server changes.
    QString m_outputName;

    // One application. A key without a stream is one being set up.
    std::map<std::uint32_t, std::unique_ptr<pulse::RecordStream>> m_applicationStreams;
    std::vector<std::unique_ptr<pulse::RecordStream>> m_endedStreams; // freed on the next tick
    // Present only while one application is captured. Its presence tells the timer, the data
    // handlers and stopNow() that there is a mix to serve.
    std::optional<ApplicationAudioMixer> m_mixer;
    std::optional<pulse::Timer> m_mixTimer; // reset under the loop's lock before the loop goes
    // Set by start() and cleared by the first successful opening, so that opening the streams
    // again later does not fail because the application has quit meanwhile.
    bool m_requireRunningApplication = false;
};

SystemAudioCapture::SystemAudioCapture() : m_session(std::make_unique<Session>()) {}

SystemAudioCapture::~SystemAudioCapture() = default;

void SystemAudioCapture::setDelegate(std::weak_ptr<AudioCaptureDelegate> delegate)
{
    m_session->setDelegate(std::move(delegate));
}

QCoro::Task<Status<>> SystemAudioCapture::start(SystemAudioSource source)
{
    return m_session->start(std::move(source));
}

QCoro::Task<> SystemAudioCapture::stop()
{
    m_session->stopNow();
    co_return;
}

void SystemAudioCapture::stopNow()
{
    m_session->stopNow();
}

bool SystemAudioCapture::isRunning()
{
    return m_session->isRunning();
}

SystemAudioCapture::Session::Session() : CaptureSession("kelvra.sysaudio", QStringLiteral("System audio"))
{
    // The timer needs the loop, which belongs to the base class and so exists by the time this
    // body runs.
    m_mixTimer.emplace(loop());
}

SystemAudioCapture::Session::~Session()
{
    // Stopping has to happen here: once the base destructor runs, closeStreams() no longer
    // dispatches to this class and the members it frees are gone.
    stopNow();
    pulse::LoopLock lock(loop());
    m_mixTimer.reset();
}

void SystemAudioCapture::Session::setDelegate(std::weak_ptr<AudioCaptureDelegate> delegate)
{
    pulse::LoopLock lock(loop());
    m_delegate = std::move(delegate);
}

QCoro::Task<Status<>> SystemAudioCapture::Session::start(SystemAudioSource source)
{
    {
        // The lock covers this block only. Held across the co_await below, it would keep the
        // loop's thread from opening the streams that start() waits for.
        pulse::LoopLock lock(loop());
        m_source = std::move(source);
        m_requireRunningApplication = m_source.application() != nullptr;
        if (m_source.application() != nullptr) {
            // The mix runs from this moment: silence until the application plays.
            m_mixer.emplace(capturedSampleRate, monotonicHostSeconds());
        }
    }
    Status<> started = co_await startSessionAsync();
    pulse::LoopLock lock(loop());
    if (!started) {
        // Without a running session no tick would ever empty the mixer, so it goes too.
        m_mixer.reset();
    } else if (m_mixer) {
        // All system audio has no mixer and needs no timer; its chunks are delivered as they
        // arrive.
        m_mixTimer->start(kMixInterval, [this] { mixTick(); });
    }
    co_return started;
}

void SystemAudioCapture::Session::stopNow()
{
    {
        pulse::LoopLock lock(loop());
        // No tick may follow the final flush, so the timer is cancelled first, under the same
        // lock.
        m_mixTimer->cancel();
        if (m_mixer) {
            // Audio still in flight for the last moments is not waited for; its place is silence.
            flushMix(monotonicHostSeconds());
            m_mixer.reset();
        }
    }
    // Called after the lock's scope has ended. The mixer is gone by now, so a second stopNow()
    // delivers nothing more.
    stopSession();
}

void SystemAudioCapture::Session::openStreams(Completion opened)
{
    if (const ApplicationIdentity* application = m_source.application()) {
        openApplication(*application, std::move(opened));
    } else {
        openDefaultOutputMonitor(std::move(opened));
    }
}

void SystemAudioCapture::Session::closeStreams()
{
    // Requests and events go first: their handlers capture this object and could otherwise add
    // streams while the existing ones are being freed.
    requests().cancelAll();
    requests().setEventHandler(nullptr);
    m_outputMonitor.reset();
    for (auto& [index, stream] : m_applicationStreams) {
        if (m_mixer) {
            // Only the inputs leave the mixer. The mixer itself stays, so the mix keeps its
            // timeline if streams are opened again.
            m_mixer->remove(index);
        }
    }
    m_applicationStreams.clear();
    m_endedStreams.clear();
}

// --- All system audio -------------------------------------------------------------------------

void SystemAudioCapture::Session::openDefaultOutputMonitor(Completion opened)
{
    // Recording the output takes two questions, the default sink's name and then that sink's
    // monitor. The completion is copied into each handler so that whichever step fails can report
    // it.
    requests().serverInfo([this, opened](Result<pulse::ServerInfo> server) {
        if (!server) {
            opened(server.error());
            return;
        }
        // A server without outputs names no default sink. That is reported as a missing output and
        // not as a server error.
        if (server->defaultSinkName.isEmpty()) {
            opened(CaptureError(CaptureError::Kind::noOutput));
            return;
        }
        requests().sink(server->defaultSinkName, [this, opened](Result<pulse::SinkInfo> sink) {
            if (!sink) {
                opened(sink.error());
                return;
            }
            m_outputName = sink->name;
            pulse::RecordStream::Options options;
            options.name = QStringLiteral("System audio");
            options.device = sink->monitorSourceName;
            options.spec = capturedSpec();
            pulse::RecordStream::Handlers handlers;
            handlers.ready = [this, opened, name = sink->name] {
                KelvraLogger::log(QStringLiteral("recording"), QStringLiteral("Capturing all system audio output=") + name);
                // Started only once the stream is ready, because following an output switch needs
                // the stream's index on the server.
                followDefaultOutput();
                opened(Ok{});
            };
            handlers.failed = [opened](const AudioServerError& error) { opened(error); };
            handlers.ended = [this] { streamsEnded(QStringLiteral("the output device closed the stream")); };
            handlers.data = [this](ExtractedAudio&& audio, double presentationTime) {
                deliver(std::move(audio.samples), audio.sampleRate, presentationTime);
            };
            m_outputMonitor = std::make_unique<pulse::RecordStream>(connection(), std::move(options), std::move(handlers));
            m_outputMonitor->open();
        });
    });
}

void SystemAudioCapture::Session::followDefaultOutput()
{
    // When the user switches outputs (headphones plugged in), the recording moves with them.
    requests().setEventHandler([this](pa_subscription_event_type_t type, std::uint32_t) {
        // The low bits of the event type carry the kind of change and the masked ones its subject,
        // so they have to be separated before comparing.
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SERVER) {
            return;
        }
        requests().serverInfo([this](Result<pulse::ServerInfo> server) {
            // Server events also come for changes other than the default output, so an unchanged
            // name is ignored. The monitor is checked again because the answer arrives later than
            // the event.
            if (!server || server->defaultSinkName.isEmpty() || server->defaultSinkName == m_outputName || !m_outputMonitor) {
                return;
            }
            requests().sink(server->defaultSinkName, [this](Result<pulse::SinkInfo> sink) {
                if (!sink || !m_outputMonitor) {
                    return;
                }
                // Stored before the move is answered, so another server event in the meantime
                // finds equal names and does not ask for a second move.
                m_outputName = sink->name;
                // The existing stream is moved instead of reopened, so its handlers and the
                // session carry on undisturbed.
                requests().moveSourceOutput(m_outputMonitor->sourceOutputIndex(), sink->monitorSourceName,
                                            [name = sink->name](Status<> moved) {
                                                KelvraLogger::log(QStringLiteral("recording"),
                                                                  moved ? QStringLiteral("System audio follows the default output output=") + name
                                                                        : QStringLiteral("System audio cannot follow the default output output=") +
                                                                              name + QStringLiteral(" error=") + moved.error().description());
                                            });
            });
        });
    });
    // The result is ignored on purpose of the flow above: without events the capture still records
    // the output it was opened on.
    requests().subscribe(PA_SUBSCRIPTION_MASK_SERVER, [](Status<>) {});
}

// --- One application ----------------------------------------------------------------------------

void SystemAudioCapture::Session::openApplication(const ApplicationIdentity& application, Completion opened)
{
    // The handler and the subscription come before the listing, so a stream that starts in between
    // is not missed. One that is seen twice is stopped by the check in monitorSinkInput().
    requests().setEventHandler([this](pa_subscription_event_type_t type, std::uint32_t index) {
        if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) {
            return;
        }
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        // Changes count as well as new streams: a change can make a stream match the application,
        // and it gives a stream whose setup failed another chance.
        if (kind == PA_SUBSCRIPTION_EVENT_NEW || kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
            sinkInputAppeared(index);
        }
    });
    // The identity is captured by value, since the reference passed in need not last until the
    // server answers.
    requests().subscribe(PA_SUBSCRIPTION_MASK_SINK_INPUT, [this, opened, application](Status<> subscribed) {
        if (!subscribed) {
            opened(subscribed.error());
            return;
        }
        requests().sinkInputs([this, opened, application](Result<std::vector<pulse::SinkInputInfo>> inputs) {
            if (!inputs) {
                opened(inputs.error());
                return;
            }
            int playing = 0;
            for (const pulse::SinkInputInfo& input : *inputs) {
                if (belongsTo(ownerOf(input), application)) {
                    ++playing;
                    monitorSinkInput(input);
                }
            }
            // Processes are looked up only when no stream matched: an application that plays is
            // evidently running, and one that is silent may still be.
            if (m_requireRunningApplication && playing == 0 && !isApplicationRunning(application)) {
                opened(CaptureError(CaptureError::Kind::zoomNotFound));
                return;
            }
            m_requireRunningApplication = false;
            KelvraLogger::log(QStringLiteral("recording"), QStringLiteral("Capturing application audio app=") + logName(application) +
                                                                QStringLiteral(" streams=") + QString::number(playing));
            // Reports success without waiting for the monitors just requested. One that fails
            // later is logged and dropped, and the capture goes on.
            opened(Ok{});
        });
    });
}

void SystemAudioCapture::Session::sinkInputAppeared(std::uint32_t index)
{
    // Saves a question to the server for each change of a stream that is already recorded, such as
    // a new volume.
    if (m_applicationStreams.contains(index)) {
        return;
    }
    requests().sinkInput(index, [this](Result<std::optional<pulse::SinkInputInfo>> input) {
        const ApplicationIdentity* application = m_source.application();
        // The event carries just an index, so the owner has to be asked for. The inner value is
        // empty when the stream ended before the answer came.
        if (input && input.value() && application != nullptr && belongsTo(ownerOf(**input), *application)) {
            monitorSinkInput(**input);
        }
    });
}

void SystemAudioCapture::Session::monitorSinkInput(const pulse::SinkInputInfo& input)
{
    const std::uint32_t index = input.index;
    if (m_applicationStreams.contains(index)) {
        return;
    }
    // Reserves the index while the server is asked. Without the empty entry, a change event
    // arriving before the answer would open a second monitor and the stream would be mixed twice.
    m_applicationStreams[index] = nullptr;
    requests().sink(input.sink, [this, index](Result<pulse::SinkInfo> sink) {
        if (!sink) {
            // Gives the reservation back, so a later event for this stream can try again.
            m_applicationStreams.erase(index);
            return;
        }
        pulse::RecordStream::Options options;
        options.name = QStringLiteral("Application audio");
        options.device = QString::number(sink->monitorSourceIndex);
        options.spec = capturedSpec();
        // Narrows the output's monitor to this one playback stream; without it everything on that
        // output would be recorded.
        options.monitoredSinkInput = index;
        // The monitor belongs to the output the stream plays on now. It has to end instead of
        // being moved, so that the stream's new output can be looked up.
        options.dontMove = true;
        pulse::RecordStream::Handlers handlers;
        handlers.failed = [this, index](const AudioServerError& error) {
            KelvraLogger::log(QStringLiteral("recording"), QStringLiteral("Application stream cannot be recorded stream=") +
                                                                QString::number(index) + QStringLiteral(" error=") + error.description());
            applicationStreamEnded(index, false);
        };
        handlers.ended = [this, index] { applicationStreamEnded(index, true); };
        handlers.data = [this, index](ExtractedAudio&& audio, double presentationTime) {
            // The mixer is gone after stopNow(), and it works at a single rate, so audio at
            // another rate is left out.
            if (m_mixer && audio.sampleRate == capturedSampleRate) {
                m_mixer->add(index, audio.samples, presentationTime);
            }
        };
        auto stream = std::make_unique<pulse::RecordStream>(connection(), std::move(options), std::move(handlers));
        pulse::RecordStream* opening = stream.get();
        // Stored before open(), so that a failure reported from within that call already finds its
        // entry. The raw pointer is taken first because the move empties the owning one.
        m_applicationStreams[index] = std::move(stream);
        opening->open();
    });
}

void SystemAudioCapture::Session::applicationStreamEnded(std::uint32_t sinkInput, bool followAgain)
{
    // A stream that is no longer listed has been handled already, so a repeated report does
    // nothing.
    const auto it = m_applicationStreams.find(sinkInput);
    if (it == m_applicationStreams.end()) {
        return;
    }
    // The stream object is on the call stack: it is freed on the next tick.
    m_endedStreams.push_back(std::move(it->second));
    // Must precede the lookup below: sinkInputAppeared() returns at once for an index that is
    // still listed.
    m_applicationStreams.erase(it);
    if (m_mixer) {
        m_mixer->remove(sinkInput);
    }
    // A playback stream that moved to another output ends its monitor too; it is followed there.
    if (followAgain) {
        // Done after an end but not after a failure, where asking again at once could repeat the
        // same failure without pause.
        sinkInputAppeared(sinkInput);
    }
}

void SystemAudioCapture::Session::mixTick()
{
    // The timer's callback is not running inside any stream's handler, so the ended streams can be
    // destroyed here.
    m_endedStreams.clear();
    // At clock 10.000 s this takes the mix up to 9.950 s; a tick 20 ms later takes it up to 9.970
    // s, which is 960 samples at 48 kHz.
    flushMix(monotonicHostSeconds() - kMixHoldback);
    // Each tick schedules the next one, so cancelling the timer once ends the series.
    m_mixTimer->start(kMixInterval, [this] { mixTick(); });
}

void SystemAudioCapture::Session::flushMix(double until)
{
    if (!m_mixer) {
        return;
    }
    if (std::optional<ApplicationAudioMixer::Chunk> chunk = m_mixer->take(until)) {
        deliver(std::move(chunk->samples), capturedSampleRate, chunk->presentationTime);
    }
}

void SystemAudioCapture::Session::deliver(std::vector<float>&& samples, int sampleRate, double presentationTime)
{
    if (samples.empty()) {
        return;
    }
    // The delegate is kept alive for the length of the call. From stopNow() that call is made on
    // the stopping thread with the loop's lock held, so the delegate should return quickly.
    if (const std::shared_ptr<AudioCaptureDelegate> delegate = m_delegate.lock()) {
        delegate->didCapture(std::move(samples), sampleRate, presentationTime);
    }
}

} // namespace kelvra
