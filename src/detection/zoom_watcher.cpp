#include "detection/zoom_watcher.h"

#include "base/logger.h"
#include "detection/zoom_audio_evidence.h"
#include "detection/zoom_meeting_evidence.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace kelvra {
namespace {

const QString category = QStringLiteral("detection");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString sourceName(bool audio)
{
    return audio ? QStringLiteral("audio") : QStringLiteral("windows");
}

} // namespace

ZoomWatcher::ZoomWatcher(Sources sources, QObject* parent) : ZoomWatcher(std::move(sources), Timing{}, parent) {}

ZoomWatcher::ZoomWatcher(Sources sources, Timing timing, QObject* parent)
    : QObject(parent), m_sources(std::move(sources)), m_timing(std::move(timing))
{
}

ZoomWatcher::~ZoomWatcher() = default;

void ZoomWatcher::setCallbacks(std::function<void(SystemAudioSource, QString)> onMeetingStarted, std::function<void()> onMeetingEnded)
{
    m_onMeetingStarted = std::move(onMeetingStarted);
    m_onMeetingEnded = std::move(onMeetingEnded);
}

void ZoomWatcher::log(const QString& message)
{
    KelvraLogger::log(category, message);
    Q_EMIT logged(message);
}

void ZoomWatcher::startWatching()
{
    if (m_launchTimer != nullptr) {
        return;
    }
    // Launches and quits are seen by looking through the processes now and then.
    m_launchTimer = new QTimer(this);
    m_launchTimer->setInterval(m_timing.launchScanInterval);
    connect(m_launchTimer, &QTimer::timeout, this, &ZoomWatcher::scanForZoom);
    m_launchTimer->start();
    scanForZoom();
}

void ZoomWatcher::scanForZoom()
{
    std::optional<ZoomClient> found = m_sources.processes->findZoomClient();
    if (!found) {
        if (m_zoom) {
            zoomTerminated();
        }
        return;
    }
    if (m_zoom) {
        const qint64 main = m_zoom->mainPid();
        const auto same = std::find_if(found->processes.begin(), found->processes.end(), [main](const ZoomProcess& p) { return p.pid == main; });
        if (same != found->processes.end()) {
            // The same client, perhaps with helper processes come or gone; it keeps its main process.
            std::rotate(found->processes.begin(), same, same + 1);
            m_zoom = std::move(found);
            return;
        }
        // The client we knew has gone and another one runs.
        zoomTerminated();
    }
    m_zoom = std::move(found);
    log(QStringLiteral("Zoom client running pid=%1").arg(m_zoom->mainPid()));
    startPollingForMeeting();
}

void ZoomWatcher::startPollingForMeeting()
{
    if (m_pollTimer != nullptr) {
        return;
    }
    m_pollTimer = new QTimer(this);
    m_pollTimer->setInterval(m_timing.pollInterval);
    connect(m_pollTimer, &QTimer::timeout, this, [this] {
        if (!m_pollInFlight) {
            checkForMeeting();
        }
    });
    m_pollTimer->start();
    checkForMeeting();
}

QCoro::Task<> ZoomWatcher::checkForMeeting()
{
    if (m_pollInFlight) {
        co_return;
    }
    if (!m_zoom || !m_sources.processes->isRunning(*m_zoom)) {
        zoomTerminated();
        co_return;
    }
    const ZoomClient zoom = *m_zoom;
    const quint64 zoomRun = m_zoomRun;

    const std::optional<QVector<ZoomWindowSnapshot>> windows =
        m_sources.windows ? m_sources.windows->windows(zoom) : std::nullopt;
    bool evidence = windows && ZoomMeetingEvidence::indicatesMeeting(*windows);
    QString line = QStringLiteral(" windows=") + (windows ? ZoomMeetingEvidence::describe(*windows) : QStringLiteral("(no window list)"));

    // The windows say nothing (or cannot be seen): a call plays and records at once.
    bool fromAudio = false;
    if (!evidence && m_sources.audio) {
        QPointer<ZoomWatcher> self(this);
        m_pollInFlight = true;
        const Result<AudioStreamOwners> owners = co_await m_sources.audio->streamOwners();
        if (!self || zoomRun != m_zoomRun) {
            co_return; // gone, or Zoom quit while the audio server answered
        }
        m_pollInFlight = false;
        if (owners) {
            const ZoomCallAudio audio = zoomCallAudio(*owners, zoom);
            evidence = audio.indicatesMeeting();
            fromAudio = evidence;
            line += QStringLiteral(" audio=") + audio.describe();
        } else {
            line += QStringLiteral(" audio=unavailable (") + owners.error().description() + QLatin1Char(')');
        }
    }
    line.prepend(QStringLiteral("meetingEvidence=") + boolText(evidence));
    Q_EMIT polled(evidence, line);
    if (m_lastLoggedMeetingEvidence != evidence) {
        m_lastLoggedMeetingEvidence = evidence;
        log(line);
    }

    switch (m_stabilizer.observe(evidence)) {
    case MeetingPresenceStabilizer::Transition::none:
        break;
    case MeetingPresenceStabilizer::Transition::started:
        if (m_timing.now() < m_retryAfter) {
            // Within the back-off: swallowed; two fresh confirmations are needed later.
            m_stabilizer.reset();
            break;
        }
        if (m_resolvingMeeting || m_deliveredStart) {
            break;
        }
        m_resolvingMeeting = true;
        resolveShareableApplication(windows.value_or(QVector<ZoomWindowSnapshot>{}), ++m_resolution,
                                    fromAudio ? EvidenceSource::audio : EvidenceSource::windows);
        break;
    case MeetingPresenceStabilizer::Transition::ended:
        m_resolvingMeeting = false;
        ++m_resolution;
        if (m_deliveredStart) {
            m_deliveredStart = false;
            log(QStringLiteral("Meeting ended"));
            if (m_onMeetingEnded) {
                m_onMeetingEnded();
            }
        }
        break;
    }
}

QCoro::Task<> ZoomWatcher::resolveShareableApplication(QVector<ZoomWindowSnapshot> fallbackWindows, quint64 resolution,
                                                       EvidenceSource source)
{
    // The audio server stands in for the capture service's shareable content: Zoom's audio can be
    // recorded when the server knows the client's streams, or (streams come when the call's audio
    // does) while the client runs.
    std::optional<AudioStreamOwners> owners;
    if (m_sources.audio) {
        QPointer<ZoomWatcher> self(this);
        Result<AudioStreamOwners> answer = co_await m_sources.audio->streamOwners();
        if (!self || resolution != m_resolution) {
            co_return; // the meeting ended, Zoom quit or the start was given up meanwhile
        }
        if (!answer) {
            forgetMeeting();
            m_retryAfter = m_timing.now() + m_timing.retryDelay;
            log(QStringLiteral("Could not resolve Zoom capture target; will retry: ") + answer.error().description());
            co_return;
        }
        owners = std::move(answer).value();
    }
    if (!m_stabilizer.isInMeeting || !m_zoom) {
        m_resolvingMeeting = false;
        co_return;
    }
    const ZoomClient zoom = *m_zoom;
    const bool knownToAudioServer =
        owners && (std::any_of(owners->playback.begin(), owners->playback.end(), [&](const AudioStreamOwner& o) { return isZoomStream(o, zoom); }) ||
                   std::any_of(owners->recording.begin(), owners->recording.end(), [&](const AudioStreamOwner& o) { return isZoomStream(o, zoom); }));
    if (!knownToAudioServer && !m_sources.processes->isRunning(zoom)) {
        // Nothing of Zoom to record: no start until this meeting has been seen to end.
        m_resolvingMeeting = false;
        co_return;
    }
    m_resolvingMeeting = false;
    m_deliveredStart = true;
    const QString title = ZoomMeetingEvidence::bestMeetingTitle(fallbackWindows);
    const QString line = QStringLiteral("Meeting started title=%1 pid=%2 evidence=%3")
                             .arg(title, QString::number(zoom.mainPid()), sourceName(source == EvidenceSource::audio));
    // A start asked for again after a refusal (say, during a manual recording) is not logged again.
    if (line != m_refusedStart) {
        log(line);
    }
    m_lastStart = line;
    if (m_onMeetingStarted) {
        m_onMeetingStarted(SystemAudioSource::application(zoom.application()), title);
    }
}

void ZoomWatcher::recordingStartFailed()
{
    if (m_refusedStart != m_lastStart) {
        m_refusedStart = m_lastStart;
        log(QStringLiteral("Recording did not start; asking again after %1 ms").arg(m_timing.retryDelay.count()));
    }
    forgetMeeting();
    m_retryAfter = m_timing.now() + m_timing.retryDelay;
}

void ZoomWatcher::forgetMeeting()
{
    m_stabilizer.reset();
    m_resolvingMeeting = false;
    m_deliveredStart = false;
    ++m_resolution;
}

void ZoomWatcher::zoomTerminated()
{
    if (m_zoom) {
        log(QStringLiteral("Zoom client quit pid=%1").arg(m_zoom->mainPid()));
        m_zoom.reset();
    }
    delete m_pollTimer;
    m_pollTimer = nullptr;
    ++m_zoomRun;
    m_pollInFlight = false;
    m_stabilizer.reset();
    m_resolvingMeeting = false;
    ++m_resolution;
    m_lastLoggedMeetingEvidence.reset();
    m_refusedStart.clear();
    if (m_deliveredStart) {
        m_deliveredStart = false;
        log(QStringLiteral("Meeting ended"));
        if (m_onMeetingEnded) {
            m_onMeetingEnded();
        }
    }
}

} // namespace kelvra
