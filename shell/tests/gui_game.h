#pragma once
// The gui games' set-up over a copy of the sample: two render templates for the
// gui that bind the objects' rasterizer states (blend factors, wrap bits) over
// the sample's line and text shaders, and entries of the test's own added to the
// sample's database index, whose checker texture, font and sound configuration
// the sample's scene still needs.
#include "executable_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace shell_test {

class GuiGame : public Executable {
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
};

} // namespace shell_test
