#pragma once
// The game's windows on a test X server: closing them as a window manager's
// close button does (WM_DELETE_WINDOW to every top-level window with the
// title), finding where one is, and reading what the screen shows.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <bit>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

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

// The screen's pixels as 0xRRGGBB, rows from the top.
struct ScreenCapture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// What the root window shows now; empty when the display cannot be read.
inline ScreenCapture capture_screen(const std::string& display_name) {
    ScreenCapture capture;
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display)
        return capture;
    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    if (XImage* image = XGetImage(display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height),
                                  AllPlanes, ZPixmap)) {
        const auto channel = [](unsigned long pixel, unsigned long mask) {
            return uint32_t((pixel & mask) >> std::countr_zero(mask)) & 0xFF;
        };
        capture.width = width;
        capture.height = height;
        capture.pixels.resize(size_t(width) * size_t(height));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                capture.pixels[size_t(y) * size_t(width) + size_t(x)] = channel(pixel, image->red_mask) << 16 |
                                                                        channel(pixel, image->green_mask) << 8 |
                                                                        channel(pixel, image->blue_mask);
            }
        XDestroyImage(image);
    }
    XCloseDisplay(display);
    return capture;
}

// Where the first top-level window with the title is, on the screen.
struct WindowPlace {
    bool found = false;
    int x = 0, y = 0, width = 0, height = 0;
};

inline WindowPlace find_window(const std::string& display_name, const std::string& title) {
    WindowPlace place;
    Display* display = XOpenDisplay(display_name.c_str());
    if (!display)
        return place;
    Window root = DefaultRootWindow(display), parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !place.found; ++i) {
            char* name = nullptr;
            if (!XFetchName(display, children[i], &name) || !name)
                continue;
            XWindowAttributes attributes{};
            Window child = 0;
            if (title == name && XGetWindowAttributes(display, children[i], &attributes) &&
                attributes.map_state == IsViewable &&
                XTranslateCoordinates(display, children[i], root, 0, 0, &place.x, &place.y, &child)) {
                place.found = true;
                place.width = attributes.width;
                place.height = attributes.height;
            }
            XFree(name);
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(display);
    return place;
}

} // namespace shell_test

// Xlib's short macro names would rewrite the code of the files compiled after
// this one in a batch (GoogleTest's testing::Bool among them).
#undef Bool
#undef Status
#undef True
#undef False
#undef None
#undef Success
#undef Always
