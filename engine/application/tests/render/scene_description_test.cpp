#include "render/scene_description.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

namespace {

SceneDescription read(const std::string& xml) {
    kvl::Node node;
    kvl::parse_xml_into(node, xml);
    SceneDescription description;
    read_scene_description(description, node);
    return description;
}

TEST(SceneDescription, ReadsTheLayerSetupAndTheOptionalFields) {
    const SceneDescription d = read(
        "<scene name=\"hud\" layer_setup=\"gui\" loading_scene=\"true\" pre_clear_flags=\"surface|stencil\"/>");
    EXPECT_EQ(d.layer_setup, kvl::idstring("gui"));
    EXPECT_TRUE(d.loading_scene);
    EXPECT_EQ(d.pre_clear_flags, clear_surface | clear_stencil);
    EXPECT_EQ(d.post_clear_flags, 0u);
    EXPECT_FALSE(read("<world layer_setup=\"w\" loading_scene=\"yes\"/>").loading_scene);
}

TEST(SceneDescription, WithoutALayerSetupTheReadFails) {
    try {
        read("<scene name=\"a\"/>");
        FAIL();
    } catch (const kvl::ErrorWithCStack& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("engine/application/source/scene:40 node.has_parameter(ID(layer_setup)) "
                            "Scene is lacking layer setup tag. ("),
                  std::string::npos)
            << text;
    }
}

TEST(ClearFlags, PiecesAreLookedUpExactly) {
    struct Case {
        const char* text;
        uint32_t flags;
        int warnings;
    };
    const Case cases[] = {
        {"surface|depth|stencil", 7, 0},
        {"depth", 2, 0},
        {"surface | depth", 0, 2},
        {"surface|bogus", 1, 1},
        {"", 0, 1},
    };
    for (const Case& c : cases) {
        kvl::LogCapture capture;
        EXPECT_EQ(parse_clear_flags(c.text), c.flags) << c.text;
        int count = 0;
        for (const auto& line : capture.lines())
            if (line.channel == "WRN" && line.text.find("[LayerManager] Unknown clear flag: ") != std::string::npos)
                ++count;
        EXPECT_EQ(count, c.warnings) << c.text;
    }
}

} // namespace
