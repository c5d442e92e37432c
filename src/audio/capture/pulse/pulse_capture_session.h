#pragma once

#include "audio/capture/pulse/pulse_connection.h"
#include "audio/capture/pulse/pulse_loop.h"
#include "audio/capture/pulse/pulse_requests.h"
#include "base/result.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>

namespace kelvra::pulse {

// The life of one capture source on the audio server: its own loop thread and connection, a start
// that either opens every stream or fails with the reason (never hangs: the whole start is bounded
// by kStartTimeout), and recovery while running: when the server goes away or the source's streams
// end, the streams are reopened as soon as the server is back. Subclasses open and close the
// streams; everything they do runs on the loop's thread.
class CaptureSession {
public:
    static constexpr std::chrono::milliseconds kStartTimeout{5000};
    static constexpr std::chrono::milliseconds kRetryDelay{1000};

    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    bool isRunning();

protected:
    using Completion = std::function<void(Status<>)>;

    // `threadName` names the loop's thread; `logName` starts the log lines of recovery.
    CaptureSession(const char* threadName, QString logName);
    // Subclasses call stopSession() in their own destructor, before their streams go away.
    virtual ~CaptureSession();

    // From a thread other than the loop's. The first waits on the calling thread; the second
    // suspends the calling coroutine.
    Status<> startSession();
    QCoro::Task<Status<>> startSessionAsync();
    // Closes the streams and the connection; no stream handler runs afterwards.
    void stopSession();

    // The connection is ready: open the streams and call `opened` once with the outcome (unless
    // closeStreams() comes first). Called at start and again after each recovery.
    virtual void openStreams(Completion opened) = 0;
    // Drops every stream; no handler of theirs runs afterwards.
    virtual void closeStreams() = 0;

    // The subclass's streams stopped while the connection lives (a device went away): reopen them
    // after kRetryDelay.
    void streamsEnded(const QString& reason);

    Loop& loop() { return m_loop; }
    Connection& connection() { return m_connection; }
    Requests& requests() { return m_requests; }

private:
    enum class State { idle, starting, running, recovering };

    void begin(Completion done);
    void connect();
    void connected();
    void opened(Status<> outcome);
    void connectFailed(const AudioServerError& error);
    void connectionLost();
    void scheduleRecovery();
    void recover();
    void teardown();
    void finishStart(Status<> outcome);

    QString m_logName;
    Loop m_loop;
    Connection m_connection;
    Requests m_requests;
    Timer m_startDeadline;
    Timer m_retry;
    State m_state = State::idle;
    Completion m_startDone;
    std::uint64_t m_attempt = 0;
    bool m_recoveryLogged = false;
};

} // namespace kelvra::pulse
