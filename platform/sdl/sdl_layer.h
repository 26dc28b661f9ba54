#pragma once
// The engine's use of SDL2 for what the desktop shows: whether a display
// exists, message boxes with buttons of the caller's own, borderless top-most
// pop-up windows that show a picture, the engine window (sdl_window.h), the
// desktop's size and the system cursor.
// The layer in force is chosen in one place (layer()); tests put their
// recording twin there.
#include "platform/sdl/sdl_window.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::sdl {

enum class MessageIcon { error, information, warning };

struct MessageButton {
    int id = 0;
    std::string text;
};

struct MessageBoxRequest {
    std::string title;
    std::string text;
    MessageIcon icon = MessageIcon::error;
    std::vector<MessageButton> buttons;
    int default_button = 0; // also the answer when the box is closed
};

// 32-bit pixels 0xAARRGGBB, rows from the top.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// A BMP file's picture; none when it cannot be read. Needs no display.
std::optional<Picture> load_bmp(const std::string& path);

// A borderless, always-on-top window without a task-bar entry.
class PopupWindow {
public:
    virtual ~PopupWindow() = default;
    // 0 transparent to 255 opaque; false when the window cannot fade.
    virtual bool set_opacity(int alpha) = 0;
    // Centres the window in the display's usable area.
    virtual void center() = 0;
    // Copies the frame (the window's size) to the window and presents it.
    virtual void show(const Picture& frame) = 0;
    virtual void hide() = 0;
    virtual bool hidden() const = 0;
    // What the window's surface holds.
    virtual Picture contents() const = 0;
};

class Layer {
public:
    virtual ~Layer() = default;
    // Whether windows can be shown (SDL's video starts).
    virtual bool display_available() = 0;
    // The id of the pressed button. Without a display the title and text go
    // to standard output and the default button is the answer; -1 when a
    // display exists but the box cannot be shown.
    virtual int show_message_box(const MessageBoxRequest& request) = 0;
    // A hidden-until-shown window of that size centred on the display; null
    // without a display.
    virtual std::unique_ptr<PopupWindow> create_popup_window(const std::string& title, int width, int height) = 0;
    // A top-level window whose client area has that size at (x, y), hidden
    // until shown; null without a display or when SDL refuses it.
    virtual std::unique_ptr<SystemWindow> create_window(const std::string& title, int x, int y, int width,
                                                        int height) = 0;
    // The desktop's size (the first display's bounds); false without a display.
    virtual bool desktop_size(int& width, int& height) = 0;
    // Whether the system cursor shows over the engine's windows; none
    // without a display.
    virtual std::optional<bool> cursor_showing() = 0;
    virtual void set_cursor_shown(bool shown) = 0;
};

// The layer in force: SDL's, unless a test selected its own.
Layer& layer();
// Puts the layer in place of SDL's (null: SDL's again). The caller keeps it alive.
void select_layer(Layer* replacement);

// Frees what SDL keeps for the calling thread (its error text); a thread
// that used the layer calls it before it ends.
void release_thread_state();

// Writes a message box's title and text to standard output, as a box shows
// them where there is no display.
void print_message_box(const MessageBoxRequest& request);

} // namespace platform::sdl
