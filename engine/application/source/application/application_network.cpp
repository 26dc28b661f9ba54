#include "application/application.h"
#include "application/application_info.h"
#include "context/context.h"
#include "network/network.h"

void Application::open_network() {
    // The application deletes the session with its other singletons.
    Network* network = new Network();
    const ApplicationInfo* info = ApplicationInfo::instance();
    const std::string& path = info && !info->_network_config_override.empty() ? info->_network_config_override
                                                                              : _context._network_settings_file;
    // A context that names no file declares nothing.
    if (!path.empty())
        network->load_network_xml(path);
    network->set_network_simulation(_context._simulate_bandwidth, _context._simulate_latency_min,
                                     _context._simulate_latency_max, _context._simulate_packet_loss,
                                     _context._simulate_out_of_order);
}
