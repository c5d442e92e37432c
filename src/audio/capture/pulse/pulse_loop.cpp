/*
 * Wraps libpulse's threaded main loop and its time events, so that a thread outside the loop can
 * block on something that happens there. waitUntil ties the two types together: it arms a Timer,
 * sleeps in the loop's wait and is woken by signal(), from the timer or from another callback. A
 * Timer keeps one time event, created by the first start() and then rearmed or disabled until
 * destruction.
 */
#include "audio/capture/pulse/pulse_loop.h"

#include <pulse/timeval.h>

#include <algorithm>
#include <utility>

namespace kelvra::pulse {

Loop::Loop(const char* threadName) : m_loop(pa_threaded_mainloop_new())
{
    if (m_loop != nullptr) {
        pa_threaded_mainloop_set_name(m_loop, threadName);
    }
}

Loop::~Loop()
{
    // The thread has to be joined before the loop it runs on is freed.
    stop();
    if (m_loop != nullptr) {
        pa_threaded_mainloop_free(m_loop);
    }
}

bool Loop::start()
{
    if (m_running) {
        return true;
    }
    m_running = m_loop != nullptr && pa_threaded_mainloop_start(m_loop) >= 0;
    return m_running;
}

void Loop::stop()
{
    if (m_running) {
        pa_threaded_mainloop_stop(m_loop);
        m_running = false;
    }
}

pa_mainloop_api* Loop::api() const
{
    return pa_threaded_mainloop_get_api(m_loop);
}

bool Loop::inLoopThread() const
{
    return m_running && pa_threaded_mainloop_in_thread(m_loop) != 0;
}

bool Loop::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    bool expired = false;
    Timer deadline(*this);
    deadline.start(timeout, [this, &expired] {
        expired = true;
        signal();
    });
    while (!done() && !expired) {
        // The wait gives up the lock while asleep and takes it back before returning, so callbacks
        // can run; a wakeup alone proves nothing, hence the retest.
        pa_threaded_mainloop_wait(m_loop);
    }
    return done();
}

void Loop::signal()
{
    pa_threaded_mainloop_signal(m_loop, 0);
}

void Loop::lock()
{
    pa_threaded_mainloop_lock(m_loop);
}

void Loop::unlock()
{
    pa_threaded_mainloop_unlock(m_loop);
}

Timer::Timer(Loop& loop) : m_loop(loop) {}

Timer::~Timer()
{
    if (m_event != nullptr) {
        m_loop.api()->time_free(m_event);
    }
}

void Timer::start(std::chrono::microseconds delay, std::function<void()> callback)
{
    m_callback = std::move(callback);
    struct timeval when {};
    pa_gettimeofday(&when);
    // A negative delay counts as zero; converted to the unsigned pa_usec_t it would become an
    // enormous wait.
    pa_timeval_add(&when, static_cast<pa_usec_t>(std::max<std::chrono::microseconds::rep>(delay.count(), 0)));
    if (m_event == nullptr) {
        m_event = m_loop.api()->time_new(m_loop.api(), &when, &Timer::fired, this);
    } else {
        m_loop.api()->time_restart(m_event, &when);
    }
    m_active = true;
}

void Timer::cancel()
{
    if (m_event != nullptr && m_active) {
        m_loop.api()->time_restart(m_event, nullptr);
    }
    m_active = false;
}

void Timer::fired(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata)
{
    auto* self = static_cast<Timer*>(userdata);
    // Disarmed before the callback runs, so that a start() made inside it is not undone
    // afterwards.
    api->time_restart(event, nullptr);
    self->m_active = false;
    // The callback may re-arm or cancel this timer, so it runs from a copy.
    const std::function<void()> callback = self->m_callback;
    if (callback) {
        callback();
    }
}

} // namespace kelvra::pulse
