#pragma once
// The render interface as the application drives it, in the form it has
// without a render device: nothing is drawn. It owns the engine window where
// one can be made (a display, or SDL's video driver named in SDL_VIDEODRIVER);
// pumping messages runs the window's pump and notices a close request
// (SIGINT or SIGTERM), flushing the pipe runs the per-frame step of the named
// debug outputs, and the render state has nothing to freeze.
#include "korvelx/engine_window.h"
#include "korvelx/light_intensity_db.h"
#include "korvelx/utility/console/debug_outputs.h"

namespace kvl {
class RenderDeviceParameters;
}
#include <memory>
#include <string>

class RenderInterface {
public:
    explicit RenderInterface(bool threaded);

    bool threaded() const { return _threaded; }

    // Makes the engine window, hidden; false where none can be made.
    bool create_window(const std::string& title, int width, int height);
    // None until made.
    kvl::EngineWindow* window() const { return _window.get(); }

    // Reads the window's messages and the close request.
    void pump_messages();
    bool window_closed() const { return _closed || (_window && _window->closing()); }
    // The window's focus change since the last call; none without a window.
    kvl::EngineWindow::FocusChange take_focus_change();
    // Gives the window the focus and shows it; 0 without a window.
    int focus_window();
    // The input devices follow the focus (none yet).
    void focus_gained() {}
    void focus_lost() {}

    // Waits for the render thread to finish queued work; with shutdown it ends.
    void flush_pipe(bool shutdown);
    void loading_begins() {}
    void loading_ends() {}
    // Hands the frame to the renderer.
    void render_frame() {}
    // Sets up the device for the mode; without a device there is nothing to refuse it.
    bool set_mode(const kvl::RenderDeviceParameters& parameters) { return (void)parameters, true; }

    // The engine's; the engine outlives the render interface.
    kvl::DebugOutputs& debug_outputs();

    // Makes the light-intensity table from the project database.
    void load_light_intensities(kvl::Database& database) {
        _light_intensities = kvl::LightIntensityDB::create_from(database);
    }
    kvl::LightIntensityDB* light_intensities() const { return _light_intensities.get(); }

private:
    bool _threaded;
    bool _closed = false;
    bool _shut_down = false;
    std::unique_ptr<kvl::LightIntensityDB> _light_intensities;
    std::unique_ptr<kvl::EngineWindow> _window;
};
