/*
 * Drives one capture through the states idle, starting, running and recovering, with the loop's
 * lock guarding them. A start tears down old work, connects, lets the subclass open its streams
 * and reports through m_startDone, whether the outcome comes from the streams, the connection, the
 * deadline or a stop. Once running, a lost connection or ended streams lead to recovering, where a
 * timer retries without limit until the streams open or the session is stopped. m_attempt rises at
 * each step that makes older work stale, so a late stream result is ignored.
 */
#include "audio/capture/pulse/pulse_capture_session.h"

#include "base/logger.h"

#include <QFuture>
#include <QPromise>
#include <QCoroFuture>

#include <memory>

namespace kelvra::pulse {

CaptureSession::CaptureSession(const char* threadName, QString logName)
    : m_logName(std::move(logName)), m_loop(threadName), m_connection(m_loop, QStringLiteral("Kelvra")), m_requests(m_connection),
      m_startDeadline(m_loop), m_retry(m_loop)
{
}

CaptureSession::~CaptureSession()
{
    // The subclass has already stopped; this only makes sure the thread is gone before the members.
    m_loop.stop();
}

bool CaptureSession::isRunning()
{
    LoopLock lock(m_loop);
    // A session in recovery still counts as running, so callers see no stop during a gap; one that
    // is still starting does not count.
    return m_state == State::running || m_state == State::recovering;
}

Status<> CaptureSession::startSession()
{
    if (!m_loop.start()) {
        return AudioServerError(AudioServerError::Kind::unavailable, QStringLiteral("cannot start the audio thread"));
    }
    LoopLock lock(m_loop);
    std::optional<Status<>> outcome;
    begin([this, &outcome](Status<> result) {
        outcome = std::move(result);
        m_loop.signal();
    });
    // The start has its own deadline; the extra second only guards against a loop that stopped.
    if (!m_loop.waitUntil([&outcome] { return outcome.has_value(); }, kStartTimeout + std::chrono::seconds(1))) {
        teardown();
        m_state = State::idle;
        // The completion refers to the local `outcome`, so it must be dropped before this function
        // returns; a later stopSession() would otherwise call it.
        m_startDone = nullptr;
        return AudioServerError(AudioServerError::Kind::timedOut, QStringLiteral("start did not finish"));
    }
    return *outcome;
}

QCoro::Task<Status<>> CaptureSession::startSessionAsync()
{
    if (!m_loop.start()) {
        co_return AudioServerError(AudioServerError::Kind::unavailable, QStringLiteral("cannot start the audio thread"));
    }
    // Shared because std::function needs a copyable callable and QPromise can only be moved.
    auto promise = std::make_shared<QPromise<Status<>>>();
    QFuture<Status<>> future = promise->future();
    promise->start();
    {
        // The lock is released before co_await: the coroutine may resume on another thread, and
        // the loop needs the lock to make progress.
        LoopLock lock(m_loop);
        begin([promise](Status<> result) {
            promise->addResult(std::move(result));
            promise->finish();
        });
    }
    co_return co_await future;
}

void CaptureSession::stopSession()
{
    if (!m_loop.isRunning()) {
        return;
    }
    LoopLock lock(m_loop);
    teardown();
    m_state = State::idle;
    // teardown() has cancelled the deadline, so nothing else would answer a start that is still
    // waiting.
    if (m_startDone) {
        finishStart(AudioServerError(AudioServerError::Kind::unavailable, QStringLiteral("capture stopped while starting")));
    }
}

void CaptureSession::begin(Completion done)
{
    // Starting over a live session is allowed: its streams and connection are closed first. The
    // caller holds the loop's lock.
    teardown();
    m_state = State::starting;
    m_startDone = std::move(done);
    m_recoveryLogged = false;
    m_startDeadline.start(kStartTimeout, [this] {
        if (m_state != State::starting) {
            return;
        }
        teardown();
        m_state = State::idle;
        finishStart(AudioServerError(AudioServerError::Kind::timedOut, QStringLiteral("no answer from ") + Connection::serverAddress()));
    });
    connect();
}

void CaptureSession::connect()
{
    ++m_attempt;
    m_connection.connect({[this] { connected(); }, [this](const AudioServerError& error) { connectFailed(error); },
                          [this] { connectionLost(); }},
                         kStartTimeout);
}

void CaptureSession::connected()
{
    // The number ties a result to this opening. If it is 7 here and a loss raises m_attempt to 8,
    // the result of opening 7 is dropped.
    const std::uint64_t attempt = ++m_attempt;
    openStreams([this, attempt](Status<> outcome) {
        if (attempt == m_attempt) {
            opened(std::move(outcome));
        }
    });
}

void CaptureSession::opened(Status<> outcome)
{
    // A failure during the start ends the session, while the same failure during recovery only
    // leads to another try.
    if (m_state == State::starting) {
        if (outcome) {
            m_state = State::running;
        } else {
            teardown();
            m_state = State::idle;
        }
        finishStart(std::move(outcome));
        return;
    }
    if (m_state != State::recovering) {
        return;
    }
    if (outcome) {
        m_state = State::running;
        m_recoveryLogged = false;
        KelvraLogger::log(QStringLiteral("recording"), m_logName + QStringLiteral(" capture resumed"));
    } else {
        // Only the streams are closed. The connection stays, so recover() can reopen on it without
        // connecting again.
        closeStreams();
        // One line per outage is enough; the flag is cleared when capture resumes or a new start
        // begins.
        if (!m_recoveryLogged) {
            KelvraLogger::log(QStringLiteral("recording"),
                              m_logName + QStringLiteral(" capture cannot resume yet error=") + outcome.error().description());
            m_recoveryLogged = true;
        }
        scheduleRecovery();
    }
}

void CaptureSession::connectFailed(const AudioServerError& error)
{
    if (m_state == State::starting) {
        teardown();
        m_state = State::idle;
        finishStart(error);
    } else if (m_state == State::recovering) {
        scheduleRecovery();
    }
}

void CaptureSession::connectionLost()
{
    ++m_attempt;
    // The connection calls this while its context still exists, so the streams can be released on
    // it. teardown() may close them again just below, so closeStreams() must accept being called
    // twice.
    closeStreams();
    m_requests.cancelAll();
    if (m_state == State::starting) {
        teardown();
        m_state = State::idle;
        finishStart(AudioServerError(AudioServerError::Kind::unavailable, QStringLiteral("the server closed the connection")));
        return;
    }
    if (m_state == State::running) {
        KelvraLogger::log(QStringLiteral("recording"), m_logName + QStringLiteral(" capture lost the audio server server=") +
                                                            Connection::serverAddress() + QStringLiteral("; retrying"));
        m_state = State::recovering;
    }
    if (m_state == State::recovering) {
        scheduleRecovery();
    }
}

void CaptureSession::streamsEnded(const QString& reason)
{
    if (m_state != State::running) {
        return;
    }
    ++m_attempt;
    closeStreams();
    KelvraLogger::log(QStringLiteral("recording"), m_logName + QStringLiteral(" capture stream ended reason=") + reason +
                                                        QStringLiteral("; reopening"));
    m_state = State::recovering;
    scheduleRecovery();
}

void CaptureSession::scheduleRecovery()
{
    // The delay does not grow: each failed try is followed by another 1000 ms wait.
    m_retry.start(kRetryDelay, [this] { recover(); });
}

void CaptureSession::recover()
{
    if (m_state != State::recovering) {
        return;
    }
    // After ended streams the connection is usually still ready and is used again; after a loss a
    // new one is needed.
    if (m_connection.isReady()) {
        connected();
    } else {
        connect();
    }
}

void CaptureSession::teardown()
{
    // Streams go before the connection that carries them. m_state and m_startDone are left alone,
    // so each caller sets the state and reports the outcome itself.
    ++m_attempt;
    m_startDeadline.cancel();
    m_retry.cancel();
    closeStreams();
    m_requests.cancelAll();
    m_connection.disconnect();
}

void CaptureSession::finishStart(Status<> outcome)
{
    m_startDeadline.cancel();
    if (!outcome) {
        KelvraLogger::log(QStringLiteral("recording"), m_logName + QStringLiteral(" capture could not start server=") +
                                                            Connection::serverAddress() + QStringLiteral(" error=") +
                                                            outcome.error().description());
    }
    // The completion is taken out before the call so that it runs once, even if it begins another
    // start. A moved-from std::function has no specified content, hence the explicit null.
    auto done = std::move(m_startDone);
    m_startDone = nullptr;
    if (done) {
        done(std::move(outcome));
    }
}

} // namespace kelvra::pulse
