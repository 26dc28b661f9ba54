#include "pc_d3d9_device/device/d3d_device_configurator.h"

#include "korvelx/utility/log.h"

#include <ostream>

namespace kvl::wd3d {

void D3DDeviceConfigurator(HardwareConfiguration& adapters) {
    adapters = list_display_adapters();
    if (adapters.empty())
        log_err << "[D3DDeviceConfigurator] No display adapters found!" << std::endl;
}

} // namespace kvl::wd3d
