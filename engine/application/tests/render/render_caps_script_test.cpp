// A program reads the render capabilities that the Direct3D device detected into the
// application's capability map through the global "RenderCaps".
#include "../application/application_fixture.h"

#include "pc_d3d9_device/device/d3d_render_device.h"

#include "korvelx/render/rendering_environment.h"
#include "platform/d3d9/d3d9_recording.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

class RenderCapsScriptTest : public kvl_test::ApplicationFixture {
protected:
    // The device as the renderer opens it: handed the application's map before its
    // first set-up.
    void open_device() {
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        environment = std::make_unique<kvl::RenderingEnvironment>(false);
        device = std::make_unique<kvl::wd3d::D3DRenderDevice>();
        device->set_capability_map(&application->render_caps());
        kvl::wd3d::D3DRenderDeviceParameters parameters;
        parameters.resolution_size[0] = 64;
        parameters.resolution_size[1] = 48;
        parameters.windowed_mode = true;
        ASSERT_TRUE(device->set_up_mode(parameters));
    }
    void TearDown() override {
        device.reset();
        environment.reset();
        recording.reset();
        ApplicationFixture::TearDown();
    }

    std::string caps_text() {
        return run("local t = {} for _, key in ipairs({'nv_chip', 'ati_chip', 'ps_version', 'mrt_support', "
                   "'max_anisotropy', 'textures_4096x4096_support', 'always_clear'}) do "
                   "t[#t + 1] = key .. '=' .. tostring(RenderCaps[key]) end return table.concat(t, ' ')");
    }

    std::optional<d3d9::recording::Recording> recording;
    std::unique_ptr<kvl::RenderingEnvironment> environment;
    std::unique_ptr<kvl::wd3d::D3DRenderDevice> device;
};

TEST_F(RenderCapsScriptTest, AProgramReadsWhatTheDeviceDetectedOnLlvmpipe) {
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    // The renderer opens at start-up and detects into the application's map.
    start_idle_game();
    // llvmpipe is no vendor's chip: no "always_clear".
    EXPECT_EQ(caps_text(), "nv_chip=false ati_chip=false ps_version=3 mrt_support=true max_anisotropy=" +
                               std::to_string(application->render_caps().get_number(kvl::idstring("max_anisotropy"), -1)) +
                               " textures_4096x4096_support=true always_clear=nil");
}

TEST_F(RenderCapsScriptTest, AProgramReadsTheVendorsEntries) {
    start_idle_game();
    recording.emplace();
    recording->identifier.VendorId = 0x10DE;
    recording->caps.PixelShaderVersion = 0xFFFF0200;
    recording->caps.NumSimultaneousRTs = 4;
    recording->caps.MaxAnisotropy = 16;
    recording->caps.MaxTextureWidth = recording->caps.MaxTextureHeight = 2048;
    open_device();
    EXPECT_EQ(caps_text(), "nv_chip=true ati_chip=false ps_version=2 mrt_support=true max_anisotropy=16 "
                           "textures_4096x4096_support=false always_clear=false");
}

} // namespace
