#include "korvelx/utility/system/power_status.h"

#include "korvelx/utility/threads/clock.h"
#include "platform/system/power_supply.h"

#include <algorithm>

namespace kvl {

namespace {
const idstring& source_ac() {
    static const idstring name("POWERSRC_AC");
    return name;
}
const idstring& source_battery() {
    static const idstring name("POWERSRC_BATTERY");
    return name;
}
const idstring& source_unknown() {
    static const idstring name("POWERSRC_UNKNOWN");
    return name;
}
} // namespace

WirelessAdapters::WirelessAdapters(const std::string& root) : _root(root) {
    _available = platform::list_network_interfaces(root, _names);
}

int32_t WirelessAdapters::signal_quality() const {
    if (!_available)
        return -1;
    int32_t result = -1;
    for (const std::string& name : _names) {
        int dbm = 0;
        if (!platform::wireless_signal_dbm(_root, name, dbm))
            continue;
        result = std::min(2 * dbm + 200, 100);
        if (result <= 4)
            result = 0;
    }
    return std::clamp(result, 0, 100);
}

PowerStatus::PowerStatus(const std::string& root) : _power_source(source_ac()), _root(root) {
    platform::PowerSupplyStatus status;
    if (!platform::read_power_supply_status(root, status) || !status.has_system_battery)
        return;
    _is_laptop = true;
    query_performance_frequency(&_frequency);
    query_performance_counter(&_last_refresh);
    refresh(true);
}

PowerStatus::~PowerStatus() = default;

void PowerStatus::refresh(bool force) {
    if (!_is_laptop)
        return;
    int64_t now = 0;
    query_performance_counter(&now);
    if (static_cast<double>(now - _last_refresh) / static_cast<double>(_frequency) < REFRESH_INTERVAL && !force)
        return;
    _last_refresh = now;

    platform::PowerSupplyStatus status;
    if (platform::read_power_supply_status(_root, status)) {
        _power_source = status.ac_line_status == 0   ? source_battery()
                        : status.ac_line_status == 1 ? source_ac()
                                                     : source_unknown();
        _battery_percent = status.battery_life_percent <= 100 ? status.battery_life_percent : -1;
    } else {
        _power_source = source_unknown();
        _battery_percent = -1;
    }
    if (!_adapters)
        _adapters = std::make_unique<WirelessAdapters>(_root);
    _wireless_quality = _adapters->signal_quality();
}

} // namespace kvl
