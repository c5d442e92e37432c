#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace kelvra {

// One pending delayed call: the live notes session's wait before a scheduled update. A seam so
// tests drive the schedule with a clock of their own instead of waiting.
class UpdateTimer {
public:
    virtual ~UpdateTimer() = default;
    // Replaces any pending call: `fire` runs once, `delay` from now, on the main thread.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    // Drops the pending call, if any.
    virtual void stop() = 0;
};

// The real one, on a single-shot QTimer; nothing fires after it is destroyed.
class QtUpdateTimer final : public UpdateTimer {
public:
    QtUpdateTimer() { m_timer.setSingleShot(true); }

    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        QObject::disconnect(m_connection);
        m_connection = QObject::connect(&m_timer, &QTimer::timeout, &m_timer, std::move(fire));
        m_timer.start(delay);
    }
    void stop() override
    {
        m_timer.stop();
        QObject::disconnect(m_connection);
    }

private:
    QTimer m_timer;
    QMetaObject::Connection m_connection;
};

} // namespace kelvra
