#pragma once
// Whether the game runs on a laptop, on mains or on battery, the battery charge and
// the wireless signal quality. A refresh asks the system at most once every 5 s.
// Main thread only.
#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvl {

class WirelessAdapters {
public:
    // Collects the names of the system's network adapters below the root.
    explicit WirelessAdapters(const std::string& root = "/");

    // 0 to 100 from the last wireless adapter that reports a level (0 when none
    // does); -1 when no adapter list is available.
    int32_t signal_quality() const;

    bool available() const { return _available; }
    const std::vector<std::string>& names() const { return _names; }

private:
    std::string _root;
    bool _available = false;
    std::vector<std::string> _names;
};

class PowerStatus {
public:
    static constexpr double REFRESH_INTERVAL = 5.0; // seconds

    explicit PowerStatus(const std::string& root = "/");
    ~PowerStatus();

    // Asks the system again when forced or when the last refresh is 5 s old.
    void refresh(bool force);

    bool is_laptop() const { return _is_laptop; }
    int32_t battery_percent() const { return _battery_percent; }
    int32_t wireless_quality() const { return _wireless_quality; }
    idstring power_source() const { return _power_source; }

private:
    bool _is_laptop = false;
    int32_t _battery_percent = -1;
    int32_t _wireless_quality = -1;
    idstring _power_source;
    int64_t _frequency = 1;
    int64_t _last_refresh = 0;
    std::string _root;
    // Made at the first refresh and kept: adapters added later are not seen.
    std::unique_ptr<WirelessAdapters> _adapters;
};

} // namespace kvl
