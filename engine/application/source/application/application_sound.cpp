// The start-up's sound: the device information's choice, the Ogg information
// table, then the device.
#include "application.h"

#include "openal/device.h"
#include "openal/device_info.h"
#include "openal/ogg_file_info.h"

#include <stdexcept>

void Application::open_sound_device() {
    openal::DeviceInfo& info = *openal::DeviceInfo::instance();
    info.load_settings();
    _ogg_file_info = std::make_unique<openal::OggFileInfo>();
    _sound_device = std::make_unique<openal::Device>();
    if (!_sound_device->enabled())
        throw std::runtime_error("This game requires a working sound card. Make sure you have a sound card enabled.");
    if (info.is_nil()) _sound_device->set_enabled(false);
}
