#include "cli_command.h"

#include "app/kelvra_config.h"
#include "audio/capture/audio_server.h"
#include "audio/capture/audio_server_error.h"
#include "audio/capture/audio_server_title.h"
#include "audio/capture/pulse/pulse_audio_server.h"
#include "audio/host_clock.h"

#include <QCoroTask>
#include <QThread>

#include <atomic>

namespace kelvra::cli {
namespace {

// Counts what a short probe of system audio delivers, in seconds of audio.
class ProbeDelegate : public AudioCaptureDelegate {
public:
    void didCapture(std::vector<float> samples, int sampleRate, double) override
    {
        if (sampleRate > 0) m_microseconds += static_cast<long long>(samples.size()) * 1'000'000 / sampleRate;
    }
    double seconds() const { return static_cast<double>(m_microseconds.load()) / 1e6; }

private:
    std::atomic<long long> m_microseconds{0};
};

// Records all system audio for a moment: true when audio arrived.
Status<> probeSystemAudio(const AudioServer& server)
{
    auto probe = std::make_shared<ProbeDelegate>();
    const std::unique_ptr<SystemAudioCapturing> capture = server.makeSystemAudioCapture();
    capture->setDelegate(probe);
    Status<> started = QCoro::waitFor(capture->start(SystemAudioSource::allSystemAudio()));
    if (!started) {
        return started;
    }
    const double deadline = monotonicHostSeconds() + 2.0;
    while (probe->seconds() < 0.1 && monotonicHostSeconds() < deadline) {
        QThread::msleep(20);
    }
    QCoro::waitFor(capture->stop());
    if (probe->seconds() == 0) {
        return AudioServerError(AudioServerError::Kind::streamFailed, QStringLiteral("no audio arrived within 2 s"));
    }
    return Ok{};
}

int doctor(const QStringList& arguments)
{
    if (!arguments.isEmpty()) {
        return usageError();
    }
    bool healthy = true;
    const PulseAudioServer audioServer;
    const Result<AudioServerSnapshot> server = audioServer.query();
    if (!server) {
        printLine(QStringLiteral("Audio server: not available at %1: %2").arg(audioServer.address(), server.error().description()));
        printLine(QStringLiteral("Recording needs PulseAudio or PipeWire's pulse server running for this user."));
        return 1;
    }
    printLine(QStringLiteral("Audio server: %1 at %2").arg(audioServerTitle(server->serverName, server->serverVersion), server->serverAddress));

    printLine(QStringLiteral("Input devices (* = default):"));
    if (server->inputDevices.isEmpty()) {
        printLine(QStringLiteral("  none: there is no microphone to record"));
        healthy = false;
    }
    for (const MicrophoneDevice& device : server->inputDevices) {
        const bool isDefault = server->defaultInput && server->defaultInput->id == device.id;
        printLine(QStringLiteral("  %1 %2 [%3]").arg(isDefault ? QStringLiteral("*") : QStringLiteral(" "), device.name, device.id));
    }
    if (!server->inputDevices.isEmpty() && !server->defaultInput) {
        printLine(QStringLiteral("  no default input device: set one, or choose a microphone in the settings"));
    }

    const KelvraConfig config = KelvraConfig::load();
    if (config.microphoneDeviceID) {
        const auto chosen = std::find_if(server->inputDevices.begin(), server->inputDevices.end(),
                                         [&config](const MicrophoneDevice& d) { return d.id == *config.microphoneDeviceID; });
        printLine(chosen != server->inputDevices.end()
                      ? QStringLiteral("Microphone in the settings: %1").arg(chosen->name)
                      : QStringLiteral("Microphone in the settings: %1 is not available; the default input is used")
                            .arg(*config.microphoneDeviceID));
    } else {
        printLine(QStringLiteral("Microphone in the settings: the default input"));
    }

    if (!server->defaultOutput) {
        printLine(QStringLiteral("System audio: cannot be captured: there is no default output"));
        return 1;
    }
    const Status<> probe = probeSystemAudio(audioServer);
    if (probe) {
        printLine(QStringLiteral("System audio: can be captured (output \"%1\" [%2])")
                      .arg(server->defaultOutput->description, server->defaultOutput->name));
    } else {
        printLine(QStringLiteral("System audio: cannot be captured: %1").arg(probe.error().description()));
        healthy = false;
    }
    return healthy ? 0 : 1;
}

const CommandRegistration registration{{
    QStringLiteral("doctor"),
    QStringLiteral("doctor"),
    QStringLiteral("check the audio server: list input devices and test system-audio capture"),
    doctor,
    QStringLiteral("Lists the audio server's input devices and checks that system audio can be recorded; exits with 1\nwhen the audio server cannot be reached or system audio cannot be captured."),
}};

} // namespace
} // namespace kelvra::cli
