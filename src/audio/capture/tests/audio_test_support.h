#pragma once

// Helpers for tests against a real audio server: players, a private server, and signal measures.

#include "audio/capture/audio_capture_delegate.h"
#include "audio/host_clock.h"
#include "test_environment.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include <csignal>

namespace kelvra::testing {

inline std::vector<float> sine(double frequency, double seconds, int rate = 48000, float amplitude = 0.5F)
{
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / rate));
    }
    return samples;
}

// Power of one frequency in a signal (Goertzel), normalised so a full-length sine of amplitude A
// gives about A^2 / 4.
inline double tonePower(const std::vector<float>& samples, int rate, double frequency, std::size_t from = 0,
                        std::size_t count = SIZE_MAX)
{
    const std::size_t end = std::min(samples.size(), count == SIZE_MAX ? samples.size() : from + count);
    if (from >= end) {
        return 0;
    }
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    double s1 = 0;
    double s2 = 0;
    for (std::size_t i = from; i < end; ++i) {
        const double s0 = samples[i] + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = static_cast<double>(end - from);
    return (s1 * s1 + s2 * s2 - coefficient * s1 * s2) / (n * n);
}

inline double rms(const std::vector<float>& samples, std::size_t from = 0, std::size_t count = SIZE_MAX)
{
    const std::size_t end = std::min(samples.size(), count == SIZE_MAX ? samples.size() : from + count);
    if (from >= end) {
        return 0;
    }
    double sum = 0;
    for (std::size_t i = from; i < end; ++i) {
        sum += static_cast<double>(samples[i]) * samples[i];
    }
    return std::sqrt(sum / static_cast<double>(end - from));
}

// The stretches of a signal that are loud (RMS above `threshold` in blocks of `block` samples), as
// (first sample, sample count) pairs.
inline std::vector<std::pair<std::size_t, std::size_t>> loudStretches(const std::vector<float>& samples, std::size_t block = 4800,
                                                                      double threshold = 0.1)
{
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    bool loud = false;
    for (std::size_t from = 0; from + block <= samples.size(); from += block) {
        const bool blockLoud = rms(samples, from, block) > threshold;
        if (blockLoud && !loud) {
            stretches.emplace_back(from, 0);
        }
        if (blockLoud) {
            stretches.back().second += block;
        }
        loud = blockLoud;
    }
    return stretches;
}

// Collects what a capture source delivers, from its thread.
class CapturedAudio : public AudioCaptureDelegate {
public:
    struct Chunk {
        std::size_t count;
        int rate;
        double presentationTime;
        double arrival;
    };

    void didCapture(std::vector<float> samples, int sampleRate, double presentationTime) override
    {
        const double arrival = monotonicHostSeconds();
        std::lock_guard lock(m_mutex);
        m_chunks.push_back({samples.size(), sampleRate, presentationTime, arrival});
        m_samples.insert(m_samples.end(), samples.begin(), samples.end());
    }

    std::vector<float> samples() const
    {
        std::lock_guard lock(m_mutex);
        return m_samples;
    }
    std::vector<Chunk> chunks() const
    {
        std::lock_guard lock(m_mutex);
        return m_chunks;
    }
    std::size_t chunkCount() const
    {
        std::lock_guard lock(m_mutex);
        return m_chunks.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<float> m_samples;
    std::vector<Chunk> m_chunks;
};

// Plays float samples (48 kHz mono) through the audio server with a latency of 100 ms, so the null
// sinks of the test server render them nearly in real time, yet a busy machine does not starve the
// player (its underruns would show up as glitches). The samples are read from a file: a pipe fed by
// this process could run dry under load, and the player's underruns would show up as glitches.
// `program` may be a copy of pacat under another name, which is how a test stands in for a given
// application.
class Player {
public:
    explicit Player(const std::vector<float>& samples, const QString& device = {}, const QString& program = QStringLiteral("pacat"))
    {
        QFile file(m_dir.path() + QStringLiteral("/samples.raw"));
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(samples.data()), static_cast<qint64>(samples.size() * sizeof(float))) < 0) {
            return;
        }
        file.close();
        QStringList arguments{QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=float32le"),
                              QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=100")};
        if (!device.isEmpty()) {
            arguments << QStringLiteral("--device=") + device;
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardInputFile(file.fileName());
        m_process.start(program, arguments);
        m_process.waitForStarted(5000);
    }
    ~Player()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool waitForFinished(int milliseconds = 30000) { return m_process.waitForFinished(milliseconds) && m_process.exitCode() == 0; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

// Waits, serving events, until `condition` holds or `milliseconds` pass.
template <typename Condition>
bool waitFor(Condition condition, int milliseconds)
{
    const double deadline = monotonicHostSeconds() + milliseconds / 1000.0;
    while (!condition()) {
        if (monotonicHostSeconds() > deadline) {
            return false;
        }
        QTest::qWait(10);
    }
    return true;
}

// A private server's configuration with speakers (the default output) and a microphone fed by
// playing into the sink "feed".
inline QString speakersAndMicrophoneServerScript()
{
    return QStringLiteral("load-module module-null-sink sink_name=speakers rate=48000\n"
                          "load-module module-null-sink sink_name=feed rate=48000\n"
                          "load-module module-remap-source master=feed.monitor source_name=mic\n"
                          "set-default-sink speakers\nset-default-source mic");
}

// The audio server scripts/test-env runs (KELVRA_AUDIO_SERVER): the tests' private servers are of
// the same kind, so that every behaviour is tried on the server the environment stands for.
inline bool testEnvironmentRunsPipeWire() { return qgetenv("KELVRA_AUDIO_SERVER") == "pipewire"; }

// An audio server of the test's own, with the given configuration (lines of PulseAudio's command
// language: "load-module ...", "set-default-sink ..."): PulseAudio on a socket in a temporary folder,
// or, when the test environment runs PipeWire, PipeWire with WirePlumber and its pulse server under
// a runtime folder of its own, configured through pactl. It can be killed and started again on the
// same socket.
class PrivateAudioServer {
public:
    explicit PrivateAudioServer(const QString& configuration) : m_configuration(configuration)
    {
        if (m_pipeWire) {
            // Like the test environment's: no sound cards, cameras or Bluetooth devices.
            writeFile(QStringLiteral("config/wireplumber/main.lua.d/51-no-devices.lua"),
                      "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n");
            writeFile(QStringLiteral("config/wireplumber/bluetooth.lua.d/51-no-devices.lua"), "bluez_monitor.enabled = false\n");
            return;
        }
        writeFile(QStringLiteral("server.pa"), QByteArrayLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=") +
                                                   QFile::encodeName(socketPath()) + '\n' + configuration.toUtf8() + '\n');
    }
    ~PrivateAudioServer() { kill(); }

    QString socketPath() const { return m_dir.path() + (m_pipeWire ? QStringLiteral("/runtime/pulse/native") : QStringLiteral("/native")); }
    QString address() const { return QStringLiteral("unix:") + socketPath(); }

    bool start() { return m_pipeWire ? startPipeWire() : startPulseAudio(); }

    void kill()
    {
        for (auto& process : m_processes) {
            if (process->state() != QProcess::NotRunning) {
                ::kill(static_cast<pid_t>(process->processId()), SIGKILL);
                process->waitForFinished(5000);
            }
            m_output += QString::fromLocal8Bit(process->readAll());
        }
        m_processes.clear();
        QFile::remove(socketPath());
        // A new PipeWire must not be taken for started by the socket of the one killed.
        QFile::remove(m_dir.path() + QStringLiteral("/runtime/pipewire-0"));
        QFile::remove(m_dir.path() + QStringLiteral("/runtime/pipewire-0.lock"));
    }

    QString output()
    {
        for (auto& process : m_processes) {
            m_output += QString::fromLocal8Bit(process->readAll());
        }
        return std::exchange(m_output, {});
    }

private:
    void writeFile(const QString& name, const QByteArray& content) const
    {
        const QString path = m_dir.path() + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(content);
        }
    }

    QProcess& launch(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                     QProcess::ProcessChannelMode channels = QProcess::MergedChannels)
    {
        auto& process = *m_processes.emplace_back(std::make_unique<QProcess>());
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(channels);
        process.start(program, arguments);
        process.waitForStarted(5000);
        return process;
    }

    bool running() const
    {
        return std::all_of(m_processes.begin(), m_processes.end(),
                           [](const auto& process) { return process->state() == QProcess::Running; });
    }

    bool waitForSocket(const QString& path)
    {
        return waitFor([&] { return QFile::exists(path) || !running(); }, 10000) && running();
    }

    bool startPulseAudio()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        QDir(m_dir.path()).mkpath(QStringLiteral("runtime"));
        QDir(m_dir.path()).mkpath(QStringLiteral("state"));
        environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), m_dir.path() + QStringLiteral("/runtime"));
        environment.insert(QStringLiteral("PULSE_STATE_PATH"), m_dir.path() + QStringLiteral("/state"));
        environment.remove(QStringLiteral("PULSE_SERVER"));
        // The session bus name belongs to the test environment's own server.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        QProcess& server = launch(QStringLiteral("pulseaudio"),
                                  {QStringLiteral("-n"), QStringLiteral("-F"), m_dir.path() + QStringLiteral("/server.pa"),
                                   QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                                   QStringLiteral("--disallow-exit=no"), QStringLiteral("--log-target=stderr")},
                                  environment);
        return server.state() == QProcess::Running && waitForSocket(socketPath());
    }

    bool startPipeWire()
    {
        const QString runtime = m_dir.path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), runtime);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
        environment.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.path() + QStringLiteral("/state"));
        environment.remove(QStringLiteral("PULSE_SERVER"));
        environment.remove(QStringLiteral("PIPEWIRE_REMOTE"));
        // WirePlumber needs a session bus, and the names on the test environment's (the pulse
        // server's among them) belong to its own server: this one gets a bus of its own.
        environment.remove(QStringLiteral("DISPLAY"));
        QProcess& bus = launch(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")},
                               environment, QProcess::ForwardedErrorChannel);
        bus.setReadChannel(QProcess::StandardOutput);
        if (!waitFor([&] { return bus.canReadLine() || bus.state() != QProcess::Running; }, 10000) || !bus.canReadLine()) {
            return false;
        }
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLocal8Bit(bus.readLine()).trimmed());
        launch(QStringLiteral("pipewire"), {}, environment);
        if (!waitForSocket(runtime + QStringLiteral("/pipewire-0"))) {
            return false;
        }
        launch(QStringLiteral("wireplumber"), {}, environment);
        launch(QStringLiteral("pipewire-pulse"), {}, environment);
        if (!waitForSocket(socketPath())) {
            return false;
        }
        for (const QString& line : m_configuration.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QStringList command = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // WirePlumber keeps the defaults and may still be starting: set them until they hold.
            if (command.front().startsWith(QStringLiteral("set-default-"))) {
                const QStringList get{QStringLiteral("get-default-") + command.front().mid(12)};
                const auto holds = [&] {
                    if (pactl(get).value_or(QString()).trimmed() == command.back()) {
                        return true;
                    }
                    pactl(command);
                    return false;
                };
                if (!waitFor(holds, 10000)) {
                    m_output += QStringLiteral("the default did not become ") + command.back() + QLatin1Char('\n');
                    return false;
                }
            } else if (!pactl(command)) {
                return false;
            }
        }
        return running();
    }

    // Runs pactl against this server; its output, or nothing when it failed.
    std::optional<QString> pactl(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), address());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("pactl"), arguments);
        if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            m_output += QStringLiteral("pactl ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(": ") +
                QString::fromLocal8Bit(process.readAllStandardError());
            return std::nullopt;
        }
        return QString::fromLocal8Bit(process.readAllStandardOutput());
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/kelvra-pulse-XXXXXX")};
    QString m_configuration;
    bool m_pipeWire = testEnvironmentRunsPipeWire();
    std::vector<std::unique_ptr<QProcess>> m_processes;
    QString m_output;
};

// Points libpulse at another server for as long as the object lives.
class ServerAddressOverride {
public:
    explicit ServerAddressOverride(const QString& address) : m_previous(qgetenv("PULSE_SERVER"))
    {
        qputenv("PULSE_SERVER", address.toLocal8Bit());
    }
    ~ServerAddressOverride() { qputenv("PULSE_SERVER", m_previous); }
    ServerAddressOverride(const ServerAddressOverride&) = delete;
    ServerAddressOverride& operator=(const ServerAddressOverride&) = delete;

private:
    QByteArray m_previous;
};

} // namespace kelvra::testing
