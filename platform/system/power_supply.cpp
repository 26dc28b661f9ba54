#include "platform/system/power_supply.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace platform {

namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, without its line end; empty when absent.
std::string read_attribute(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
        line.pop_back();
    return line;
}

bool read_int(const fs::path& file, int& value) {
    const std::string text = read_attribute(file);
    if (text.empty())
        return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return false;
    value = static_cast<int>(v);
    return true;
}

bool is_line_supply(const std::string& type) {
    return type == "Mains" || type.rfind("USB", 0) == 0;
}

} // namespace

bool read_power_supply_status(const std::string& root, PowerSupplyStatus& out) {
    out = PowerSupplyStatus();
    std::error_code error;
    fs::directory_iterator it(fs::path(root) / "sys/class/power_supply", error);
    if (error)
        return false;

    bool line_supply_seen = false;
    bool line_online = false;
    int capacity_sum = 0;
    int capacity_count = 0;
    std::string battery_state;
    for (const auto& entry : it) {
        const fs::path dir = entry.path();
        const std::string type = read_attribute(dir / "type");
        if (type == "Battery") {
            // Batteries of mice and pads report scope "Device"; they do not power the machine.
            if (read_attribute(dir / "scope") == "Device")
                continue;
            int present = 1;
            if (read_int(dir / "present", present) && present == 0)
                continue;
            out.has_system_battery = true;
            int capacity = 0;
            if (read_int(dir / "capacity", capacity)) {
                capacity_sum += std::clamp(capacity, 0, 100);
                ++capacity_count;
            }
            const std::string state = read_attribute(dir / "status");
            if (battery_state.empty() || state == "Discharging")
                battery_state = state;
        } else if (is_line_supply(type)) {
            line_supply_seen = true;
            int online = 0;
            if (read_int(dir / "online", online) && online != 0)
                line_online = true;
        }
    }
    if (capacity_count > 0)
        out.battery_life_percent = static_cast<uint8_t>(capacity_sum / capacity_count);
    if (line_supply_seen)
        out.ac_line_status = line_online ? 1 : 0;
    else if (battery_state == "Discharging")
        out.ac_line_status = 0;
    else if (battery_state == "Charging" || battery_state == "Full")
        out.ac_line_status = 1;
    return true;
}

bool list_network_interfaces(const std::string& root, std::vector<std::string>& names) {
    names.clear();
    std::error_code error;
    fs::directory_iterator it(fs::path(root) / "sys/class/net", error);
    if (error)
        return false;
    for (const auto& entry : it)
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return true;
}

bool wireless_signal_dbm(const std::string& root, const std::string& interface, int& dbm) {
    // Lines after the two headings: "wlan0: 0000   70.  -60.  -256  ..." (status,
    // link quality, level, noise).
    std::ifstream in(fs::path(root) / "proc/net/wireless");
    std::string line;
    for (int heading = 0; heading < 2 && std::getline(in, line); ++heading) {
    }
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        name.erase(0, name.find_first_not_of(' '));
        if (name != interface)
            continue;
        std::istringstream fields(line.substr(colon + 1));
        std::string status, link, level;
        if (!(fields >> status >> link >> level))
            return false;
        char* end = nullptr;
        const double value = std::strtod(level.c_str(), &end);
        if (end == level.c_str())
            return false;
        // Old drivers give the level as an unsigned byte.
        dbm = value > 0.0 ? static_cast<int>(value) - 256 : static_cast<int>(value);
        return true;
    }
    return false;
}

} // namespace platform
