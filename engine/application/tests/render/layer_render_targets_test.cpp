// The render targets of a layers file: formats and row sizes, quality levels,
// targets following the back buffer or a render setting, conditional targets
// reusing an existing one, aliases, flags and clear colours.
#include "layers_file_fixture.h"

#include "korvelx/script/values/vector3_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvl::idstring;
using kvl_test::LayersFileTest;

TEST_F(LayersFileTest, TargetsGetTheirFormatSizeAndRowFromTheTables) {
    struct Case {
        const char* element;
        kvl::PixelFormat format;
        uint32_t width, height, pitch;
    };
    const std::vector<Case> cases{
        {R"(width="256" height="128" format="A16B16G16R16F")", kvl::A16B16G16R16F, 256, 128, 2048},
        {R"(width="16" height="2" format="A32B32G32R32F")", kvl::A32B32G32R32F, 16, 2, 256},
        {R"(width="10" height="10" format="R32")", kvl::R32F, 10, 10, 40},
        {R"(width="10" height="10" format="DEPTHSTENCIL")", kvl::D24S8, 10, 10, 40},
        {R"(width="10" height="10" format="HDR_ACCUMULATION")", kvl::HDR_ACCUMULATION, 10, 10, 0},
        {R"(width="10" height="10")", kvl::UNKNOWN, 10, 10, 0},
        {R"(width="-4" height="10" format="X8R8G8B8")", kvl::X8R8G8B8, 0, 10, 0},
        {R"(size_from_render_setting_levels="high_setting" width="3" height="3" format="SHADOWMAP")", kvl::SHADOWMAP,
         4096, 4096, 16384},
        {R"(size_from_render_setting_levels="medium_setting")", kvl::UNKNOWN, 2048, 2048, 0},
        {R"(size_from_render_setting_levels="low_setting")", kvl::UNKNOWN, 1024, 1024, 0},
        {R"(size_from_render_setting_levels="disabled_setting")", kvl::UNKNOWN, 1024, 1024, 0},
    };
    for (const char* level : {"high", "medium", "low", "disabled"})
        settings[idstring::from_string(std::string(level) + "_setting")] = kvl::Variant(level);
    std::string file = "<korvel_layers>";
    for (size_t i = 0; i < cases.size(); ++i)
        file += "<render_target name=\"t" + std::to_string(i) + "\" " + cases[i].element + "/>";
    load(file + "</korvel_layers>");
    for (size_t i = 0; i < cases.size(); ++i) {
        kvl::Texture* made = target(("t" + std::to_string(i)).c_str());
        ASSERT_NE(made, nullptr) << cases[i].element;
        const kvl::ImageFormat& d = made->description();
        EXPECT_EQ(d.pixel_format, cases[i].format) << cases[i].element;
        EXPECT_EQ(d.width, cases[i].width) << cases[i].element;
        EXPECT_EQ(d.height, cases[i].height) << cases[i].element;
        EXPECT_EQ(d.pitch, cases[i].pitch) << cases[i].element;
        EXPECT_EQ(made->name(), idstring::from_string("t" + std::to_string(i)));
    }
    EXPECT_EQ(count("INF", "Shadow quality: medium"), 1u);
    EXPECT_EQ(count("WRN", "Shadow quality unknown level"), 0u);
}

TEST_F(LayersFileTest, FlagsAndClearColoursComeFromTheirAttributes) {
    load(R"(<korvel_layers>
        <render_target name="plain" width="4" height="4"/>
        <render_target name="set" width="4" height="4" msaa="true" disable_clear="true" hint_needs_clearing="false"
                       srgb="true" clear_color="ff0000"/>
        <render_target name="argb" width="4" height="4" clear_color="80ff0000"/>
        <render_target name="short" width="4" height="4" clear_color="f00"/>
        <render_target name="bytes" width="4" height="4" clear_color="255 0 0"/>
        <render_target name="floats" width="4" height="4" clear_color="0.5 0.25 1"/>
        <render_target name="four" width="4" height="4" clear_color="1.0 0.5 0.25 1"/>
        <render_target name="no_names" width="4" height="4" clear_color="red"/>
    </korvel_layers>)");
    auto* plain = dynamic_cast<kvl::SimpleRenderTarget*>(target("plain"));
    auto* set = dynamic_cast<kvl::SimpleRenderTarget*>(target("set"));
    ASSERT_TRUE(plain && set);
    EXPECT_FALSE(plain->msaa || plain->disable_clear || plain->srgb());
    EXPECT_TRUE(plain->hint_needs_clearing);
    EXPECT_TRUE(set->msaa && set->disable_clear && set->srgb());
    EXPECT_FALSE(set->hint_needs_clearing);
    struct Case {
        const char* name;
        float rgba[4];
    };
    for (const Case& c : std::vector<Case>{{"plain", {0, 0, 0, 0}},
                                           {"set", {1, 0, 0, 1}},
                                           {"argb", {1, 0, 0, 128.0f / 255.0f}},
                                           {"short", {1, 0, 0, 1}},
                                           {"bytes", {1, 0, 0, 1}},
                                           {"floats", {0.5f, 0.25f, 1, 1}},
                                           {"four", {0.5f, 0.25f, 1, 1}},
                                           // Hexadecimal: no digit gives opaque black.
                                           {"no_names", {0, 0, 0, 1}}}) {
        const auto* made = dynamic_cast<kvl::RenderTarget*>(target(c.name));
        ASSERT_NE(made, nullptr) << c.name;
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(made->clear_colour[i], c.rgba[i], 1e-6f) << c.name << " channel " << i;
    }
}

TEST_F(LayersFileTest, ADependentTargetFollowsTheBackBufferOrItsRenderSetting) {
    settings[idstring("reflection_size")] = kvl::Variant(kvl::ScriptVector3(kvl::Vector3(300.9f, 200.2f, 0.0f)));
    load(R"(<korvel_layers>
        <render_target name="half" src="back_buffer" w_scale="0.5" h_scale="0.5"/>
        <render_target name="same" src="half" format="R32"/>
        <render_target name="by_setting" size_from_render_settings="reflection_size" format="A8R8G8B8"/>
        <render_target name="by_setting_no_format" size_from_render_settings="reflection_size" format="RGB"/>
    </korvel_layers>)");
    auto* half = dynamic_cast<kvl::DependentRenderTarget*>(target("half"));
    ASSERT_NE(half, nullptr);
    EXPECT_TRUE(half->is_a(kvl::SimpleRenderTarget::TYPE_ID));
    EXPECT_EQ(half->source(), &device.back);
    kvl::Texture* same = target("same");
    const auto size = [](kvl::Texture* t) {
        const kvl::ImageFormat& d = t->description();
        return std::vector<uint32_t>{d.pixel_format, d.width, d.height};
    };
    EXPECT_EQ(size(half), (std::vector<uint32_t>{kvl::A8R8G8B8, 640, 360}));
    EXPECT_EQ(size(same), (std::vector<uint32_t>{kvl::R32F, 640, 360}));
    device.back.set_description({kvl::X8R8G8B8, 1024, 768, 4096, 0});
    EXPECT_EQ(size(half), (std::vector<uint32_t>{kvl::X8R8G8B8, 512, 384}));
    EXPECT_EQ(size(same), (std::vector<uint32_t>{kvl::R32F, 512, 384}));

    kvl::Texture* by_setting = target("by_setting");
    EXPECT_EQ(size(by_setting), (std::vector<uint32_t>{kvl::A8R8G8B8, 300, 200}));
    EXPECT_EQ(by_setting->description().pitch, 1200u);
    // Without a format of its own it asks the device for its default.
    EXPECT_EQ(size(target("by_setting_no_format")), (std::vector<uint32_t>{kvl::UNKNOWN, 300, 200}));
    settings[idstring("reflection_size")] = kvl::Variant(kvl::ScriptVector3(kvl::Vector3(-5.0f, 1e30f, 0.0f)));
    EXPECT_EQ(size(by_setting), (std::vector<uint32_t>{kvl::A8R8G8B8, 0, 65536}));
}

TEST_F(LayersFileTest, AConditionalTargetOfTheSameSurfaceIsAnotherNameForItsPass) {
    load(R"(<korvel_layers>
        <render_target name="shadow" width="512" height="512" format="SHADOWMAP"/>
        <conditional_render_target name="same" width="512" height="512" format="SHADOWMAP" pass="shadow" compare="format"/>
        <conditional_render_target name="other_format" width="512" height="512" format="R32" pass="shadow" compare="format"/>
        <conditional_render_target name="srgb" width="512" height="512" format="SHADOWMAP" srgb="true" pass="shadow"
                                   compare="format"/>
        <conditional_render_target name="no_pass" width="512" height="512" pass="nothing" compare="format"/>
        <render_target_alias name="also_shadow" target="shadow"/>
        <render_target_alias name="screen" target="back_buffer"/>
        <render_target name="shadow" width="8" height="8"/>
    </korvel_layers>)");
    kvl::Texture* first = device.named.at(idstring("same"));
    EXPECT_EQ(first->description().width, 512u);
    EXPECT_EQ(device.named.at(idstring("also_shadow")), first);
    EXPECT_NE(target("other_format"), first);
    EXPECT_NE(target("srgb"), first);
    EXPECT_NE(target("other_format"), nullptr);
    EXPECT_EQ(target("no_pass"), nullptr);
    EXPECT_EQ(count("ERR", "[LayerManager] conditional_render_target no_pass: no render target named by pass"), 1u);
    EXPECT_EQ(target("screen"), &device.back);
    // A name again replaces the entry; the first target stays alive.
    EXPECT_EQ(target("shadow")->description().width, 8u);
    EXPECT_EQ(first->description().pixel_format, kvl::SHADOWMAP);
}

} // namespace
