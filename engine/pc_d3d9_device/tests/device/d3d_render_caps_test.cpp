// Capability detection on the recording twin: vendors, format checks and the
// korvelx.cfg permissions.
#include "pc_d3d9_device/device/d3d_render_caps.h"

#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/engine_config.h"
#include "platform/d3d9/d3d9_recording.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using namespace d3d9;

// The entry's bool or integer as text, "absent" when the map lacks it.
std::string caps_entry(const kvl::VariantMap& map, const char* key) {
    const auto found = map.find(kvl::idstring(key));
    if (found == map.end())
        return "absent";
    if (found->second.is_bool())
        return found->second.as_bool() ? "true" : "false";
    return std::to_string(map.get_number(kvl::idstring(key), -1));
}

class RenderCapsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("kvl_caps_" + std::to_string(getpid()) + "_" +
                                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        direct3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(direct3d, nullptr);
    }
    void TearDown() override {
        direct3d->Release();
        kvl::EngineConfig::set_file_path((folder / "absent.cfg").string());
        std::filesystem::remove_all(folder);
    }
    void use_config(const std::string& lines) {
        const auto path = folder / "korvelx.cfg";
        std::ofstream(path) << "[all]\n" << lines;
        kvl::EngineConfig::set_file_path(path.string());
    }
    kvl::VariantMap detect(DWORD vendor) {
        recording.identifier.VendorId = vendor;
        kvl::VariantMap map;
        kvl::wd3d::detect_render_caps(*direct3d, 0, recording.caps, map);
        return map;
    }

    std::filesystem::path folder;
    recording::Recording recording;
    IDirect3D9* direct3d = nullptr;
};

TEST_F(RenderCapsTest, VendorsAndTheirConfigurationKeys) {
    struct Case {
        DWORD vendor;
        const char* config;
        const char* nv_chip;
        const char* ati_chip;
        const char* intz;
        const char* null_surface;
        const char* always_clear;
    };
    const Case cases[] = {
        {0x10DE, "", "true", "false", "true", "true", "false"},
        {0x12D2, "nv_always_clear=true\n", "true", "false", "true", "true", "true"},
        {0x10DE, "nv_intz=false\nnv_null_surface=false\nati_always_clear=true\n", "true", "false", "false", "false",
         "false"},
        {0x1002, "", "false", "true", "true", "true", "false"},
        {0x1002, "ati_intz=false\nati_null_surface=false\nati_always_clear=true\n", "false", "true", "false",
         "false", "true"},
        // Other vendors: the keys of both are ignored and "always_clear" is not written.
        {0, "nv_intz=false\nati_intz=false\nnv_always_clear=true\n", "false", "false", "true", "true", "absent"},
        {0x8086, "", "false", "false", "true", "true", "absent"},
    };
    for (const Case& c : cases) {
        use_config(c.config);
        const kvl::VariantMap map = detect(c.vendor);
        const std::string label = std::to_string(c.vendor) + " with \"" + c.config + "\"";
        EXPECT_EQ(caps_entry(map, "nv_chip"), c.nv_chip) << label;
        EXPECT_EQ(caps_entry(map, "ati_chip"), c.ati_chip) << label;
        EXPECT_EQ(caps_entry(map, "intz"), c.intz) << label;
        EXPECT_EQ(caps_entry(map, "null_surface"), c.null_surface) << label;
        EXPECT_EQ(caps_entry(map, "always_clear"), c.always_clear) << label;
    }
}

TEST_F(RenderCapsTest, VendorFormatEntriesComeFromTheirFormatChecks) {
    use_config("");
    // NVIDIA asks "NVDB" first, then D24S8, "NULL" and "INTZ".
    recording.script("CheckDeviceFormat", D3DERR_NOTAVAILABLE);
    const kvl::VariantMap nvidia = detect(0x10DE);
    EXPECT_EQ(caps_entry(nvidia, "nv_depth_bound_test"), "false");
    EXPECT_EQ(caps_entry(nvidia, "nv_shadow_buffer"), "true");
    EXPECT_EQ(caps_entry(nvidia, "ati_depth_texture_24"), "false");

    // ATI asks "DF24", "DF16", then D24S8, "NULL", "INTZ".
    recording.script("CheckDeviceFormat", D3D_OK);
    recording.script("CheckDeviceFormat", D3DERR_NOTAVAILABLE);
    recording.script("CheckDeviceFormat", D3DERR_NOTAVAILABLE);
    const kvl::VariantMap ati = detect(0x1002);
    EXPECT_EQ(caps_entry(ati, "ati_depth_texture_24"), "true");
    EXPECT_EQ(caps_entry(ati, "ati_depth_texture_16"), "false");
    EXPECT_EQ(caps_entry(ati, "nv_shadow_buffer"), "false");
    EXPECT_EQ(caps_entry(ati, "nv_depth_bound_test"), "false");

    // Another vendor: "intz" and "null_surface" rest on the checks alone.
    recording.clear_calls();
    recording.script("CheckDeviceFormat", D3D_OK);
    recording.script("CheckDeviceFormat", D3DERR_NOTAVAILABLE);
    recording.script("CheckDeviceFormat", D3DERR_NOTAVAILABLE);
    const kvl::VariantMap other = detect(0);
    EXPECT_EQ(caps_entry(other, "null_surface"), "false");
    EXPECT_EQ(caps_entry(other, "intz"), "false");
    const std::vector<std::string> calls = recording.calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1], "#1.CheckDeviceFormat(0, 1, 22, 0x2, 3, 75)");
    EXPECT_EQ(calls[2], "#1.CheckDeviceFormat(0, 1, 22, 0x1, 3, \"NULL\")");
    EXPECT_EQ(calls[3], "#1.CheckDeviceFormat(0, 1, 22, 0x2, 3, \"INTZ\")");
}

TEST_F(RenderCapsTest, NumbersFromTheCaps) {
    use_config("");
    recording.caps.MaxAnisotropy = 8;
    recording.caps.NumSimultaneousRTs = 3;
    recording.caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    recording.caps.MaxTextureWidth = 4096;
    recording.caps.MaxTextureHeight = 2048;
    kvl::VariantMap map = detect(0);
    EXPECT_EQ(caps_entry(map, "max_anisotropy"), "8");
    EXPECT_EQ(caps_entry(map, "mrt_support"), "false");
    EXPECT_EQ(caps_entry(map, "ps_version"), "2");
    EXPECT_EQ(caps_entry(map, "textures_4096x4096_support"), "false");

    recording.caps.NumSimultaneousRTs = 4;
    recording.caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    recording.caps.MaxTextureHeight = 4096;
    map = detect(0);
    EXPECT_EQ(caps_entry(map, "mrt_support"), "true");
    EXPECT_EQ(caps_entry(map, "ps_version"), "3");
    EXPECT_EQ(caps_entry(map, "textures_4096x4096_support"), "true");
}

} // namespace
