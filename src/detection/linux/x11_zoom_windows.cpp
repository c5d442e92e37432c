/*
 * Asks the X server over XCB which windows belong to a Zoom client and returns them front to back,
 * or no value if the server cannot be asked. A question runs in stages: the stacking list, then
 * the owners, then titles, sizes and states of the windows that matched. Within a stage the
 * requests are sent together before the first reply is awaited, so the time does not grow by a
 * round trip per window. A broken connection or a passed deadline goes through unavailable(),
 * which drops the connection, and the next question starts again with connect(). An X error about
 * one window does not end the question.
 */
#include "detection/linux/x11_zoom_windows.h"

#include "base/logger.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <poll.h>

namespace kelvra {
namespace {

// XCB allocates replies with malloc, so they have to be released with free() and not with delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

using Deadline = std::chrono::steady_clock::time_point;

// Property values as the types X gives them.
template <typename T>
std::vector<T> values(const xcb_get_property_reply_t* reply, xcb_atom_t type, std::uint8_t format)
{
    // A missing property comes back with type None, and one of another type without its value;
    // both end here as an empty list. The format check also keeps the element size right: format
    // 32 goes with a four-byte T.
    if (reply == nullptr || reply->type != type || reply->format != format) {
        return {};
    }
    const auto* data = static_cast<const T*>(xcb_get_property_value(reply));
    const int bytes = xcb_get_property_value_length(reply);
    // The length is in bytes, so 12 bytes of four-byte values make 3 elements. They are copied and
    // outlive the reply.
    return std::vector<T>(data, data + bytes / static_cast<int>(sizeof(T)));
}

// Gives the text up to the first zero byte: the ten bytes "zoom\0Zoom\0" become "zoom". A missing
// reply or one that is not made of bytes gives an empty text.
QByteArray bytes(const xcb_get_property_reply_t* reply)
{
    if (reply == nullptr || reply->format != 8) {
        return {};
    }
    // The value in the reply need not end in a zero byte, so the length has to be passed along.
    QByteArray text(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    // Text properties may carry a terminator, or several strings separated by one.
    if (const qsizetype end = text.indexOf('\0'); end >= 0) {
        text.truncate(end);
    }
    return text;
}

} // namespace

// Owns the XCB connection and disconnects it when destroyed. The atoms live here because their
// numbers hold for one server run only: after a reconnect they have to be asked for again.
class X11ZoomWindows::Connection {
public:
    explicit Connection(xcb_connection_t* connection, xcb_window_t root) : m_c(connection), m_root(root) {}
    ~Connection() { xcb_disconnect(m_c); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_connection_t* get() const { return m_c; }
    xcb_window_t root() const { return m_root; }

    enum class Outcome { reply, error, failed };

    // The answer to one request: a reply, an X error (say, the window has gone meanwhile), or a
    // failure (the connection broke or the deadline passed).
    template <typename T>
    std::pair<Outcome, Reply<T>> wait(unsigned int sequence, Deadline deadline)
    {
        for (;;) {
            void* reply = nullptr;
            xcb_generic_error_t* error = nullptr;
            // Zero means that the answer is not in yet. Otherwise it is a reply, an error, or
            // neither, and neither means that no answer will come. Looking here before checking
            // the deadline lets an answer that has already arrived count even when time is up.
            if (xcb_poll_for_reply(m_c, sequence, &reply, &error) != 0) {
                if (reply != nullptr) {
                    return {Outcome::reply, Reply<T>(static_cast<T*>(reply))};
                }
                if (error != nullptr) {
                    std::free(error);
                    return {Outcome::error, nullptr};
                }
                return {Outcome::failed, nullptr};
            }
            if (xcb_connection_has_error(m_c) != 0) {
                return {Outcome::failed, nullptr};
            }
            // Rounds down, so 0.6 ms left counts as none. That also keeps zero, which would make
            // poll() return at once, and negative values, which would make it wait without end,
            // from being passed on.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return {Outcome::failed, nullptr};
            }
            // Any incoming data wakes this, perhaps the answer to another request, so the loop
            // goes back to look for its own.
            pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    xcb_atom_t clientListStacking = XCB_ATOM_NONE;
    xcb_atom_t wmPid = XCB_ATOM_NONE;
    xcb_atom_t wmName = XCB_ATOM_NONE;
    xcb_atom_t utf8String = XCB_ATOM_NONE;
    xcb_atom_t wmState = XCB_ATOM_NONE;
    xcb_atom_t wmStateAbove = XCB_ATOM_NONE;

private:
    xcb_connection_t* m_c;
    xcb_window_t m_root;
};

X11ZoomWindows::X11ZoomWindows(QByteArray display) : m_display(std::move(display)) {}

X11ZoomWindows::~X11ZoomWindows() = default;

// Destroys the connection, so a caller must return at once and not touch references into it. The
// flag stays set until connect() succeeds, which keeps repeated failures of one outage from
// logging again.
void X11ZoomWindows::unavailable(const QString& reason)
{
    m_connection.reset();
    if (!m_unavailable) {
        m_unavailable = true;
        KelvraLogger::log(QStringLiteral("detection"), QStringLiteral("Window list unavailable: ") + reason);
    }
}

// An existing connection is taken as it is, even if the server has died since; the next wait()
// finds that out. A new one is stored only after its atoms are known, so a set m_connection is
// ready for use.
bool X11ZoomWindows::connect()
{
    if (m_connection) {
        return true;
    }
    // The environment is read at each attempt to connect, not once at construction.
    const QByteArray display = m_display.isEmpty() ? qgetenv("DISPLAY") : m_display;
    if (display.isEmpty()) {
        unavailable(QStringLiteral("no X display"));
        return false;
    }
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.constData(), &screenNumber);
    // xcb_connect() returns an object even on failure, and that object has to be disconnected as
    // well.
    if (xcb_connection_has_error(c) != 0) {
        xcb_disconnect(c);
        unavailable(QStringLiteral("cannot connect to X display ") + QString::fromLocal8Bit(display));
        return false;
    }
    // The screen comes from the display name: ":0.1" gives 1, so the iterator moves on once. If
    // the screens run out first, rem is 0 and there is no such screen.
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        xcb_disconnect(c);
        unavailable(QStringLiteral("X display ") + QString::fromLocal8Bit(display) + QStringLiteral(" has no such screen"));
        return false;
    }
    // From here the object owns c, so the early return below must not disconnect it by hand.
    auto connection = std::make_unique<Connection>(c, screens.data->root);

    const std::pair<const char*, xcb_atom_t*> atoms[] = {
        {"_NET_CLIENT_LIST_STACKING", &connection->clientListStacking},
        {"_NET_WM_PID", &connection->wmPid},
        {"_NET_WM_NAME", &connection->wmName},
        {"UTF8_STRING", &connection->utf8String},
        {"_NET_WM_STATE", &connection->wmState},
        {"_NET_WM_STATE_ABOVE", &connection->wmStateAbove},
    };
    std::vector<xcb_intern_atom_cookie_t> cookies;
    for (const auto& [name, atom] : atoms) {
        // The 0 asks the server to create an atom it does not know yet, so that no field stays
        // XCB_ATOM_NONE even where no window manager has used these names.
        cookies.push_back(xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name));
    }
    xcb_flush(c);
    const Deadline deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    // The requests are already on their way, so the replies arrive in about one round trip and
    // share one deadline. An X error counts as a failure here, because a missing atom would spoil
    // each later question.
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        auto [outcome, reply] = connection->wait<xcb_intern_atom_reply_t>(cookies[i].sequence, deadline);
        if (outcome != Connection::Outcome::reply) {
            unavailable(QStringLiteral("X display ") + QString::fromLocal8Bit(display) + QStringLiteral(" does not answer"));
            return false;
        }
        *atoms[i].second = reply->atom;
    }
    m_connection = std::move(connection);
    // A first connection that works straight away logs nothing; the line marks the end of an
    // outage.
    if (m_unavailable) {
        m_unavailable = false;
        KelvraLogger::log(QStringLiteral("detection"), QStringLiteral("Window list available display=") + QString::fromLocal8Bit(display));
    }
    return true;
}

std::optional<QVector<ZoomWindowSnapshot>> X11ZoomWindows::windows(const ZoomClient& zoom)
{
    if (!connect()) {
        return std::nullopt;
    }
    Connection& x = *m_connection;
    xcb_connection_t* c = x.get();
    // One deadline covers all stages of the question, so a slow server costs about a second here
    // and not a second per window.
    const Deadline deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    // The connection is gone after this call, and x and c with it, so each use returns straight
    // away.
    const auto lost = [this] {
        unavailable(QStringLiteral("the X server does not answer"));
        return std::nullopt;
    };
    // Nothing is selected, but anything queued would only grow.
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        std::free(event);
    }

    // Front to back: both lists run bottom to top.
    std::vector<xcb_window_t> stack;
    {
        // Lengths are counted in units of four bytes, so this allows for 16384 windows.
        const auto listed = xcb_get_property(c, 0, x.root(), x.clientListStacking, XCB_ATOM_WINDOW, 0, 16384);
        xcb_flush(c);
        auto [outcome, reply] = x.wait<xcb_get_property_reply_t>(listed.sequence, deadline);
        if (outcome == Connection::Outcome::failed) {
            return lost();
        }
        stack = values<xcb_window_t>(reply.get(), XCB_ATOM_WINDOW, 32);
        // No reply or no such property means that no manager keeps a list, and the root's children
        // are taken. A list that exists but is empty has type WINDOW and stands as it is.
        if (!reply || reply->type == XCB_ATOM_NONE) {
            const auto tree = xcb_query_tree(c, x.root());
            xcb_flush(c);
            auto [treeOutcome, children] = x.wait<xcb_query_tree_reply_t>(tree.sequence, deadline);
            if (treeOutcome == Connection::Outcome::failed) {
                return lost();
            }
            if (children) {
                const xcb_window_t* first = xcb_query_tree_children(children.get());
                stack.assign(first, first + xcb_query_tree_children_length(children.get()));
            }
        }
        // A list of 10, 20, 30 has 30 on top and becomes 30, 20, 10. The later steps keep this
        // order.
        std::reverse(stack.begin(), stack.end());
    }

    // Whose windows they are.
    const bool sandboxed = std::any_of(zoom.processes.begin(), zoom.processes.end(), [](const ZoomProcess& p) { return p.sandboxPid != p.pid; });
    // pids[i], and classes[i] where it is asked for, belong to stack[i]. The loop only queues
    // requests; waiting inside it would cost a round trip per window.
    std::vector<xcb_get_property_cookie_t> pids;
    std::vector<xcb_get_property_cookie_t> classes;
    pids.reserve(stack.size());
    for (const xcb_window_t window : stack) {
        pids.push_back(xcb_get_property(c, 0, window, x.wmPid, XCB_ATOM_CARDINAL, 0, 1));
        // Inside a sandbox a client may give its inner pid, such as 2, which processes elsewhere
        // can have too. The window class is then needed to tell them apart; otherwise the request
        // is saved.
        if (sandboxed) {
            classes.push_back(xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
        }
    }
    xcb_flush(c);
    std::vector<xcb_window_t> zoomWindows;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        auto [outcome, reply] = x.wait<xcb_get_property_reply_t>(pids[i].sequence, deadline);
        QString windowClass;
        if (sandboxed) {
            auto [classOutcome, classReply] = x.wait<xcb_get_property_reply_t>(classes[i].sequence, deadline);
            if (classOutcome == Connection::Outcome::failed) {
                return lost();
            }
            // WM_CLASS is "instance\0class\0"; the instance is enough.
            windowClass = QString::fromLatin1(bytes(classReply.get()));
        }
        if (outcome == Connection::Outcome::failed) {
            return lost();
        }
        // A window that has closed meanwhile brings an error and no reply, so it ends up with no
        // pid and is passed over.
        const std::vector<std::uint32_t> pid = values<std::uint32_t>(reply.get(), XCB_ATOM_CARDINAL, 32);
        // A window without an owner cannot be told to be Zoom's.
        if (!pid.empty() && zoom.ownsWindow(pid.front(), windowClass)) {
            zoomWindows.push_back(stack[i]);
        }
    }

    // What they show.
    struct Requests {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_get_property_cookie_t netName;
        xcb_get_property_cookie_t name;
        xcb_get_property_cookie_t state;
    };
    std::vector<Requests> requests;
    requests.reserve(zoomWindows.size());
    for (const xcb_window_t window : zoomWindows) {
        requests.push_back({xcb_get_window_attributes(c, window), xcb_get_geometry(c, window),
                            xcb_get_property(c, 0, window, x.wmName, x.utf8String, 0, 4096),
                            xcb_get_property(c, 0, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                            xcb_get_property(c, 0, window, x.wmState, XCB_ATOM_ATOM, 0, 64)});
    }
    xcb_flush(c);
    QVector<ZoomWindowSnapshot> snapshots;
    // The five answers are collected before the window is judged. Skipping a window earlier would
    // leave its unread replies piling up in the connection.
    for (const Requests& request : requests) {
        auto [attributesOutcome, attributes] = x.wait<xcb_get_window_attributes_reply_t>(request.attributes.sequence, deadline);
        auto [geometryOutcome, geometry] = x.wait<xcb_get_geometry_reply_t>(request.geometry.sequence, deadline);
        auto [netNameOutcome, netName] = x.wait<xcb_get_property_reply_t>(request.netName.sequence, deadline);
        auto [nameOutcome, name] = x.wait<xcb_get_property_reply_t>(request.name.sequence, deadline);
        auto [stateOutcome, state] = x.wait<xcb_get_property_reply_t>(request.state.sequence, deadline);
        for (const auto outcome : {attributesOutcome, geometryOutcome, netNameOutcome, nameOutcome, stateOutcome}) {
            if (outcome == Connection::Outcome::failed) {
                return lost();
            }
        }
        // Gone meanwhile, or not on screen.
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
            continue;
        }
        ZoomWindowSnapshot snapshot;
        // The title is taken from here only if it really is UTF-8 text. Otherwise, or if it is
        // empty, WM_NAME gets its turn.
        if (netName && netName->type == x.utf8String) {
            snapshot.title = QString::fromUtf8(bytes(netName.get()));
        }
        if (snapshot.title.isEmpty() && name) {
            const QByteArray text = bytes(name.get());
            // WM_NAME is asked for with any type, so its type decides the decoding: UTF-8 where it
            // says so, Latin-1 for the rest.
            snapshot.title = name->type == x.utf8String ? QString::fromUtf8(text) : QString::fromLatin1(text);
        }
        snapshot.width = geometry->width;
        snapshot.height = geometry->height;
        // A window without this property, or one that vanished before the answer, has no states
        // and does not count as kept above.
        const std::vector<xcb_atom_t> states = values<xcb_atom_t>(state.get(), XCB_ATOM_ATOM, 32);
        const bool above = std::find(states.begin(), states.end(), x.wmStateAbove) != states.end();
        // Override-redirect windows bypass the window manager, so the flag itself is enough to
        // raise them and no state is needed. The condition takes in both parts before the choice
        // of layer.
        snapshot.layer = above || attributes->override_redirect != 0 ? kRaisedLayer : 0;
        snapshots.append(std::move(snapshot));
    }
    return snapshots;
}

} // namespace kelvra
