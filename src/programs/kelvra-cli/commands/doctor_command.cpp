/*
 * Checks whether this machine can record and prints one line per finding. A single query of the
 * audio server supplies the snapshot that the device list, the comparison with the saved
 * microphone and the output check all read; the closing probe then tests a system-audio capture.
 * An unreachable server or a missing default output ends the run at once with 1, because the steps
 * after it have nothing to work on. Other failures only clear a flag, so the remaining checks
 * still print before the exit code is chosen.
 */
#include "cli_command.h"

#include "app/kelvra_config.h"
#include "audio/capture/audio_capture_check.h"
#include "audio/capture/audio_server.h"
#include "audio/capture/audio_server_title.h"
#include "audio/capture/pulse/pulse_audio_server.h"

#include <QCoroTask>

namespace kelvra::cli {
namespace {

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
        // The run goes on to the system-audio test, but the exit code will be 1 even if that test
        // passes.
        healthy = false;
    }
    for (const MicrophoneDevice& device : server->inputDevices) {
        // Devices are matched by id. The default may be absent, so it is tested before it is read;
        // then no row gets a star.
        const bool isDefault = server->defaultInput && server->defaultInput->id == device.id;
        printLine(QStringLiteral("  %1 %2 [%3]").arg(isDefault ? QStringLiteral("*") : QStringLiteral(" "), device.name, device.id));
    }
    // A hint only: the health flag stays as it is, as it does below when the saved microphone is
    // not in the list.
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

    // Must come before the probe, and also guards the reads of the default output in the success
    // message.
    if (!server->defaultOutput) {
        printLine(QStringLiteral("System audio: cannot be captured: there is no default output"));
        return 1;
    }
    const Status<> probe = QCoro::waitFor(probeSystemAudio(audioServer));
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
