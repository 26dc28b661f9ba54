#pragma once
// Power and wireless facts as Linux publishes them: power supplies under
// <root>/sys/class/power_supply, network interfaces under <root>/sys/class/net and
// wireless signal levels in <root>/proc/net/wireless. The root is "/" on a real
// system; tests pass a fixture tree.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct PowerSupplyStatus {
    static constexpr uint8_t UNKNOWN = 255;

    bool has_system_battery = false;
    uint8_t ac_line_status = UNKNOWN;       // 0 off line, 1 on line
    uint8_t battery_life_percent = UNKNOWN; // 0 to 100
};

// False when the power-supply folder cannot be read.
bool read_power_supply_status(const std::string& root, PowerSupplyStatus& out);

// The interface names in name order; false when the folder cannot be read.
bool list_network_interfaces(const std::string& root, std::vector<std::string>& names);

// The signal level of a wireless interface in dBm; false when the interface is not
// a wireless one or reports no level.
bool wireless_signal_dbm(const std::string& root, const std::string& interface, int& dbm);

} // namespace platform
