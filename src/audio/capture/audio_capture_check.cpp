/*
 * Finds out whether a meeting can be recorded here and words the outcome for the user.
 * checkAudioCapture() queries the server, lets probeSystemAudio() record the default output's
 * monitor briefly, and passes both results to of(), which does no input or output itself.
 * summary() then condenses the three parts into one line.
 */
#include "audio/capture/audio_capture_check.h"

#include "audio/capture/audio_server_error.h"
#include "audio/capture/audio_server_title.h"
#include "audio/host_clock.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>

namespace kelvra {
namespace {

const QString notChecked = QStringLiteral("Not checked: no audio server answers.");

// Counts what a probe of system audio delivers, in microseconds of audio; chunks arrive on the
// capture's own thread.
class ProbeDelegate final : public AudioCaptureDelegate {
public:
    // The samples are mono, so their count over the rate is the duration: 480 at 48000 Hz add
    // 10000 microseconds. The total is atomic because the probing coroutine reads it while the
    // capture's thread adds to it.
    void didCapture(std::vector<float> samples, int sampleRate, double) override
    {
        if (sampleRate > 0) m_microseconds += static_cast<long long>(samples.size()) * 1'000'000 / sampleRate;
    }
    double seconds() const { return static_cast<double>(m_microseconds.load()) / 1e6; }

private:
    std::atomic<long long> m_microseconds{0};
};

// "a", "a and b", "a, b and c".
QString listed(const QStringList& items)
{
    // Covers both the empty list and a single item, which needs no "and".
    if (items.size() < 2) return items.join(QString());
    return QStringList(items.mid(0, items.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.last();
}

} // namespace

AudioCaptureCheck AudioCaptureCheck::of(const Result<AudioServerSnapshot>& snapshot, const std::optional<Status<>>& monitorRecorded)
{
    AudioCaptureCheck check;
    // Must return here, since everything below reads the snapshot's value.
    if (!snapshot) {
        check.server = {false, snapshot.error().description() + QStringLiteral(" Start PipeWire or PulseAudio for your user, then check again.")};
        check.microphone = {false, notChecked};
        check.systemAudio = {false, notChecked};
        return check;
    }
    check.serverName = audioServerFamily(snapshot->serverName);
    check.server = {true, check.serverName + QStringLiteral(" is running.")};

    // Devices without a default and no devices at all get different advice, because the user has
    // to do different things about them.
    if (snapshot->defaultInput) {
        check.microphone = {true, snapshot->defaultInput->name};
    } else if (!snapshot->inputDevices.isEmpty()) {
        check.microphone = {false, QStringLiteral("No microphone is the default input: choose one in the system's sound settings.")};
    } else {
        check.microphone = {false, QStringLiteral("No microphone found: connect one, or turn on an input in the system's sound settings.")};
    }

    if (!snapshot->defaultOutput) {
        check.systemAudio = {false, QStringLiteral("No audio output found, so there is nothing to record the other participants from.")};
    } else {
        const QString output = snapshot->defaultOutput->description.isEmpty() ? snapshot->defaultOutput->name : snapshot->defaultOutput->description;
        // Two conditions in one: the probe was tried, and the status it returned is a success.
        if (monitorRecorded && *monitorRecorded) {
            check.systemAudio = {true, QStringLiteral("What plays on \u201c%1\u201d can be recorded.").arg(output)};
        } else {
            // checkAudioCapture() probes whenever there is a default output, so "not tried"
            // appears only when of() is called with an output but no probe result.
            const QString reason = monitorRecorded ? monitorRecorded->error().description() : QStringLiteral("It was not tried.");
            check.systemAudio = {false, QStringLiteral("What plays on \u201c%1\u201d cannot be recorded: %2").arg(output, reason)};
        }
    }
    return check;
}

QString AudioCaptureCheck::summary() const
{
    if (ready()) {
        return QStringLiteral("%1, a microphone and system audio are ready.").arg(serverName);
    }
    // Comes before the list because without a server the other two parts are false only for want
    // of a check, and naming them would mislead.
    if (!server.found) {
        return QStringLiteral("Missing: an audio server.");
    }
    QStringList missing;
    if (!microphone.found) missing.append(QStringLiteral("a microphone"));
    if (!systemAudio.found) missing.append(QStringLiteral("system audio that can be recorded"));
    return QStringLiteral("Missing: %1.").arg(listed(missing));
}

QCoro::Task<Status<>> probeSystemAudio(const AudioServer& server, std::chrono::milliseconds wait)
{
    auto probe = std::make_shared<ProbeDelegate>();
    const std::unique_ptr<SystemAudioCapturing> capture = server.makeSystemAudioCapture();
    capture->setDelegate(probe);
    Status<> started = co_await capture->start(SystemAudioSource::allSystemAudio());
    if (!started) {
        co_return started;
    }
    const double deadline = monotonicHostSeconds() + std::chrono::duration<double>(wait).count();
    // Polls every 20 ms and ends early once 0.1 s of audio is in. Only the length counts, not the
    // level, so silence from an idle output is enough.
    while (probe->seconds() < 0.1 && monotonicHostSeconds() < deadline) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
    co_await capture->stop();
    // Less than the 0.1 s aimed at still passes; the probe fails only when nothing was counted by
    // the deadline.
    if (probe->seconds() == 0) {
        co_return AudioServerError(AudioServerError::Kind::streamFailed,
                                   QStringLiteral("no audio arrived within %1 s").arg(std::chrono::duration<double>(wait).count()));
    }
    co_return Ok{};
}

QCoro::Task<AudioCaptureCheck> checkAudioCapture(const AudioServer& server)
{
    // The query can block until its timeout, so it runs on a worker thread and leaves the caller's
    // event loop free. The lambda holds `server` by reference across the wait.
    auto querying = QtConcurrent::run([&server] { return server.query(); });
    const Result<AudioServerSnapshot> snapshot = co_await querying;
    std::optional<Status<>> monitorRecorded;
    // Without an output there is no monitor to probe; the result stays absent, and of() reports
    // the missing output instead.
    if (snapshot && snapshot->defaultOutput) {
        monitorRecorded = co_await probeSystemAudio(server);
    }
    co_return AudioCaptureCheck::of(snapshot, monitorRecorded);
}

} // namespace kelvra
