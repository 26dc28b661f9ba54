#pragma once
// The graphics hardware as the render settings see it: every adapter in adapter order
// with its description and display modes (duplicates kept, in enumeration order).
#include <cstdint>
#include <string>
#include <vector>

namespace kvl::wd3d {

struct HardwareMode {
    float width = 0.0f;
    float height = 0.0f;
    int32_t refresh_rate = 0;
    bool operator==(const HardwareMode&) const = default;
};

struct HardwareAdapter {
    std::string description;
    int32_t index = 0;
    std::vector<HardwareMode> modes;
    bool operator==(const HardwareAdapter&) const = default;
};

using HardwareConfiguration = std::vector<HardwareAdapter>;

// Every adapter and its X8R8G8B8 modes as the device layer reports them. Throws
// kvl::RenderAPIException "Could not initialize Direct3D." when the layer gives no object.
HardwareConfiguration list_display_adapters();
// Drops the modes narrower than 800 or lower than 600; when no adapter keeps a mode,
// the list as it came, so that a small display still has something to choose.
HardwareConfiguration drop_small_modes(const HardwareConfiguration& adapters);
// The configuration the render settings offer: the layer's list without small modes.
HardwareConfiguration enumerate_hardware();

// The first adapter's maximum anisotropy as the layer reports it; 1 when it cannot tell.
int32_t adapter_max_anisotropy();

} // namespace kvl::wd3d
