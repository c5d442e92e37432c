#pragma once

#include "audio/capture/system_audio_source.h"
#include "detection/meeting_presence_stabilizer.h"
#include "detection/zoom_client.h"
#include "detection/zoom_sources.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVector>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace kelvra {

// Decides, without help from Zoom, when the user is in a Zoom meeting, and reports the start (with
// the audio to record and the meeting's title) and the end. It never records itself.
//
// While watching, it looks for the Zoom client among the running processes every
// launchScanInterval. While Zoom runs, it polls every pollInterval: the client's windows are the
// evidence (ZoomMeetingEvidence); when they show no meeting or cannot be listed (no X display, or
// a Wayland session where Zoom's windows are out of sight), the audio server is asked whether Zoom
// plays and records at once, which only a call does. The per-poll answer is smoothed by a
// MeetingPresenceStabilizer (2 polls to start, 5 to end). A confirmed start is checked against the
// audio server (the Zoom client must be known to it or still run) before the start is raised.
//
// Main thread only. Every wait (the audio server's answers) is a coroutine that holds the watcher
// weakly; a late answer that no longer belongs to the current meeting is dropped, so one meeting
// raises at most one start, and every start is followed by exactly one end.
class ZoomWatcher : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Sources {
        std::shared_ptr<ZoomProcessSource> processes;
        std::shared_ptr<ZoomWindowSource> windows;     // absent: no window list
        std::shared_ptr<AudioStreamSource> audio;      // absent: no audio evidence; Zoom is capturable while it runs
    };
    struct Timing {
        std::chrono::milliseconds pollInterval{1000};
        std::chrono::milliseconds launchScanInterval{2000};
        // After a refused or failed start, a confirmed start is ignored this long.
        std::chrono::milliseconds retryDelay{2000};
        Clock now = [] { return std::chrono::steady_clock::now(); };
    };

    explicit ZoomWatcher(Sources sources, QObject* parent = nullptr);
    ZoomWatcher(Sources sources, Timing timing, QObject* parent = nullptr);
    ~ZoomWatcher() override;

    void setCallbacks(std::function<void(SystemAudioSource application, QString title)> onMeetingStarted,
                      std::function<void()> onMeetingEnded);
    // Begins watching; a second call does nothing.
    void startWatching();
    // The start it raised could not become a recording: forget the meeting and find it again by
    // ordinary polling once retryDelay has passed.
    void recordingStartFailed();

    // The timers call these; tests drive them directly.
    void scanForZoom();
    QCoro::Task<> checkForMeeting();

    bool isWatching() const { return m_launchTimer != nullptr; }
    bool isPolling() const { return m_pollTimer != nullptr; }
    const std::optional<ZoomClient>& zoom() const { return m_zoom; }
    const MeetingPresenceStabilizer& stabilizer() const { return m_stabilizer; }
    bool hasDeliveredStart() const { return m_deliveredStart; }

Q_SIGNALS:
    // Each line the watcher writes to the log.
    void logged(const QString& message);
    // Each poll's verdict, written as the evidence log line, even when it did not change.
    void polled(bool meetingEvidence, const QString& evidence);

private:
    enum class EvidenceSource { windows, audio };

    void startPollingForMeeting();
    void zoomTerminated();
    void forgetMeeting();
    QCoro::Task<> resolveShareableApplication(QVector<ZoomWindowSnapshot> fallbackWindows, quint64 resolution, EvidenceSource source);
    void log(const QString& message);

    Sources m_sources;
    Timing m_timing;
    QTimer* m_launchTimer = nullptr; // present while watching
    QTimer* m_pollTimer = nullptr;   // present while Zoom runs and is polled
    std::optional<ZoomClient> m_zoom;
    MeetingPresenceStabilizer m_stabilizer;
    bool m_resolvingMeeting = false;
    bool m_deliveredStart = false;
    std::chrono::steady_clock::time_point m_retryAfter = std::chrono::steady_clock::time_point::min();
    std::optional<bool> m_lastLoggedMeetingEvidence;
    std::function<void(SystemAudioSource, QString)> m_onMeetingStarted;
    std::function<void()> m_onMeetingEnded;

    bool m_pollInFlight = false; // a poll waits for the audio server; timer ticks skip meanwhile
    quint64 m_zoomRun = 0;       // changes when Zoom quits: polls begun before are void
    quint64 m_resolution = 0;    // changes whenever a resolution starts or the meeting it serves is gone
    QString m_lastStart;         // the log line of the last start raised
    QString m_refusedStart;      // the same, once that start was refused
};

} // namespace kelvra
