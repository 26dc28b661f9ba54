// The state shadow against the recording twin: what reaches the device, and when.
#include "pc_d3d9_device/device/d3d_state_shadow.h"

#include "korvelx/utility/error.h"
#include "platform/d3d9/d3d9_recording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace d3d9;
using kvl::wd3d::D3DStateShadow;

// A recording device, the shadow beside it and the calls it received.
class StateShadowTest : public ::testing::Test {
protected:
    void SetUp() override {
        direct3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(direct3d, nullptr);
        D3DPRESENT_PARAMETERS parameters{};
        parameters.BackBufferWidth = 64;
        parameters.BackBufferHeight = 48;
        parameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        parameters.Windowed = 1;
        ASSERT_EQ(direct3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                         &parameters, &device),
                  D3D_OK);
        recording.clear_calls();
    }
    void TearDown() override {
        if (device)
            device->Release();
        if (direct3d)
            direct3d->Release();
    }

    // The recorded calls whose name is one of these, without the object prefix.
    std::vector<std::string> sent(const std::string& name) const {
        std::vector<std::string> lines;
        for (const std::string& line : recording.calls()) {
            const size_t dot = line.find('.');
            const std::string call = dot == std::string::npos ? line : line.substr(dot + 1);
            if (call.rfind(name + "(", 0) == 0)
                lines.push_back(call);
        }
        return lines;
    }

    recording::Recording recording;
    IDirect3D9* direct3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    D3DStateShadow shadow;
};

TEST_F(StateShadowTest, StartUpSendsEveryDefaultOnceAndLeavesNothingToFlush) {
    shadow.synchronize(*device, recording.caps);
    // 8 stages in the twin's caps: 18 defaults and the coordinate index each.
    EXPECT_EQ(sent("SetRenderState").size(), 103u);
    EXPECT_EQ(sent("SetTextureStageState").size(), 8u * 19u);
    // 13 defaults a sampler, then the linear filters that differ from them (min, mag, mip).
    EXPECT_EQ(sent("SetSamplerState").size(), 8u * 13u + 8u * 3u);
    EXPECT_EQ(shadow.render_state(D3DRS_CULLMODE), uint32_t(D3DCULL_CW));
    EXPECT_EQ(shadow.render_state(D3DRS_POINTSIZE_MAX), 0x3FF00000u);
    EXPECT_EQ(shadow.texture_stage_state(5, D3DTSS_TEXCOORDINDEX), 5u);
    EXPECT_EQ(shadow.texture_stage_state(3, D3DTSS_COLOROP), 1u);

    recording.clear_calls();
    shadow.flush_render_states(*device);
    shadow.flush_texture_stage_states(*device);
    shadow.flush_sampler_states(*device);
    EXPECT_TRUE(recording.calls().empty());
}

TEST_F(StateShadowTest, TwoValuesBeforeAFlushSendTheLastOnce) {
    shadow.synchronize(*device, recording.caps);
    recording.clear_calls();
    shadow.set_render_state(D3DRS_ZFUNC, D3DCMP_LESS);
    shadow.set_render_state(D3DRS_ZFUNC, D3DCMP_GREATER);
    shadow.set_sampler_state(2, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    shadow.set_sampler_state(2, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    shadow.set_texture_stage_state(1, D3DTSS_COLOROP, 4);
    shadow.set_texture_stage_state(1, D3DTSS_COLOROP, 2);
    shadow.flush_render_states(*device);
    shadow.flush_sampler_states(*device);
    shadow.flush_texture_stage_states(*device);
    EXPECT_EQ(recording.calls().size(), 3u);
    EXPECT_EQ(sent("SetRenderState"), std::vector<std::string>{"SetRenderState(23, 5)"});
    EXPECT_EQ(sent("SetSamplerState"), std::vector<std::string>{"SetSamplerState(2, 1, 2)"});
    EXPECT_EQ(sent("SetTextureStageState"), std::vector<std::string>{"SetTextureStageState(1, 1, 2)"});

    // Sent once: a second flush has nothing to say.
    recording.clear_calls();
    shadow.flush_render_states(*device);
    EXPECT_TRUE(recording.calls().empty());
}

TEST_F(StateShadowTest, AValueSetBackToTheAppliedOneSendsNothing) {
    shadow.synchronize(*device, recording.caps);
    recording.clear_calls();
    shadow.set_render_state(D3DRS_CULLMODE, D3DCULL_NONE);
    shadow.set_render_state(D3DRS_CULLMODE, D3DCULL_CW);
    shadow.set_sampler_state(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    shadow.set_sampler_state(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    shadow.flush_render_states(*device);
    shadow.flush_sampler_states(*device);
    EXPECT_TRUE(recording.calls().empty());

    // The entry left the change list: a later change is still sent.
    shadow.set_render_state(D3DRS_CULLMODE, D3DCULL_CCW);
    shadow.flush_render_states(*device);
    EXPECT_EQ(sent("SetRenderState"), std::vector<std::string>{"SetRenderState(22, 3)"});
}

TEST_F(StateShadowTest, FlushesSendInTheOrderOfFirstChange) {
    shadow.synchronize(*device, recording.caps);
    recording.clear_calls();
    shadow.set_render_state(D3DRS_ZENABLE, 0);
    shadow.set_render_state(D3DRS_ALPHABLENDENABLE, 1);
    shadow.set_render_state(D3DRS_ZENABLE, 2);
    shadow.flush_render_states(*device);
    EXPECT_EQ(sent("SetRenderState"), (std::vector<std::string>{"SetRenderState(7, 2)", "SetRenderState(27, 1)"}));
}

TEST_F(StateShadowTest, DefaultFilteringFollowsTheFilterCaps) {
    struct Case {
        DWORD filter_caps;
        DWORD mag, min, mip;
    };
    const DWORD mag_min_linear = D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR;
    const Case cases[] = {
        {mag_min_linear | D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MIPFPOINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR,
         D3DTEXF_LINEAR},
        {mag_min_linear | D3DPTFILTERCAPS_MIPFPOINT, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT},
        {mag_min_linear, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_NONE},
        // Linear magnification alone is not enough; mip caps do not matter then.
        {D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MIPFLINEAR, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
        {0, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_NONE},
    };
    for (const Case& c : cases) {
        D3DCAPS9 caps = recording.caps;
        caps.TextureFilterCaps = c.filter_caps;
        D3DStateShadow fresh;
        fresh.synchronize(*device, caps);
        for (uint32_t sampler = 0; sampler < caps.MaxTextureBlendStages; ++sampler) {
            EXPECT_EQ(fresh.sampler_state(sampler, D3DSAMP_MAGFILTER), c.mag) << c.filter_caps;
            EXPECT_EQ(fresh.sampler_state(sampler, D3DSAMP_MINFILTER), c.min) << c.filter_caps;
            EXPECT_EQ(fresh.sampler_state(sampler, D3DSAMP_MIPFILTER), c.mip) << c.filter_caps;
        }
        // What the shadow holds is what the device was told.
        DWORD value = 0;
        device->GetSamplerState(caps.MaxTextureBlendStages - 1, D3DSAMP_MIPFILTER, &value);
        EXPECT_EQ(value, c.mip);
    }
}

TEST_F(StateShadowTest, TwentyBlendStagesStopAtSixteen) {
    D3DCAPS9 caps = recording.caps;
    caps.MaxTextureBlendStages = 20;
    shadow.synchronize(*device, caps);
    shadow.send_max_anisotropy(*device, caps, 4);
    for (const std::string& line : sent("SetTextureStageState"))
        EXPECT_LT(std::stoi(line.substr(line.find('(') + 1)), 16) << line;
    for (const std::string& line : sent("SetSamplerState"))
        EXPECT_LT(std::stoi(line.substr(line.find('(') + 1)), 16) << line;
    EXPECT_EQ(sent("SetTextureStageState").size(), 16u * 19u);
    EXPECT_EQ(shadow.sampler_state(15, D3DSAMP_MAXANISOTROPY), 4u);
}

TEST_F(StateShadowTest, NumbersOutsideTheTablesAreRefused) {
    EXPECT_THROW(shadow.set_render_state(210, 0), kvl::ErrorWithCStack);
    EXPECT_THROW(shadow.set_texture_stage_state(16, 1, 0), kvl::ErrorWithCStack);
    EXPECT_THROW(shadow.set_texture_stage_state(0, 64, 0), kvl::ErrorWithCStack);
    EXPECT_THROW(shadow.set_sampler_state(0, 16, 0), kvl::ErrorWithCStack);
    EXPECT_NO_THROW(shadow.set_render_state(209, 0));
}

} // namespace
