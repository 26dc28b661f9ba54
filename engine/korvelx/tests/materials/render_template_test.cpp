// Render templates: the platform test, copies and swaps against script
// identity, look-up by name and binding to the device's shader handles.
#include "korvelx/materials/render_template.h"
#include "korvelx/render/rendering_environment_state.h"
#include "korvelx/script/interpreter.h"

#include "../script/script_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kvl::RenderTemplate;
using kvl::script_test::eval;

TEST(RenderTemplate, PlatformTest) {
    const struct {
        const char* platforms;
        bool applies;
    } cases[] = {{"", true},         {"PCD3D9", true},  {"X PCD3D9", true}, {"PCD3D9 X", true},
                 {"pcd3d9", false},  {"XBOX", false},   {"X  PCD3D9", true}, {"PCD3D9X", false},
                 {" ", false}};
    for (const auto& c : cases)
        EXPECT_EQ(kvl::platform_applies(c.platforms), c.applies) << '"' << c.platforms << '"';
}

TEST(RenderTemplate, CopyIsANewScriptObjectWhileSwapKeepsHandles) {
    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    RenderTemplate glass, stone;
    glass.set_name("Glass");
    glass.set_bind_shader_parameters(true);
    stone.set_name("Stone");
    glass.push(L);
    lua_setglobal(L, "g");
    RenderTemplate copy(glass);
    copy.push(L);
    lua_setglobal(L, "c");
    EXPECT_EQ(eval(L, "c:name()"), "Glass");
    EXPECT_EQ(eval(L, "rawequal(g, c)"), "false");
    EXPECT_EQ(eval(L, "g == c"), "false");
    glass.swap(stone);
    // The handle stays with the object, which now holds the other fields.
    EXPECT_EQ(eval(L, "g:name()"), "Stone");
    EXPECT_EQ(eval(L, "g:bind_shader_parameters()"), "false");
    EXPECT_EQ(stone.name(), kvl::idstring("Glass"));
    EXPECT_TRUE(stone.bind_shader_parameters());
}

TEST(RenderTemplate, BindingFillsHandlesAndZeroForUnknownShaders) {
    std::vector<RenderTemplate> templates(2);
    templates[0].set_name("A");
    templates[0].entries() = {{"lit", 0}, {"", 0}};
    templates[1].set_name("B");
    templates[1].entries() = {{"missing", 77}, {"shadow", 0}};
    kvl::bind_render_templates(templates, {{"lit", 5}, {"shadow", 9}});
    EXPECT_EQ(templates[0].entries()[0].second, 5u);
    EXPECT_EQ(templates[0].entries()[1].second, 0u);
    EXPECT_EQ(templates[1].entries()[0].second, 0u);
    EXPECT_EQ(templates[1].entries()[1].second, 9u);
    EXPECT_EQ(kvl::find_render_template(templates, "B"), &templates[1]);
    EXPECT_EQ(kvl::find_render_template(templates, "C"), nullptr);
    EXPECT_TRUE(templates[0].is_a(0x4E141A80));
    EXPECT_TRUE(templates[0].is_a(0x0024AA91));
}

} // namespace
