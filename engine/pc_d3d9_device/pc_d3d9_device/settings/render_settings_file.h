#pragma once
// "renderer_settings.xml": the display mode the renderer opens with, and free-form
// render settings. The writer lists the hardware in a comment and writes the device
// element; the reader takes the device element and the "variable" elements.
#include "pc_d3d9_device/device/d3d_render_device_parameters.h"
#include "pc_d3d9_device/settings/hardware_enumeration.h"

#include <optional>
#include <string>

namespace kvl {
class FileSystem;
class VariantMap;
} // namespace kvl

namespace kvl::wd3d {

// The values of the device element.
struct RenderSettingsDevice {
    std::string adapter;
    int32_t adapter_index = 0;
    float width = 0.0f;
    float height = 0.0f;
    bool windowed = true;
    int32_t refresh_rate = 0;
};

// The file's whole text; without a device the element's place holds the comment that
// says no display mode was available.
std::string render_settings_text(const HardwareConfiguration& adapters, const RenderSettingsDevice* device);

// The mode nearest the reference by the distance over width, height and refresh rate;
// the earlier mode wins ties. None for an empty list.
std::optional<HardwareMode> nearest_mode(const std::vector<HardwareMode>& modes, const HardwareMode& reference);

// What the default mode is chosen from.
struct DefaultModeSource {
    // The render interface wrote the default file at its last opening.
    bool default_settings_written = false;
    // The application context asks for full screen.
    bool context_fullscreen = false;
    // The display's own mode; none when the display cannot tell it.
    std::optional<HardwareMode> registry_mode;
};

// The device element to write: the parameters' mode on its enumerated adapter, or the
// default mode (the first adapter's mode nearest the display's, 1280 x 720 at 60 Hz when
// the display cannot tell) when the default file is being written, no parameters are
// given or their adapter index is not in the list. None when the adapter to write has
// no mode.
std::optional<RenderSettingsDevice> choose_settings_device(const HardwareConfiguration& adapters,
                                                           const D3DRenderDeviceParameters* parameters,
                                                           const DefaultModeSource& source);

// Writes the file whole at path ("renderer_settings.xml" when empty) of files.
// Raises DiskError when it cannot be put in place.
void save_render_settings(FileSystem& files, const std::string& path, const HardwareConfiguration& adapters,
                          const D3DRenderDeviceParameters* parameters, const DefaultModeSource& source);

// Reads path of files into the parameters and the settings; false when the file is
// missing or not XML. The window-dependent fields (windowed, resolution, refresh rate,
// "aspect_ratio") are read only while no window exists.
bool parse_render_settings(FileSystem& files, const std::string& path, D3DRenderDeviceParameters& parameters,
                           VariantMap& settings, bool window_exists);

// The renderer's reading at its opening: a file that cannot be read is replaced by the
// default file and read again. Answers whether the default file was written; raises
// kvl::RenderAPIException "Render config <path> is broken or no display adapters was
// found." when the default file cannot be read either.
bool read_or_rewrite_render_settings(FileSystem& files, const std::string& path, const HardwareConfiguration& adapters,
                                     D3DRenderDeviceParameters& parameters, VariantMap& settings, bool window_exists,
                                     DefaultModeSource source);

// A "variable" element's value text stored under name by the kind the entry has.
void store_render_setting_text(VariantMap& settings, const std::string& name, const std::string& text);

} // namespace kvl::wd3d
