// The start-up's sound: the device information's choice, the Ogg information
// table, the device, then the sound world with all the voices.
#include "application.h"
#include "sound/sound_instance_classes.h"

#include "openal/audio/ogg_file_info.h"
#include "openal/device/device.h"
#include "openal/device/device_info.h"
#include "openal/world/world.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/korvel.h"

#include <stdexcept>

void Application::open_sound_device() {
    openal::DeviceInfo& info = *openal::DeviceInfo::instance();
    info.load_settings();
    _ogg_file_info = std::make_unique<openal::OggFileInfo>();
    _sound_device = std::make_unique<openal::Device>();
    if (!_sound_device->enabled())
        throw std::runtime_error("This game requires a working sound card. Make sure you have a sound card enabled.");
    kvl::script::bind_sound_instance_classes();
    const openal::OcclusionHooks hooks = sound_occlusion_hooks();
    _sound_world = std::make_unique<openal::World>(_sound_device.get(), &hooks);
    _sound_world->register_as_instance();
    _sound_world->take_voices(0x7FFFFFFF);
    if (info.is_nil()) _sound_device->set_enabled(false);
}

void Application::sound_post_update() {
    if (!_sound_world) return;
    _sound_world->set_debug_view(kvl::Korvel::line_object(kvl::Korvel::LINES_NORMAL),
                                 debug_flag(kvl::idstring("show_sound")));
    _sound_world->debug_render();
}
