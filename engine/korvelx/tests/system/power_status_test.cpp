#include "korvelx/utility/system/power_status.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using kvl::PowerStatus;

const std::string kData = KVL_TEST_DATA_DIR "/power/";

// A private copy of a fixture tree that a test may change.
class FixtureCopy {
public:
    explicit FixtureCopy(const std::string& name) {
        std::random_device random;
        _root = fs::path(::testing::TempDir()) /
                ("kvl_power_" + name + "_" + std::to_string(random()) + std::to_string(random()));
        fs::copy(kData + name, _root, fs::copy_options::recursive);
    }
    ~FixtureCopy() {
        std::error_code ignored;
        fs::remove_all(_root, ignored);
    }
    void write(const std::string& file, const std::string& text) const { std::ofstream(_root / file) << text; }
    void set_level(const std::string& dbm) const {
        write("proc/net/wireless",
              "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
              " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
              " wlan0: 0000   50.  " +
                  dbm + ".  -256        0      0      0      0      0        0\n");
    }
    std::string root() const { return _root.string(); }

private:
    fs::path _root;
};

TEST(PowerStatus, LaptopOnBatteryWithWireless) {
    PowerStatus status(kData + "laptop");
    EXPECT_TRUE(status.is_laptop());
    EXPECT_EQ(status.power_source(), kvl::idstring("POWERSRC_BATTERY"));
    EXPECT_EQ(status.battery_percent(), 57); // the mouse's battery does not count
    EXPECT_EQ(status.wireless_quality(), 80);
}

TEST(PowerStatus, DesktopKeepsTheDefaults) {
    PowerStatus status(kData + "desktop");
    status.refresh(true);
    EXPECT_FALSE(status.is_laptop());
    EXPECT_EQ(status.power_source(), kvl::idstring("POWERSRC_AC"));
    EXPECT_EQ(status.battery_percent(), -1);
    EXPECT_EQ(status.wireless_quality(), -1);
}

TEST(PowerStatus, SignalLevelsToQuality) {
    struct Case {
        const char* dbm;
        int32_t quality;
    };
    for (const Case& c : {Case{"-60", 80}, Case{"-98", 0}, Case{"-40", 100}, Case{"-97", 6}, Case{"196", 80}}) {
        FixtureCopy tree("laptop");
        tree.set_level(c.dbm);
        EXPECT_EQ(PowerStatus(tree.root()).wireless_quality(), c.quality) << c.dbm;
    }
    FixtureCopy wired("laptop");
    wired.write("proc/net/wireless", "");
    EXPECT_EQ(PowerStatus(wired.root()).wireless_quality(), 0); // adapters known, none wireless
}

TEST(PowerStatus, LineStatusAndBatteryReadings) {
    struct Case {
        const char* ac_online; // null: no mains supply
        const char* battery_state;
        const char* capacity; // null: not reported
        const char* source;
        int32_t percent;
    };
    for (const Case& c : {Case{"1", "Charging", "57", "POWERSRC_AC", 57},
                          Case{nullptr, "Discharging", "12", "POWERSRC_BATTERY", 12},
                          Case{nullptr, "Full", "100", "POWERSRC_AC", 100},
                          Case{nullptr, "Unknown", nullptr, "POWERSRC_UNKNOWN", -1}}) {
        FixtureCopy tree("laptop");
        if (c.ac_online)
            tree.write("sys/class/power_supply/AC/online", c.ac_online);
        else
            fs::remove_all(fs::path(tree.root()) / "sys/class/power_supply/AC");
        tree.write("sys/class/power_supply/BAT0/status", c.battery_state);
        if (c.capacity)
            tree.write("sys/class/power_supply/BAT0/capacity", c.capacity);
        else
            fs::remove(fs::path(tree.root()) / "sys/class/power_supply/BAT0/capacity");
        PowerStatus status(tree.root());
        EXPECT_EQ(status.power_source(), kvl::idstring(c.source)) << c.battery_state;
        EXPECT_EQ(status.battery_percent(), c.percent) << c.battery_state;
    }
}

TEST(PowerStatus, RefreshAsksAgainOnlyWhenDueOrForced) {
    FixtureCopy tree("laptop");
    PowerStatus status(tree.root());
    tree.write("sys/class/power_supply/BAT0/capacity", "40");
    tree.write("sys/class/power_supply/AC/online", "1");
    status.refresh(false); // within 5 s of the last refresh: cached
    EXPECT_EQ(status.battery_percent(), 57);
    status.refresh(true);
    EXPECT_EQ(status.battery_percent(), 40);
    EXPECT_EQ(status.power_source(), kvl::idstring("POWERSRC_AC"));
}

TEST(PowerStatus, AdapterListIsMadeOnce) {
    FixtureCopy tree("laptop");
    PowerStatus status(tree.root());
    fs::create_directories(fs::path(tree.root()) / "sys/class/net/wlan1");
    tree.write("proc/net/wireless", "h\nh\n wlan1: 0000 50. -40. -256\n");
    status.refresh(true);
    EXPECT_EQ(status.wireless_quality(), 0); // wlan1 came later and is not seen
}

TEST(PowerStatus, ThisMachineReadsWithoutError) {
    PowerStatus status;
    status.refresh(true);
    EXPECT_GE(status.battery_percent(), -1);
    EXPECT_LE(status.battery_percent(), 100);
    EXPECT_GE(status.wireless_quality(), -1);
    EXPECT_LE(status.wireless_quality(), 100);
    if (!status.is_laptop()) {
        EXPECT_EQ(status.wireless_quality(), -1);
    }
}

TEST(WirelessAdapters, NoAdapterListGivesMinusOne) {
    kvl::WirelessAdapters none("/nonexistent/kvl/root");
    EXPECT_FALSE(none.available());
    EXPECT_EQ(none.signal_quality(), -1);
    kvl::WirelessAdapters fixture(kData + "laptop");
    EXPECT_EQ(fixture.names(), (std::vector<std::string>{"eth0", "lo", "wlan0"}));
}

} // namespace
