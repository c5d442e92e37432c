/*
 * Turns the state changes of a libpulse context into three events for the owner: ready, failed
 * before ready, and lost after ready. m_ready decides which of the last two a closed context
 * means. A timer covers a server that does not answer, and a close made by this side reports
 * nothing because the callbacks are detached first.
 */
#include "audio/capture/pulse/pulse_connection.h"

#include <pulse/error.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>

#include <QByteArray>
#include <QtGlobal>

namespace kelvra::pulse {

Connection::Connection(Loop& loop, QString clientName) : m_loop(loop), m_clientName(std::move(clientName)), m_timeout(loop) {}

Connection::~Connection()
{
    disconnect();
}

QString Connection::serverAddress()
{
    // Unset and empty both give "default". The text is only for messages: connect() passes no
    // address and libpulse finds the server itself.
    const QByteArray server = qgetenv("PULSE_SERVER");
    return server.isEmpty() ? QStringLiteral("default") : QString::fromLocal8Bit(server);
}

void Connection::connect(Handlers handlers, std::chrono::milliseconds timeout)
{
    disconnect();
    m_handlers = std::move(handlers);

    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Kelvra");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "kelvra");
    m_context = pa_context_new_with_proplist(m_loop.api(), m_clientName.toUtf8().constData(), properties);
    // The context has its own copy of the properties, so the list is freed whether or not creation
    // worked.
    pa_proplist_free(properties);
    if (m_context == nullptr) {
        // The failed handler can run before connect() returns, here and when the connect call
        // below is refused.
        fail(AudioServerError(AudioServerError::Kind::unavailable, QStringLiteral("cannot create a client")));
        return;
    }
    pa_context_set_state_callback(m_context, &Connection::stateChanged, this);
    m_timeout.start(timeout, [this] {
        if (!m_ready) {
            fail(AudioServerError(AudioServerError::Kind::timedOut, QStringLiteral("no answer from ") + serverAddress()));
        }
    });
    // No autospawn: a missing server is reported, never started behind the user's back.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        fail(AudioServerError(AudioServerError::Kind::unavailable, QString::fromUtf8(pa_strerror(pa_context_errno(m_context)))));
    }
}

void Connection::disconnect()
{
    m_timeout.cancel();
    m_ready = false;
    if (m_context != nullptr) {
        // pa_context_disconnect() moves the context to the terminated state, which would call
        // stateChanged() if the callback were still set.
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_set_subscribe_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
}

void Connection::fail(const AudioServerError& error)
{
    // Handlers are taken first: the failed handler may connect again.
    const auto failed = m_handlers.failed;
    disconnect();
    if (failed) {
        failed(error);
    }
}

void Connection::stateChanged(pa_context* context, void* userdata)
{
    auto* self = static_cast<Connection*>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY:
        self->m_timeout.cancel();
        self->m_ready = true;
        if (self->m_handlers.ready) {
            self->m_handlers.ready();
        }
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        if (self->m_ready) {
            // The owner drops its streams first, while the context still exists; then it goes.
            self->m_ready = false;
            // Copied because the handler may call connect(), which replaces m_handlers while it
            // runs.
            const auto lost = self->m_handlers.lost;
            if (lost) {
                lost();
            }
            // The handler may already have closed this context or opened another, and a new one
            // must not be closed here.
            if (self->m_context == context) {
                self->disconnect();
            }
        } else {
            // The error text is read from the context before fail() releases it.
            self->fail(AudioServerError(AudioServerError::Kind::unavailable,
                                        QString::fromUtf8(pa_strerror(pa_context_errno(context))) + QStringLiteral(" at ") +
                                            serverAddress()));
        }
        break;
    default:
        break;
    }
}

} // namespace kelvra::pulse
