#pragma once

#include <pulse/mainloop-api.h>
#include <pulse/thread-mainloop.h>

#include <chrono>
#include <functional>

namespace kelvra::pulse {

// A pulse threaded main loop: one thread of our own on which every callback of the streams and
// contexts attached to it runs, with the loop's lock held. Other threads take the lock (LoopLock)
// before touching those objects.
class Loop {
public:
    explicit Loop(const char* threadName);
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Starts the thread if it is not running. False when it could not be started.
    bool start();
    // Stops and joins the thread. Must not be called on it.
    void stop();

    bool isRunning() const { return m_running; }
    pa_mainloop_api* api() const;
    bool inLoopThread() const;

    // With the lock held, from another thread: sleeps until `done()` holds or `timeout` passes,
    // waking whenever something on the loop calls signal(). Returns done().
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    void signal();

    void lock();
    void unlock();

private:
    pa_threaded_mainloop* m_loop = nullptr;
    bool m_running = false;
};

class LoopLock {
public:
    explicit LoopLock(Loop& loop) : m_loop(loop) { m_loop.lock(); }
    ~LoopLock() { m_loop.unlock(); }
    LoopLock(const LoopLock&) = delete;
    LoopLock& operator=(const LoopLock&) = delete;

private:
    Loop& m_loop;
};

// A one-shot timer on a loop; the callback runs on the loop's thread. Created, started, cancelled
// and destroyed on the loop's thread or with its lock held.
class Timer {
public:
    explicit Timer(Loop& loop);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    // (Re)arms the timer; a pending expiry is replaced.
    void start(std::chrono::microseconds delay, std::function<void()> callback);
    void cancel();
    bool isActive() const { return m_active; }

private:
    static void fired(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata);

    Loop& m_loop;
    pa_time_event* m_event = nullptr;
    std::function<void()> m_callback;
    bool m_active = false;
};

} // namespace kelvra::pulse
