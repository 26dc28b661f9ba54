#include "pc_d3d9_device/settings/render_settings_values.h"

#include "../../../korvelx/tests/files/temp_folder.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

namespace {

using namespace kvl::wd3d;
using kvl::idstring;
using kvl::Variant;

kvl::Vector3 vector_of(const kvl::VariantMap& settings, const char* key) {
    return settings.at(idstring(key)).as_value<kvl::ScriptVector3>();
}

void expect_vector(const kvl::Vector3& v, float x, float y, float z) {
    EXPECT_EQ(v.x, x);
    EXPECT_EQ(v.y, y);
    EXPECT_EQ(v.z, z);
}

TEST(RenderSettingsValues, PublishModeWritesTheModeAndTheAdaptersModesAsAList) {
    const HardwareConfiguration adapters = {{"A", 0, {{800, 600, 60}}}, {"B", 1, {{1280, 720, 60}, {1920, 1080, 75}}}};
    D3DRenderDeviceParameters parameters;
    parameters.adapter = "B";
    parameters.adapter_index = 1;
    parameters.resolution_size[0] = 1920;
    parameters.resolution_size[1] = 1080;
    parameters.refresh_rate_hz = 75;
    parameters.windowed_mode = false;
    kvl::VariantMap settings;
    publish_mode(parameters, adapters, settings);
    expect_vector(vector_of(settings, "resolution"), 1920, 1080, 75);
    EXPECT_EQ(settings[idstring("fullscreen")], Variant(true));
    EXPECT_EQ(settings[idstring("adapter_index")], Variant(int32_t(1)));
    EXPECT_EQ(settings[idstring("adapter")], Variant("B"));
    const Variant& modes = settings[idstring("modes")];
    ASSERT_EQ(modes.tag(), Variant::LIST);
    ASSERT_EQ(modes.as_vector().size(), 2u);
    for (const Variant& mode : modes.as_vector())
        EXPECT_EQ(mode.tag(), Variant::VALUE);
    expect_vector(modes.as_vector()[0].as_value<kvl::ScriptVector3>(), 1280, 720, 60);
    expect_vector(modes.as_vector()[1].as_value<kvl::ScriptVector3>(), 1920, 1080, 75);

    // No adapter at that position: an empty list.
    parameters.adapter_index = 2;
    parameters.windowed_mode = true;
    publish_mode(parameters, adapters, settings);
    EXPECT_EQ(settings[idstring("fullscreen")], Variant(false));
    EXPECT_EQ(settings[idstring("modes")].tag(), Variant::LIST);
    EXPECT_TRUE(settings[idstring("modes")].as_vector().empty());
}

TEST(RenderSettingsValues, LightingResolutionTable) {
    struct Case {
        const char* config;
        float width, height;
        float expected_width, expected_height;
        bool lowres;
    };
    const Case cases[] = {
        {"[all]\nmax_lighting_resolution_width=1024\n", 1280, 720, 1024, 720, true},
        {"", 1280, 720, 1280, 720, false},
        {"[all]\nmax_lighting_resolution_width=2048\nmax_lighting_resolution_height=512\n", 1280, 720, 1280, 512, true},
        {"[all]\nmax_lighting_resolution_width=4096\nmax_lighting_resolution_height=4096\n", 1280.9f, 720.5f, 1280, 720,
         false},
    };
    kvl_test::TempFolder folder;
    for (const Case& c : cases) {
        folder.write("korvelx.cfg", c.config);
        kvl::EngineConfig::set_file_path(folder / "korvelx.cfg");
        kvl::VariantMap settings;
        store_lighting_resolution(settings, c.width, c.height);
        expect_vector(vector_of(settings, "lighting_resolution"), c.expected_width, c.expected_height, 0);
        EXPECT_EQ(settings[idstring("lowres_lighting")], Variant(c.lowres)) << c.config;
    }
    kvl::EngineConfig::set_file_path(folder / "absent.cfg");
}

TEST(RenderSettingsValues, VideoMemoryTable) {
    const std::pair<int32_t, const char*> cases[] = {
        {300, "medium"}, {512, "high"}, {255, "low"}, {256, "medium"}, {511, "medium"}, {2048, "high"}, {0, "low"},
    };
    for (const auto& [memory, quality] : cases) {
        kvl::VariantMap settings;
        kvl::LogCapture capture;
        autodetect_render_settings(settings, memory, GPU_HIGHEND, 16);
        EXPECT_EQ(settings[idstring("texture_quality")], Variant(quality)) << memory;
        EXPECT_TRUE(capture.contains("INF", "[Application::autodetect_render_settings] Detected: " +
                                                std::to_string(memory) +
                                                "MB of video memory. Settings texture quality to: " + quality));
    }
}

TEST(RenderSettingsValues, GpuCategoryTable) {
    struct Case {
        int32_t category;
        int32_t max_anisotropy;
        const char* effect;
        int32_t anisotropy;
        const char* post_effect;
        const char* shadow;
        const char* log;
    };
    const Case cases[] = {
        {GPU_HIGHEND, 16, "high", 8, "high", "high", "GPU was categorized as HIGHEND."},
        {GPU_HIGHEND, 4, "high", 4, "high", "high", "GPU was categorized as HIGHEND."},
        {GPU_RECOMMENDED, 16, "medium", 4, "high", "high", "GPU was categorized as RECOMMENDED."},
        {GPU_RECOMMENDED, 2, "medium", 2, "high", "high", "GPU was categorized as RECOMMENDED."},
        {GPU_MINIMAL, 16, "low", 1, "low", "disabled", "GPU was categorized as MINIMAL."},
    };
    for (const Case& c : cases) {
        kvl::VariantMap settings;
        kvl::LogCapture capture;
        autodetect_render_settings(settings, 1024, c.category, c.max_anisotropy);
        EXPECT_EQ(settings[idstring("effect_quality")], Variant(c.effect)) << c.category;
        EXPECT_EQ(settings[idstring("max_anisotropy")], Variant(c.anisotropy)) << c.category;
        EXPECT_EQ(settings[idstring("post_effect_quality")], Variant(c.post_effect)) << c.category;
        EXPECT_EQ(settings[idstring("shadow_quality")], Variant(c.shadow)) << c.category;
        EXPECT_TRUE(capture.contains("INF", std::string("[Application::autodetect_render_settings] ") + c.log));
    }

    // Another category leaves the four settings and writes no category line.
    kvl::VariantMap settings;
    settings[idstring("shadow_quality")] = Variant("medium");
    kvl::LogCapture capture;
    autodetect_render_settings(settings, 1024, 3, 16);
    EXPECT_EQ(settings[idstring("shadow_quality")], Variant("medium"));
    EXPECT_FALSE(settings.has(idstring("effect_quality")));
    EXPECT_FALSE(settings.has(idstring("max_anisotropy")));
    EXPECT_FALSE(capture.contains("INF", "GPU was categorized"));
}

} // namespace
