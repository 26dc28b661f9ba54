#pragma once
// The adapters and their display modes, for the render settings to choose from.
#include "pc_d3d9_device/settings/hardware_enumeration.h"

namespace kvl::wd3d {

// Replaces the list with every adapter in adapter order and its X8R8G8B8 modes.
// Throws RenderAPIException "Could not initialize Direct3D." without Direct3D.
void D3DDeviceConfigurator(HardwareConfiguration& adapters);

} // namespace kvl::wd3d
