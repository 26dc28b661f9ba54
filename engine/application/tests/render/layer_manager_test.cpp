// The layers file: setups and layers with their ids, sorting, clearing and
// targets, the conditional blocks and their criteria, the ERR and WRN lines of
// a damaged file, and the activation stack as the device sees it.
#include "layers_file_fixture.h"

#include "failure_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using kvl::idstring;
using kvl_test::LayersFileTest;

// Every line of this file's faults, each once: (channel, text).
const char* const damaged_layers = R"(<korvel_layers>
    <render_target name="colour" width="64" height="32" format="A8R8G8B8"/>
    <render_target name="odd_format" width="8" height="8" format="a8r8g8b8"/>
    <render_target name="odd_level" size_from_render_setting_levels="shadow_quality"/>
    <render_target name="orphan" src="nowhere"/>
    <conditional_render_target name="maybe" width="64" height="32" format="A8R8G8B8" pass="colour" compare="size"/>
    <render_target_alias name="nothing" target="absent"/>
    <defined render_settings="level=1x2"><render_target name="by_criteria" width="4" height="4"/></defined>
    <layer_setup name="world">
        <layer name="bad_kind" std_layer="solid" sort="independent"/>
        <layer name="bad_sort" sort="front_to_back"/>
        <layer name="cleared" sort="independent" clear_flags="surface|depth|colour"/>
        <layer name="drawn" sort="independent" render_target="missing colour"/>
        <layer name="deep" sort="independent" depth_stencil_target="no_depth"/>
    </layer_setup>
</korvel_layers>)";

TEST_F(LayersFileTest, EachFaultOfADamagedFileLogsItsLineOnceAndTheRestStands) {
    settings[idstring("shadow_quality")] = kvl::Variant("ultra");
    settings[idstring("level")] = kvl::Variant(1.0f);
    load(damaged_layers);
    struct Expected {
        const char* channel;
        const char* text;
    };
    for (const Expected& line : std::vector<Expected>{
             {"ERR", "[LayerManager] Failed parsing layer: bad_kind could not find std_layer: solid"},
             {"ERR", "[LayerManager] Failed parsing layer: bad_sort sort mode: front_to_back does not exist. "},
             {"WRN", "[LayerManager] Unknown clear flag: colour - skipping."},
             {"WRN", "[LayerManager] Could not find render target with name missing colour"},
             {"WRN", "[LayerManager] Could not find depth stencil target with name no_depth"},
             {"WRN", "Unknown render target format: a8r8g8b8"},
             {"WRN", "Shadow quality unknown level"},
             {"INF", "Shadow quality: ultra"},
             {"WRN", "couldn't find source render targetnowhere"},
             {"ERR", "[LayerManager] Unknown compare operator for conditional_render_target"},
             {"ERR", "[LayerManager] Failed setting up render target alias, could not look up target: absent"}})
        EXPECT_EQ(count(line.channel, line.text), 1u) << line.channel << " " << line.text;

    // The failed layers left no record; the others stand without what failed.
    const LayerManager::LayerSetup& world = setup("world");
    ASSERT_EQ(world.layers.size(), 3u);
    EXPECT_EQ(world.layers[0].name, idstring("cleared"));
    EXPECT_EQ(world.layers[0].clear_flags, 3u);
    EXPECT_EQ(world.layers[1].color_targets, std::vector<kvl::RenderTarget*>{static_cast<kvl::RenderTarget*>(target("colour"))});
    EXPECT_EQ(world.layers[2].depth_target, nullptr);
    EXPECT_EQ(target("odd_format")->description().pixel_format, kvl::UNKNOWN);
    EXPECT_EQ(target("odd_level")->description().width, 2048u);
    EXPECT_EQ(target("orphan"), nullptr);
    EXPECT_EQ(target("nothing"), nullptr);
    // The unknown operator still makes the target.
    EXPECT_NE(target("maybe"), nullptr);
    EXPECT_NE(target("maybe"), target("colour"));
    // "1x2" reads as 1: a number followed by other text is no parse failure.
    EXPECT_EQ(count("ERR", "[LayerManager] Failed parsing criteria: "), 0u);
    EXPECT_NE(target("by_criteria"), nullptr);
    // The device got the file's targets by name.
    EXPECT_EQ(device.named.size(), 5u);
}

// The C library's "%f" takes "0x" for the start of a hexadecimal number and
// fails on the missing digits: the one value starting with a digit that the
// criteria cannot read. It logs its line and compares as 0.
TEST_F(LayersFileTest, ACriteriaNumberThatFailsToReadLogsItsLineAndComparesAsZero) {
    settings[idstring("level")] = kvl::Variant(0.0f);
    settings[idstring("quality")] = kvl::Variant(2.0f);
    load(R"(<korvel_layers>
        <defined render_settings="level=0x"><render_target name="at_zero" width="4" height="4"/></defined>
        <defined render_settings="quality=0xg"><render_target name="at_two" width="4" height="4"/></defined>
    </korvel_layers>)");
    EXPECT_EQ(count("ERR", "[LayerManager] Failed parsing criteria: 0x"), 2u);
    EXPECT_EQ(count("ERR", "[LayerManager] Failed parsing criteria: 0xg"), 1u);
    EXPECT_NE(target("at_zero"), nullptr);
    EXPECT_EQ(target("at_two"), nullptr);
}

TEST_F(LayersFileTest, AnotherRootOrNoFileLeavesOnlyTheDefaultSetup) {
    for (const std::string& text : {std::string("<layers><layer_setup name=\"a\"/></layers>"), std::string()}) {
        log.clear();
        load(text);
        EXPECT_EQ(count("ERR", "[LayerManager] Failed setting up layers, unknown xml file. Default layers active. "), 1u);
        EXPECT_EQ(manager->setups().size(), 1u);
        EXPECT_NE(manager->find_setup(idstring("DEFAULT")), nullptr);
    }
}

TEST_F(LayersFileTest, ASetupNamedDefaultOrWithoutANameFailsItsCheck) {
    EXPECT_NE(kvl_test::failure_of([&] { load(R"(<korvel_layers><layer_setup name="DEFAULT"/></korvel_layers>)"); })
                  .find("_layer_setups.count(name) == 0 Failed parsing layer setup, a setup with name << DEFAULT already "
                        "exists."),
              std::string::npos);
    EXPECT_NE(kvl_test::failure_of([&] { load(R"(<korvel_layers><layer_setup/></korvel_layers>)"); })
                  .find("node.has_parameter(ID(name)) Failed parsing layer setup, lacking name parameter."),
              std::string::npos);
}

TEST_F(LayersFileTest, LayersTakeIdsFromSevenAndStandardKindsTheirOwn) {
    load(R"(<korvel_layers><layer_setup name="s">
        <layer name="a" sort="independent"/>
        <layer name="shadow" std_layer="shadow_light" sort="shader"/>
        <layer name="b" sort="front_back" clear_flags="stencil"/>
        <layer name="c" sort="shader_diffuse_texture_front_back" render_target="back_buffer_copy"
               depth_stencil_target="depth_buffer"/>
    </layer_setup></korvel_layers>)");
    const LayerManager::LayerSetup& s = setup("s");
    EXPECT_EQ(s.layer_ids, (std::vector<int32_t>{7, 6, 8, 9}));
    EXPECT_EQ(s.next_layer_id, 10);
    ASSERT_EQ(s.layers.size(), 4u);
    EXPECT_EQ(s.layers[1].sort_mode, kvl::RenderLayer::SORT_SHADER);
    EXPECT_EQ(s.layers[2].clear_flags, 4u);
    EXPECT_EQ(s.layers[3].sort_mode, kvl::RenderLayer::SORT_SHADER_DIFFUSE_TEXTURE_FRONT_BACK);
    EXPECT_EQ(s.layers[3].color_targets, std::vector<kvl::RenderTarget*>{&device.back});
    EXPECT_EQ(s.layers[3].depth_target, &device.depth);
    EXPECT_EQ(target("back_buffer"), &device.back);
}

TEST_F(LayersFileTest, SettingsExpressionsCompareNumbersIntegersAndBooleans) {
    kvl::VariantMap map;
    map[idstring("a")] = kvl::Variant(1.0f);
    map[idstring("b")] = kvl::Variant(true);
    map[idstring("i")] = kvl::Variant(int32_t(1));
    map[idstring("t")] = kvl::Variant("text");
    struct Case {
        const char* expression;
        bool holds;
    };
    for (const Case& c : std::vector<Case>{{"a=1|b=true", true},
                                           {"a=2|b=true", false},
                                           {"a=1|b=false", false},
                                           {"i=1|b=true", true},
                                           {"i=1.5", false},
                                           {"t=0", true},
                                           {"t=1", false},
                                           {"t=false", true},
                                           {"missing=1|b=true", false},
                                           {"a=-1", true},
                                           {"a=.5", true},
                                           {"a=1=2", true},
                                           {"a", true},
                                           {"", true},
                                           {"b=1", false}})
        EXPECT_EQ(LayerManager::match_settings(c.expression, &map), c.holds) << c.expression;
}

TEST_F(LayersFileTest, ConditionalBlocksTakeThePartTheirCriteriaChoose) {
    settings[idstring("hdr")] = kvl::Variant(true);
    capabilities[idstring("shader_model")] = kvl::Variant(int32_t(3));
    load(R"(<korvel_layers><layer_setup name="s">
        <defined platform="XBOX WIN32"><layer name="both_platforms" sort="independent"/></defined>
        <defined platform="XBOX"><layer name="xbox" sort="independent"/><else/><layer name="not_xbox" sort="independent"/></defined>
        <ndefined renderer="DX9"><layer name="not_dx9" sort="independent"/><else/><layer name="dx9" sort="independent"/></ndefined>
        <defined renderer="DX9 x"><layer name="renderer_with_more" sort="independent"/></defined>
        <defined render_settings="hdr=true" render_caps="shader_model=3">
            <ndefined render_caps="shader_model=2"><layer name="nested" sort="independent"/></ndefined>
        </defined>
        <defined render_caps="shader_model=2"><layer name="caps_two" sort="independent"/><else/></defined>
    </layer_setup></korvel_layers>)");
    std::vector<std::string> names;
    for (const kvl::RenderLayer& layer : setup("s").layers)
        names.push_back(layer.name.c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"both_platforms", "not_xbox", "dx9", "nested"}));
}

TEST_F(LayersFileTest, TheDeviceHoldsTheTopOfTheStackAndAnUnknownSetupDrawsNothing) {
    load(R"(<korvel_layers><layer_setup name="A"/><layer_setup name="B"/></korvel_layers>)");
    manager->activate_layer_config(idstring("DEFAULT"));
    manager->activate_layer_config(idstring("A"));
    manager->activate_layer_config(idstring("B"));
    EXPECT_EQ(device.layers(), &setup("B").layers);
    manager->pop_layer_config();
    EXPECT_EQ(device.layers(), &setup("A").layers);
    manager->activate_layer_config(idstring("unknown"));
    EXPECT_EQ(device.layers(), nullptr);
    EXPECT_EQ(manager->current(), nullptr);
    manager->pop_layer_config();
    manager->pop_layer_config();
    EXPECT_EQ(device.layers(), &setup("DEFAULT").layers);
    EXPECT_EQ(manager->active_depth(), 1u);
}

TEST_F(LayersFileTest, PostProcessorsAndInterleavedScenesGoOnTheLastLayer) {
    // Each post processor reads its definition file.
    std::filesystem::create_directories(folder / "pp");
    for (const char* name : {"early", "bloom", "lost", "second"})
        std::ofstream(folder / "pp" / name) << "<post_effects/>";
    std::string text = R"(<korvel_layers>
        <render_target name="glow" width="32" height="32"/>
        <layer_setup name="s">
            <post_processor name="early" file="pp/early" target="glow"/>
            <interleaved_scene/>
            <layer name="a" sort="independent"/>
            <post_processor name="bloom" file="pp/bloom" target="glow" default_effect="soft"/>
            <interleaved_scene/>
            <post_processor name="lost" file="pp/lost" target="nothing"/>
            <post_processor name="incomplete" target="glow"/>
            <layer name="b" sort="independent"/>
            <defined renderer="DX9"><post_processor name="bloom" file="pp/second" target="back_buffer"/></defined>
        </layer_setup>
    </korvel_layers>)";
    const std::string pp_folder = (folder / "pp/").string();
    for (size_t at = text.find("\"pp/"); at != std::string::npos; at = text.find("\"pp/", at + 1))
        text.replace(at + 1, 3, pp_folder);
    load(text);
    EXPECT_EQ(count("ERR", "[LayerManager] post_processor early before any layer of its setup - skipping."), 1u);
    EXPECT_EQ(count("ERR", "[LayerManager] interleaved_scene before any layer of its setup - skipping."), 1u);
    EXPECT_EQ(count("ERR", "[LayerManager] post_processor lost: no render target named by target: nothing"), 1u);
    const LayerManager::LayerSetup& s = setup("s");
    ASSERT_EQ(s.post_processors.size(), 1u);
    const PostProcessor& bloom = *s.post_processors.at(idstring("bloom"));
    EXPECT_EQ(bloom.file, idstring::from_string(pp_folder + "bloom"));
    EXPECT_EQ(bloom.target, target("glow"));
    EXPECT_EQ(bloom.default_effect, idstring("soft"));
    ASSERT_EQ(s.interleaved_scenes.size(), 1u);
    ASSERT_EQ(s.layers.size(), 2u);
    EXPECT_EQ(s.layers[0].callbacks,
              (std::vector<kvl::RenderLayer::Callback*>{const_cast<PostProcessor*>(&bloom), s.interleaved_scenes[0].get()}));
    // The second of a name stays on its layer, not in the map.
    ASSERT_EQ(s.layers[1].callbacks.size(), 1u);
    EXPECT_EQ(static_cast<PostProcessor*>(s.layers[1].callbacks[0])->file, idstring::from_string(pp_folder + "second"));

    EXPECT_EQ(&manager->activate_layer_config(idstring("s")), &s.interleaved_scenes);
    EXPECT_TRUE(manager->activate_layer_config(idstring("unknown")).empty());
    manager->pop_layer_config();
    // Without a scene and viewport bound, the interleaved scene draws nothing.
    device.calls.clear();
    s.interleaved_scenes[0]->after_draw(device);
    EXPECT_TRUE(device.calls.empty());
    EXPECT_EQ(device.layers(), &s.layers);
}

} // namespace
