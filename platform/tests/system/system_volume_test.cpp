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

// Reading a card's value and writing the level back keeps the value, on
// coarse and fine ranges (up to one value per level) and on ranges below
// zero (decibel-like).
TEST(SystemVolume, CardValuesSurviveARoundTrip) {
    const long ranges[][2] = {{0, 31}, {0, 87}, {0, 65535}, {-6000, 0}, {0, 1}};
    for (const auto& range : ranges) {
        EXPECT_EQ(platform::level_from_mixer_value(range[0], range[0], range[1]), 0u);
        EXPECT_EQ(platform::level_from_mixer_value(range[1], range[0], range[1]), platform::kMaxVolumeLevel);
        EXPECT_EQ(platform::mixer_value_from_level(0, range[0], range[1]), range[0]);
        EXPECT_EQ(platform::mixer_value_from_level(platform::kMaxVolumeLevel, range[0], range[1]), range[1]);
        for (long value = range[0]; value <= range[1]; ++value) {
            const uint32_t level = platform::level_from_mixer_value(value, range[0], range[1]);
            ASSERT_EQ(platform::mixer_value_from_level(level, range[0], range[1]), value) << range[0] << ".." << range[1];
        }
    }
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
