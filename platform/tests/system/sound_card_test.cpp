#include "platform/system/sound_card.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A device folder as the kernel writes it, with the files a case gives.
class SoundCardFolder : public ::testing::Test {
protected:
    void SetUp() override {
        _root = fs::path(::testing::TempDir()) / ("kvl_sound_card_" + std::to_string(getpid()));
        fs::remove_all(_root);
        fs::create_directories(_root);
    }
    void TearDown() override { fs::remove_all(_root); }
    void write(const char* name, const char* text) {
        if (!text) {
            fs::remove(_root / name);
            return;
        }
        std::ofstream(_root / name) << text;
    }
    fs::path _root;
};

TEST_F(SoundCardFolder, HardwareIdIsVendorColonDeviceOrEmpty) {
    struct Case {
        const char* vendor;
        const char* device;
        const char* expected;
    };
    const Case cases[] = {
        {"0x8086\n", "0xa170\n", "8086:a170"},
        {"0x1002\n", "0xAAE0\n", "1002:aae0"},
        {"10de", "0x0fbb", "10de:0fbb"},
        {nullptr, "0xa170\n", ""},
        {"0x8086\n", nullptr, ""},
        {"0x\n", "0xa170\n", ""},
        {"0xzz12\n", "0xa170\n", ""},
        {"", "0xa170\n", ""},
    };
    for (const Case& c : cases) {
        write("vendor", c.vendor);
        write("device", c.device);
        EXPECT_EQ(platform::sound_card_hardware_id(_root.string()), c.expected)
            << (c.vendor ? c.vendor : "(none)") << " " << (c.device ? c.device : "(none)");
    }
    EXPECT_EQ(platform::sound_card_hardware_id((_root / "missing").string()), "");
}

} // namespace
