#pragma once

// Plain Xlib and XTest helpers for tests that act as the user (key presses, clicks) or as another
// X client (a competing grab), and that look at the window tree the way a tray host sees it.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QTest>
#include <QVector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Xlib's `#define Status int` would break kelvra::Status<> in every header included after this one.
#undef Status

#include <optional>

namespace kelvra::testing {

// One Xlib connection, closed with the object.
class XClient {
public:
    explicit XClient(const QByteArray& displayName = {})
        : m_display(XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData()))
    {
    }
    ~XClient()
    {
        if (m_display) XCloseDisplay(m_display);
    }
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;

    bool isOpen() const { return m_display != nullptr; }
    Display* display() const { return m_display; }
    Window root() const { return DefaultRootWindow(m_display); }

    KeyCode keycode(KeySym keysym) const { return XKeysymToKeycode(m_display, keysym); }

    // Presses the keys in order and releases them in reverse, as a person would type a chord.
    void typeChord(const QVector<KeySym>& keys) const
    {
        for (KeySym key : keys) XTestFakeKeyEvent(m_display, keycode(key), True, 0);
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) XTestFakeKeyEvent(m_display, keycode(*it), False, 0);
        XSync(m_display, False);
    }

    void tap(KeySym key) const { typeChord({key}); }

    // The lock modifiers currently on (LockMask, Mod2Mask, ...).
    unsigned int lockState() const
    {
        Window rootReturn = 0;
        Window child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned int mask = 0;
        XQueryPointer(m_display, root(), &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
        return mask;
    }

    // Gives one key code other symbols, as a layout switch does (the server tells every client).
    void setKeysyms(KeyCode code, QVector<KeySym> symbols) const
    {
        int perKeycode = 0;
        KeySym* current = XGetKeyboardMapping(m_display, code, 1, &perKeycode);
        if (current) XFree(current);
        symbols.resize(std::max<qsizetype>(perKeycode, 1), NoSymbol);
        XChangeKeyboardMapping(m_display, code, static_cast<int>(symbols.size()), symbols.data(), 1);
        XSync(m_display, False);
    }

    // A key code without any symbol, free for a test to use.
    KeyCode spareKeycode() const
    {
        int first = 0, last = 0;
        XDisplayKeycodes(m_display, &first, &last);
        for (int code = last; code >= first; --code) {
            int perKeycode = 0;
            KeySym* symbols = XGetKeyboardMapping(m_display, static_cast<KeyCode>(code), 1, &perKeycode);
            bool empty = true;
            for (int i = 0; symbols && i < perKeycode; ++i) empty = empty && symbols[i] == NoSymbol;
            if (symbols) XFree(symbols);
            if (empty) return static_cast<KeyCode>(code);
        }
        return 0;
    }

    void click(int x, int y, unsigned int button = 1) const
    {
        XTestFakeMotionEvent(m_display, -1, x, y, 0);
        XTestFakeButtonEvent(m_display, button, True, 0);
        XTestFakeButtonEvent(m_display, button, False, 0);
        XSync(m_display, False);
    }

    // Grabs a key on the root window as another application would; true when the server agreed.
    bool grabKey(KeySym key, unsigned int modifiers) const
    {
        s_lastError = 0;
        XErrorHandler previous = XSetErrorHandler(&recordError);
        XGrabKey(m_display, keycode(key), modifiers, root(), True, GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        return s_lastError == 0;
    }

    void ungrabKey(KeySym key, unsigned int modifiers) const
    {
        XUngrabKey(m_display, keycode(key), modifiers, root());
        XSync(m_display, False);
    }

    std::optional<long> windowPid(Window window) const
    {
        const Atom pidAtom = XInternAtom(m_display, "_NET_WM_PID", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<long> pid;
        if (XGetWindowProperty(m_display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data && count == 1 && format == 32) {
            pid = *reinterpret_cast<long*>(data);
        }
        if (data) XFree(data);
        return pid;
    }

    QVector<Window> children(Window window) const
    {
        Window rootReturn = 0, parent = 0;
        Window* list = nullptr;
        unsigned int count = 0;
        QVector<Window> result;
        if (XQueryTree(m_display, window, &rootReturn, &parent, &list, &count)) {
            for (unsigned int i = 0; i < count; ++i) result.append(list[i]);
        }
        if (list) XFree(list);
        return result;
    }

    Window parent(Window window) const
    {
        Window rootReturn = 0, parentReturn = 0;
        Window* list = nullptr;
        unsigned int count = 0;
        XQueryTree(m_display, window, &rootReturn, &parentReturn, &list, &count);
        if (list) XFree(list);
        return parentReturn;
    }

    // The tray host: the owner of the system-tray selection of screen 0.
    Window trayOwner() const { return XGetSelectionOwner(m_display, XInternAtom(m_display, "_NET_SYSTEM_TRAY_S0", False)); }

    // Whether some window of process `pid` sits inside a window of the tray host's client: the
    // host reparents docked icons into its own windows (a window manager's frame would not count).
    bool isDockedInTray(qint64 pid) const { return dockedWindow(pid) != None; }

    // Where that docked window is on the screen, in root coordinates.
    std::optional<QRect> dockedRect(qint64 pid) const
    {
        const Window window = dockedWindow(pid);
        XWindowAttributes attributes{};
        if (window == None || !XGetWindowAttributes(m_display, window, &attributes) || attributes.map_state != IsViewable) {
            return std::nullopt;
        }
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(m_display, window, root(), 0, 0, &x, &y, &child);
        return QRect(x, y, attributes.width, attributes.height);
    }

    Window dockedWindow(qint64 pid) const
    {
        const Window owner = trayOwner();
        if (owner == None) return false;
        const unsigned long clientMask = ~static_cast<unsigned long>(xcb_get_setup(XGetXCBConnection(m_display))->resource_id_mask);
        const unsigned long trayClient = owner & clientMask;
        QVector<Window> pending{root()};
        while (!pending.isEmpty()) {
            const Window window = pending.takeLast();
            const QVector<Window> below = children(window);
            pending += below;
            if (window == root() || windowPid(window) != pid) continue;
            for (Window up = parent(window); up != None && up != root(); up = parent(up)) {
                if ((up & clientMask) == trayClient) return window;
            }
        }
        return None;
    }

private:
    static int recordError(Display*, XErrorEvent* event)
    {
        s_lastError = event->error_code;
        return 0;
    }

    Display* m_display;
    static inline int s_lastError = 0;
};

// A private X server for tests that need a display without a tray host; stopped with the object.
class PrivateXServer {
public:
    PrivateXServer()
    {
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("800x600x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QElapsedTimer waited;
        waited.start();
        while (m_display.isEmpty() && waited.elapsed() < 20'000 && m_server.state() != QProcess::NotRunning) {
            m_server.waitForReadyRead(200);
            const QByteArray out = m_server.readAllStandardOutput().trimmed();
            if (!out.isEmpty()) m_display = ":" + out;
        }
    }
    ~PrivateXServer()
    {
        m_server.terminate();
        m_server.waitForFinished(5000);
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":N", empty when the server did not start.
    QByteArray display() const { return m_display; }

private:
    QProcess m_server;
    QByteArray m_display;
};

} // namespace kelvra::testing
