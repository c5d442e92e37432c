// A stand-in for the Zoom client, built under the name `zoom`: it opens X11 windows on $DISPLAY and
// plays and records through the audio server, as a test tells it on standard input, one command a
// line, answering "ok" (or "error <reason>") on standard output once the X server has it:
//   window KEY WIDTH HEIGHT [TITLE]   open (or replace) a window owned by this process
//   nopid KEY WIDTH HEIGHT [TITLE]    the same without _NET_WM_PID
//   title KEY [TITLE]                 retitle (no title: remove it)
//   above KEY                         ask the window manager to keep it above the others
//   close KEY                         destroy it
//   churn N                           open and destroy N windows as fast as possible
//   play FILE                         play a sound file; the stream is this process's
//   record                            record from the default input
//   silence                           end both
//   quit
// Its streams come from `paplay` and `parec` child processes whose client properties name this
// process (application.process.id and .binary), as the streams of Zoom's own audio engine do.
#include <xcb/xcb.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

xcb_connection_t* connection = nullptr;
xcb_screen_t* screen = nullptr;
std::map<std::string, xcb_window_t> windows;
std::vector<pid_t> players;

xcb_atom_t atom(const char* name)
{
    auto* reply = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
}

// Waits until the server has handled every request sent so far.
void waitForServer()
{
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void setTitle(xcb_window_t window, const std::string& title)
{
    if (title.empty()) {
        xcb_delete_property(connection, window, atom("_NET_WM_NAME"));
        xcb_delete_property(connection, window, XCB_ATOM_WM_NAME);
        return;
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                        static_cast<uint32_t>(title.size()), title.data());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
}

xcb_window_t openWindow(int width, int height, const std::string& title, bool withPid)
{
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t values[] = {screen->white_pixel};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 10, 10, static_cast<uint16_t>(width),
                      static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    if (withPid) {
        const uint32_t pid = static_cast<uint32_t>(getpid());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    const char windowClass[] = "zoom\0zoom";
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof windowClass, windowClass);
    setTitle(window, title);
    xcb_map_window(connection, window);
    return window;
}

void closeWindow(const std::string& key)
{
    const auto it = windows.find(key);
    if (it != windows.end()) {
        xcb_destroy_window(connection, it->second);
        windows.erase(it);
    }
}

void keepAbove(xcb_window_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("_NET_WM_STATE");
    message.data.data32[0] = 1; // add
    message.data.data32[1] = atom("_NET_WM_STATE_ABOVE");
    message.data.data32[3] = 1; // from an application
    xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

pid_t spawn(const std::vector<std::string>& arguments, bool quietOutput)
{
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // Players end with this process, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(0);
        }
        const std::string properties = "application.process.id='" + std::to_string(parent) +
                                       "' application.process.binary='zoom' application.name='ZOOM VoiceEngine'";
        setenv("PULSE_PROP", properties.c_str(), 1);
        if (quietOutput) {
            std::freopen("/dev/null", "w", stdout);
        }
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    players.push_back(child);
    return child;
}

void silence()
{
    for (const pid_t player : players) {
        kill(player, SIGTERM);
        waitpid(player, nullptr, 0);
    }
    players.clear();
}

std::string rest(std::istringstream& in)
{
    std::string text;
    std::getline(in, text);
    const auto start = text.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : text.substr(start);
}

bool needsDisplay(const std::string& command)
{
    return command == "window" || command == "nopid" || command == "title" || command == "above" || command == "close" || command == "churn";
}

} // namespace

int main()
{
    std::signal(SIGPIPE, SIG_IGN);
    if (std::getenv("DISPLAY") != nullptr) {
        connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection) != 0) {
            std::cout << "error cannot connect to the display" << std::endl;
            return 1;
        }
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    }
    std::cout << "ready " << getpid() << std::endl;

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (needsDisplay(command) && connection == nullptr) {
            std::cout << "error no display" << std::endl;
            continue;
        }
        if (command == "window" || command == "nopid") {
            std::string key;
            int width = 0;
            int height = 0;
            in >> key >> width >> height;
            closeWindow(key);
            windows[key] = openWindow(width, height, rest(in), command == "window");
        } else if (command == "title" || command == "above" || command == "close") {
            std::string key;
            in >> key;
            if (!windows.contains(key)) {
                std::cout << "error no window " << key << std::endl;
                continue;
            }
            if (command == "title") {
                setTitle(windows[key], rest(in));
            } else if (command == "above") {
                keepAbove(windows[key]);
            } else {
                closeWindow(key);
            }
        } else if (command == "churn") {
            int count = 0;
            in >> count;
            for (int i = 0; i < count; ++i) {
                const xcb_window_t window = openWindow(200 + i % 700, 200 + i % 500, i % 2 == 0 ? "Zoom Meeting" : "", true);
                xcb_flush(connection);
                xcb_destroy_window(connection, window);
            }
        } else if (command == "play") {
            spawn({"paplay", "--latency-msec=20", rest(in)}, false);
        } else if (command == "record") {
            spawn({"parec", "--latency-msec=20"}, true);
        } else if (command == "silence") {
            silence();
        } else if (command == "quit") {
            break;
        } else {
            std::cout << "error unknown command " << command << std::endl;
            continue;
        }
        if (connection != nullptr) {
            waitForServer();
            if (xcb_connection_has_error(connection) != 0) {
                std::cout << "error the display went away" << std::endl;
                break;
            }
        }
        std::cout << "ok" << std::endl;
    }
    silence();
    if (connection != nullptr) {
        xcb_disconnect(connection);
    }
    return 0;
}
