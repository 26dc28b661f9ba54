#pragma once
// The render interface as the application drives it, in the form it has
// without a render device: there is no window and nothing is drawn. Pumping
// messages only notices a close request (SIGINT or SIGTERM), flushing the
// pipe runs the per-frame step of the named debug outputs, and the render
// state has nothing to freeze.
#include "korvelx/light_intensity_db.h"
#include "korvelx/utility/console/debug_outputs.h"

namespace kvl {
class RenderDeviceParameters;
}
#include <memory>

class RenderInterface {
public:
    explicit RenderInterface(bool threaded);

    bool threaded() const { return _threaded; }

    // Reads the window's messages: here only the close request.
    void pump_messages();
    bool window_closed() const { return _closed; }
    // Focus changes the window reports; a headless game never loses focus.
    bool focus_changed() const { return false; }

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
};
