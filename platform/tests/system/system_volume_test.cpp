// The master volume level: the process's own value without a mixer, the
// sound card's "Master" where one is.
#include "platform/system/system_volume.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemVolume, WithoutAMixerTheProcessKeepsTheLevel) {
    platform::set_system_volume_device("no-such-mixer-device");
    EXPECT_FALSE(platform::system_volume_has_mixer());
    platform::set_system_volume_level(32767);
    EXPECT_EQ(platform::system_volume_level(), 32767u);
    platform::set_system_volume_level(70000);
    EXPECT_EQ(platform::system_volume_level(), platform::kMaxVolumeLevel);
    platform::set_system_volume_level(0);
    EXPECT_EQ(platform::system_volume_level(), 0u);
    platform::set_system_volume_device("default");
}

// Mutes the machine for a moment and puts its level back (as near as the
// card's steps allow).
TEST(SystemVolume, TheDefaultCardsMasterElement) {
    platform::set_system_volume_device("default");
    if (!platform::system_volume_has_mixer())
        GTEST_SKIP() << "no ALSA card with a \"Master\" element on this machine";
    const uint32_t before = platform::system_volume_level();
    platform::set_system_volume_level(0);
    EXPECT_EQ(platform::system_volume_level(), 0u);
    platform::set_system_volume_level(before);
    EXPECT_NEAR(static_cast<double>(platform::system_volume_level()), static_cast<double>(before), 1024.0);
}

} // namespace
