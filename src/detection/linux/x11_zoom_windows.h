#pragma once

#include "detection/zoom_sources.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

namespace kelvra {

// The Zoom client's windows from the X server: the window manager's stacking list
// (_NET_CLIENT_LIST_STACKING, or the root window's children where no manager keeps one), each
// window's owner from _NET_WM_PID, its title from _NET_WM_NAME (else WM_NAME), its size, and layer
// kRaisedLayer for windows kept above the others (_NET_WM_STATE_ABOVE, or override-redirect).
// Only mapped (viewable) windows count as on screen.
//
// The connection opens at the first question and again after the server went away (one attempt
// per question); every answer is awaited at most kReplyTimeout, after which the connection is
// dropped. No display, or a lost one, gives no window list; each outage is logged once, and so is
// the return. Main thread; three round trips per question.
class X11ZoomWindows final : public ZoomWindowSource {
public:
    static constexpr int kRaisedLayer = 3;
    static constexpr std::chrono::milliseconds kReplyTimeout{1000};

    // `display` as in $DISPLAY; empty for the environment's.
    explicit X11ZoomWindows(QByteArray display = {});
    ~X11ZoomWindows() override;
    X11ZoomWindows(const X11ZoomWindows&) = delete;
    X11ZoomWindows& operator=(const X11ZoomWindows&) = delete;

    std::optional<QVector<ZoomWindowSnapshot>> windows(const ZoomClient& zoom) override;

private:
    class Connection;

    bool connect();
    void unavailable(const QString& reason);

    QByteArray m_display;
    std::unique_ptr<Connection> m_connection;
    bool m_unavailable = false; // logged as unavailable and not connected since
};

} // namespace kelvra
