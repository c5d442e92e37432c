#pragma once

#include "audio/capture/audio_server_error.h"
#include "audio/capture/pulse/pulse_loop.h"

#include <pulse/context.h>

#include <QString>

#include <chrono>
#include <functional>

namespace kelvra::pulse {

// One client connection to the audio server on a Loop. Never starts a server of its own. Every
// call is made on the loop's thread or with its lock held; the handlers run on the loop's thread.
class Connection {
public:
    struct Handlers {
        std::function<void()> ready;                         // the connection can be used
        std::function<void(const AudioServerError&)> failed; // it never became ready (refused or timed out)
        std::function<void()> lost;                          // it was ready and has been closed by the server
    };

    Connection(Loop& loop, QString clientName);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens a new connection, closing any previous one first. `timeout` bounds the wait for ready.
    void connect(Handlers handlers, std::chrono::milliseconds timeout);
    // Closes the connection; no handler runs afterwards.
    void disconnect();

    pa_context* context() const { return m_context; }
    bool isReady() const { return m_ready; }

    // The server address libpulse will use, for log lines: $PULSE_SERVER or "default".
    static QString serverAddress();

private:
    static void stateChanged(pa_context* context, void* userdata);
    void fail(const AudioServerError& error);

    Loop& m_loop;
    QString m_clientName;
    Handlers m_handlers;
    Timer m_timeout;
    pa_context* m_context = nullptr;
    bool m_ready = false;
};

} // namespace kelvra::pulse
