// What the Zoom watcher costs on this machine with 300 processes and 50 windows, in CPU time of
// the watcher's own process: the look for the Zoom client through /proc (every 2 s), one poll of
// the client's windows with the evidence rules (every second while Zoom runs), and the audio
// server's answer about streams (asked when the windows show no meeting).
//
// Run inside the test environment, which has the display and the audio server:
//   scripts/test-env build/bench/bench_zoom_watcher_poll
#include "audio/capture/pulse/pulse_stream_owners.h"
#include "detection/linux/proc_zoom_processes.h"
#include "detection/linux/x11_zoom_windows.h"
#include "detection/zoom_watcher.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <memory>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace kelvra;

namespace {

constexpr int kProcesses = 300;
constexpr int kZoomWindows = 5;
constexpr int kOtherWindows = 45;

int processCount()
{
    return static_cast<int>(QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs).size());
}

// Sleeping children until the machine runs kProcesses processes; they end with the benchmark.
class ProcessCrowd {
public:
    ProcessCrowd()
    {
        while (processCount() < kProcesses) {
            const pid_t child = fork();
            if (child == 0) {
                execlp("sleep", "sleep", "3600", static_cast<char*>(nullptr));
                _exit(127);
            }
            m_children.push_back(child);
        }
    }
    ~ProcessCrowd()
    {
        for (const pid_t child : m_children) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> m_children;
};

// The fake Zoom client of the tests with its meeting windows, beside windows that are not its own.
class ZoomOnScreen {
public:
    ZoomOnScreen()
    {
        m_zoom.start(QStringLiteral(KELVRA_FAKE_ZOOM_PATH), {});
        m_zoom.waitForStarted();
        answer();
        send(QStringLiteral("window meeting 1000 700 Design review"));
        for (int i = 1; i < kZoomWindows; ++i) {
            send(QStringLiteral("window zoom%1 300 200 Participants %1").arg(i));
        }
        for (int i = 0; i < kOtherWindows; ++i) {
            send(QStringLiteral("nopid other%1 400 300 Document %1").arg(i));
        }
    }
    ~ZoomOnScreen()
    {
        m_zoom.write("quit\n");
        m_zoom.waitForFinished(10'000);
    }
    ZoomClient client() const { return ZoomClient{{ZoomProcess{m_zoom.processId(), m_zoom.processId()}}}; }

private:
    void send(const QString& command)
    {
        m_zoom.write(command.toUtf8() + '\n');
        answer();
    }
    void answer()
    {
        while (!m_zoom.canReadLine() && m_zoom.waitForReadyRead(10'000)) {
        }
        m_zoom.readLine();
    }

    QProcess m_zoom;
};

void BM_FindZoomClientAmong300Processes(benchmark::State& state)
{
    ProcessCrowd crowd;
    state.counters["processes"] = processCount();
    ProcZoomProcesses processes;
    processes.findZoomClient(); // every process judged once, as after the first scan
    for (auto _ : state) {
        benchmark::DoNotOptimize(processes.findZoomClient());
    }
}
BENCHMARK(BM_FindZoomClientAmong300Processes)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_FirstScanOf300Processes(benchmark::State& state)
{
    ProcessCrowd crowd;
    for (auto _ : state) {
        ProcZoomProcesses processes;
        benchmark::DoNotOptimize(processes.findZoomClient());
    }
}
BENCHMARK(BM_FirstScanOf300Processes)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

// One poll of the watcher while a meeting runs: is Zoom still running, its windows, the evidence.
void BM_WatcherPollWith50Windows(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        state.SkipWithError("needs the X display of scripts/test-env");
        return;
    }
    ProcessCrowd crowd;
    ZoomOnScreen screen;
    auto windows = std::make_shared<X11ZoomWindows>();
    // Shown once the window manager has taken them all.
    for (int attempt = 0; attempt < 100 && windows->windows(screen.client()).value_or(QVector<ZoomWindowSnapshot>{}).size() < kZoomWindows;
         ++attempt) {
        usleep(100'000);
    }
    ZoomWatcher::Timing timing;
    timing.pollInterval = std::chrono::hours(1); // the benchmark polls
    timing.launchScanInterval = std::chrono::hours(1);
    ZoomWatcher watcher({std::make_shared<ProcZoomProcesses>(), windows, nullptr}, timing);
    int seen = 0;
    QObject::connect(&watcher, &ZoomWatcher::polled, [&seen](bool meeting, const QString&) { seen += meeting ? 1 : 0; });
    watcher.startWatching();
    for (auto _ : state) {
        watcher.checkForMeeting();
    }
    if (seen != static_cast<int>(state.iterations()) + 1) {
        state.SkipWithError("the meeting was not seen at every poll");
    }
}
BENCHMARK(BM_WatcherPollWith50Windows)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_AudioStreamOwners(benchmark::State& state)
{
    if (qEnvironmentVariableIsEmpty("PULSE_SERVER")) {
        state.SkipWithError("needs the audio server of scripts/test-env");
        return;
    }
    PulseStreamOwners owners;
    (void)owners.ask(); // connected
    for (auto _ : state) {
        benchmark::DoNotOptimize(owners.ask());
    }
}
BENCHMARK(BM_AudioStreamOwners)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

} // namespace

int main(int argc, char** argv)
{
    // What the watcher logs goes to a home of its own.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QDir().mkpath(home.path() + QStringLiteral("/kelvra"));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
