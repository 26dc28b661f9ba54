#include "pc_d3d9_device/settings/hardware_enumeration.h"

#include "platform/d3d9/d3d9_recording.h"

#include <gtest/gtest.h>

namespace {

using namespace kvl::wd3d;

TEST(HardwareEnumeration, SmallModeFilterTable) {
    struct Case {
        const char* what;
        HardwareConfiguration adapters;
        HardwareConfiguration expected;
    };
    const Case cases[] = {
        {"small modes go",
         {{"A", 0, {{640, 480, 60}, {800, 600, 60}, {1024, 599, 60}, {799, 1024, 60}, {1280, 720, 60}}}},
         {{"A", 0, {{800, 600, 60}, {1280, 720, 60}}}}},
        {"an adapter of small modes only is emptied when another keeps one",
         {{"A", 0, {{640, 480, 60}}}, {"B", 1, {{1024, 768, 60}}}},
         {{"A", 0, {}}, {"B", 1, {{1024, 768, 60}}}}},
        {"nothing left anywhere: every mode stays",
         {{"A", 0, {{640, 480, 60}, {320, 240, 60}}}, {"B", 1, {{720, 576, 50}}}},
         {{"A", 0, {{640, 480, 60}, {320, 240, 60}}}, {"B", 1, {{720, 576, 50}}}}},
        {"duplicates are kept", {{"A", 0, {{800, 600, 60}, {800, 600, 60}}}}, {{"A", 0, {{800, 600, 60}, {800, 600, 60}}}}},
        {"no adapters", {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(drop_small_modes(c.adapters), c.expected) << c.what;
}

TEST(HardwareEnumeration, ReadsTheLayersAdapterAndModes) {
    d3d9::recording::Recording recording;
    recording.modes = {{640, 480, 60, d3d9::D3DFMT_X8R8G8B8},
                       {1280, 720, 60, d3d9::D3DFMT_X8R8G8B8},
                       {1920, 1080, 59, d3d9::D3DFMT_X8R8G8B8}};
    const HardwareConfiguration all = list_display_adapters();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].description, "recording twin");
    EXPECT_EQ(all[0].index, 0);
    EXPECT_EQ(all[0].modes, (std::vector<HardwareMode>{{640, 480, 60}, {1280, 720, 60}, {1920, 1080, 59}}));
    EXPECT_EQ(enumerate_hardware()[0].modes, (std::vector<HardwareMode>{{1280, 720, 60}, {1920, 1080, 59}}));

    // A display of small modes only still offers them.
    recording.modes = {{640, 480, 60, d3d9::D3DFMT_X8R8G8B8}};
    EXPECT_EQ(enumerate_hardware()[0].modes, (std::vector<HardwareMode>{{640, 480, 60}}));
}

TEST(HardwareEnumeration, FailedModeReadsAreSkipped) {
    d3d9::recording::Recording recording;
    recording.modes = {{1280, 720, 60, d3d9::D3DFMT_X8R8G8B8}, {1920, 1080, 60, d3d9::D3DFMT_X8R8G8B8}};
    recording.script("EnumAdapterModes", d3d9::D3DERR_INVALIDCALL);
    EXPECT_EQ(list_display_adapters()[0].modes, (std::vector<HardwareMode>{{1920, 1080, 60}}));
}

} // namespace
