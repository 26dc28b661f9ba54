#pragma once
// The gui games' set-up over a copy of the sample: two render templates for the
// gui that bind the objects' rasterizer states (blend factors, wrap bits) over
// the sample's line and text shaders, and entries of the test's own added to the
// sample's database index, whose checker texture, font and sound configuration
// the sample's scene still needs; and the screenshot's pixels they check.
#include "executable_fixture.h"
#include "sample_screenshot.h"
#include "../../engine/application/tests/application/screenshot_pixels.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>

namespace shell_test {

class GuiDrawingGame : public Executable {
protected:
    // "GuiColour" draws vertex colours, "GuiTextured" textures them.
    void add_gui_render_templates() {
        const std::string path = "data/shaders/default_render_templates.xml";
        std::string templates = read_file(game / path);
        const size_t end = templates.find("</render_templates>");
        ASSERT_NE(end, std::string::npos);
        templates.insert(end, R"(<render_template name="GuiColour" bind_shader_parameters="true">)"
                              R"(<technique name="default"><method name="LineObject"/></technique></render_template>)"
                              R"(<render_template name="GuiTextured" bind_shader_parameters="true">)"
                              R"(<technique name="default"><method name="Text"/></technique></render_template>)");
        write_game_file(path, templates);
    }
    // Index lines after the sample's own.
    void add_index_entries(const std::string& entries) {
        std::string index = read_file(game / "db/index.xml");
        const size_t end = index.find("</database>");
        ASSERT_NE(end, std::string::npos);
        index.insert(end, entries);
        write_game_file("db/index.xml", index);
    }
    // The screenshot of that name that the game wrote under the test's root.
    void read_screenshot(const std::string& name, kvl_test::ScreenshotPixels& shot) {
        const std::filesystem::path path = find_screenshot(root, name);
        ASSERT_FALSE(path.empty()) << name;
        ASSERT_TRUE(shot.read(read_file(path))) << name;
    }
};

// A pixel from the top left, the colour it shows (0 to 255) and what is there.
struct PixelProbe {
    int x, y;
    int rgb[3];
    const char* what;
};

inline void expect_pixels(const kvl_test::ScreenshotPixels& shot, std::initializer_list<PixelProbe> probes,
                          double tolerance) {
    for (const PixelProbe& p : probes)
        EXPECT_TRUE(shot.near(p.x, p.y, p.rgb, tolerance))
            << p.what << ": " << shot.channel(p.x, p.y, 0) << " " << shot.channel(p.x, p.y, 1) << " "
            << shot.channel(p.x, p.y, 2);
}

} // namespace shell_test
