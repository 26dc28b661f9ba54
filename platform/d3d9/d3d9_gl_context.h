#pragma once
// The OpenGL 3.3 core context a device draws with: EGL on Mesa's surfaceless platform
// without a display, or a context on the device's SDL window with one.
#include <memory>
#include <string>

namespace d3d9::gl {

class Context {
public:
    virtual ~Context() = default;
    // Copies the back buffer framebuffer to the window (rows top first) within its
    // present_area, black around it, and swaps; headless there is nothing to show.
    virtual void present(unsigned framebuffer, int width, int height) = 0;
    virtual bool has_window() const = 0;
};

// Where a frame shows in a drawable, in pixels from the drawable's top left: as large as
// fits at the frame's own aspect, centred. Empty when either size is.
struct PresentArea {
    int x = 0, y = 0, width = 0, height = 0;
};
PresentArea present_area(int frame_width, int frame_height, int drawable_width, int drawable_height);

// True when a window can be shown: DISPLAY or WAYLAND_DISPLAY is set and SDL's video
// driver is not the dummy one.
bool display_available();

// window is an SDL_Window* made with SDL_WINDOW_OPENGL, or null. With a window and a
// display, the context belongs to the window; otherwise it is surfaceless. The new
// context is current on the calling thread. On failure answers null and says why in error.
std::unique_ptr<Context> create_context(void* window, std::string& error);

// The first extension the device needs that the current context lacks, or "".
std::string missing_required_extension();
bool has_extension(const char* name);

// Makes has_extension answer false for name (empty: none), so that tests can walk
// the path of a driver without it.
void hide_extension_for_tests(const std::string& name);

} // namespace d3d9::gl
