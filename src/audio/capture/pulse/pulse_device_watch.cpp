/*
 * Keeps a subscription to the audio server's source and server events and calls `changed` when the
 * inputs or the defaults may differ. After a failed connect, a refused subscription or a loss it
 * waits and connects again, for as long as the object lives. The callback carries no detail and
 * runs on the loop's thread.
 */
#include "audio/capture/pulse/pulse_device_watch.h"

#include "audio/capture/pulse/pulse_connection.h"
#include "audio/capture/pulse/pulse_loop.h"
#include "audio/capture/pulse/pulse_requests.h"
#include "base/logger.h"

namespace kelvra {
namespace {

// A server that stays silent is tried about every 4000 ms: 3000 ms until the timeout, then the
// 1000 ms retry delay.
constexpr std::chrono::milliseconds kConnectTimeout{3000};
constexpr std::chrono::milliseconds kRetryDelay{1000};

} // namespace

// Everything below runs on the loop's thread, or with its lock held.
struct PulseDeviceWatch::State {
    explicit State(std::function<void()> notify)
        : changed(std::move(notify)), loop("kelvra.audio-devices"), connection(loop, QStringLiteral("Kelvra")), requests(connection), retry(loop)
    {
    }

    void connect()
    {
        connection.connect({[this] { subscribe(); }, [this](const AudioServerError&) { retryLater(); },
                            [this] {
                                requests.cancelAll();
                                KelvraLogger::log(QStringLiteral("recording"), QStringLiteral("Device watch lost the audio server server=") +
                                                                                   pulse::Connection::serverAddress());
                                changed(); // its devices are gone
                                retryLater();
                            }},
                           kConnectTimeout);
    }

    void subscribe()
    {
        // Set before subscribing, so that an event arriving right after the subscription finds its
        // handler.
        requests.setEventHandler([this](pa_subscription_event_type_t type, std::uint32_t) {
            // The type also encodes whether the object is new, changed or removed. The mask strips
            // that, so all three count for a source.
            const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            if (facility == PA_SUBSCRIPTION_EVENT_SOURCE || facility == PA_SUBSCRIPTION_EVENT_SERVER) changed();
        });
        requests.subscribe(static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER),
                           [this](Status<> subscribed) {
                               if (!subscribed) {
                                   KelvraLogger::log(QStringLiteral("recording"), QStringLiteral("Device watch cannot subscribe error=") +
                                                                                      subscribed.error().description());
                                   // Closing from this side does not call the lost handler, so the
                                   // retry has to be scheduled here.
                                   connection.disconnect();
                                   retryLater();
                                   return;
                               }
                               changed(); // what changed while there was no subscription
                           });
    }

    void retryLater()
    {
        retry.start(kRetryDelay, [this] { connect(); });
    }

    std::function<void()> changed;
    // The loop stands before the members built on it, so it is destroyed after them.
    pulse::Loop loop;
    pulse::Connection connection;
    pulse::Requests requests;
    pulse::Timer retry;
};

PulseDeviceWatch::PulseDeviceWatch(std::function<void()> changed) : m_state(std::make_unique<State>(std::move(changed)))
{
    if (!m_state->loop.start()) {
        KelvraLogger::log(QStringLiteral("recording"), QStringLiteral("Device watch cannot start the audio thread"));
        // The object stays usable but never calls `changed`.
        return;
    }
    // The loop's thread is already running, so even the first connect needs the lock.
    pulse::LoopLock lock(m_state->loop);
    m_state->connect();
}

PulseDeviceWatch::~PulseDeviceWatch()
{
    if (m_state->loop.isRunning()) {
        // Timer, requests and connection hold callbacks into State, so they are silenced under the
        // lock. It is released before the loop stops, to avoid a deadlock.
        pulse::LoopLock lock(m_state->loop);
        m_state->retry.cancel();
        m_state->requests.cancelAll();
        m_state->connection.disconnect();
    }
    m_state->loop.stop();
}

} // namespace kelvra
