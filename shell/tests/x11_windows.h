#pragma once
// Closing the game's window on a test X server as a window manager's close
// button does: WM_DELETE_WINDOW to every top-level window with the title.
#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <thread>

namespace shell_test {

// How many windows were asked.
inline int ask_windows_to_close(const std::string& display_name, const std::string& title) {
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display)
        return 0;
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom delete_window = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Window root = DefaultRootWindow(display), parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    int asked = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            if (!XFetchName(display, children[i], &name) || !name)
                continue;
            if (title == name) {
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = children[i];
                event.xclient.message_type = protocols;
                event.xclient.format = 32;
                event.xclient.data.l[0] = static_cast<long>(delete_window);
                event.xclient.data.l[1] = CurrentTime;
                if (XSendEvent(display, children[i], False, NoEventMask, &event))
                    ++asked;
            }
            XFree(name);
        }
        if (children)
            XFree(children);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return asked;
}

// The same, once the window has appeared (up to five seconds).
inline int close_windows_once_shown(const std::string& display_name, const std::string& title) {
    int asked = 0;
    for (int attempt = 0; attempt < 100 && asked == 0; ++attempt) {
        asked = ask_windows_to_close(display_name, title);
        if (asked == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return asked;
}

} // namespace shell_test
