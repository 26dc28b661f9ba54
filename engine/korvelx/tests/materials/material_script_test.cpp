// Materials and shader-parameter sources seen from real scripts.
#include "korvelx/materials/material.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/values/value_binders.h"
#include "korvelx/materials/texture.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"

#include "../script/script_test_support.h"
#include "shader_variables.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using kvl::script_test::eval;
using kvl::script_test::run;

class MaterialScripts : public ::testing::Test {
protected:
    MaterialScripts() {
        kvl::script::bind_value_classes(L);
        material.set_name("stone");
        set_global("m", &material);
        set_global("s", &source);
    }
    void set_global(const char* name, kvl::ScriptReferenceBase* object) {
        object->push(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }

    kvl::LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    kvl::Material material;
    kvl::CustomShaderParameterSource source;
};

TEST_F(MaterialScripts, DiffuseColourRoundTripsThroughTheByteScale) {
    run(L, "m:set_diffuse_color(Vector3(255, 128, 0), 255)");
    EXPECT_EQ(eval(L, "m:diffuse_color().x"), "255");
    EXPECT_EQ(eval(L, "m:diffuse_color().y"), "128");
    EXPECT_EQ(eval(L, "m:diffuse_color().z"), "0");
    EXPECT_EQ(eval(L, "m:diffuse_color_alpha()"), "255");
    run(L, "m:set_glossiness(12.5) m:set_render_template('Glass')");
    EXPECT_EQ(eval(L, "m:glossiness()"), "12.5");
    EXPECT_EQ(eval(L, "m:render_template()"), "Glass");
    EXPECT_EQ(eval(L, "m:name()"), "stone");
}

TEST_F(MaterialScripts, TexturesByChannelName) {
    kvl::CubicTexture cube;
    material.set_texture_in(0, &cube);
    EXPECT_EQ(eval(L, "m:texture_type('diffuse_texture')"), "cubemap");
    EXPECT_EQ(eval(L, "m:texture_type('opacity_texture')"), "unknown");
    EXPECT_EQ(eval(L, "m:texture_type('sparkle')"), "unknown");
    kvl::LogCapture capture;
    run(L, "m:set_texture('sparkle', nil)");
    EXPECT_TRUE(capture.contains(
        "ERR", "[Material::script_set_texture] Failed setting new texture, unknown texture channel: sparkle"));
    EXPECT_EQ(material.texture_in(0), &cube);
    run(L, "m:set_texture('diffuse_texture', nil)");
    EXPECT_EQ(material.texture_in(0), nullptr);
}

TEST_F(MaterialScripts, VariablesReadAndWrittenByName) {
    kvl::test::HeldScalar glow(1.5f);
    kvl::test::HeldVector3 tint(kvl::Vector3(1, 2, 3));
    kvl::test::HeldTexture texture(nullptr);
    material.add_variable("glow", &glow);
    material.add_variable("tint", &tint);
    material.add_variable("map", &texture);
    EXPECT_EQ(eval(L, "m:get_variable('glow')"), "1.5");
    EXPECT_EQ(eval(L, "m:get_variable('tint').z"), "3");
    run(L, "m:set_variable('glow', 4)");
    EXPECT_EQ(glow.held, 4.0f);
    kvl::LogCapture capture;
    EXPECT_EQ(eval(L, "m:get_variable('map')"), "nil");
    EXPECT_TRUE(capture.contains("ERR", "[Material::variable] Failed finding variable: map"));
    EXPECT_EQ(eval(L, "m:get_variable('missing')"), "nil");
    EXPECT_TRUE(capture.contains("ERR", "[Material::variable] Failed finding variable: missing"));
    // Writing the clock's variables changes nothing.
    run(L, "m:pause() t0 = m:time() m:set_variable('time', 99) m:set_variable('nothing', 1)");
    EXPECT_EQ(eval(L, "m:time() == t0 and m:get_variable('time') == t0"), "true");
    // The clock's own "time" and "delta_time" are not listed.
    EXPECT_EQ(eval(L, "(function() local v = m:variables() "
                      "return #v .. ' ' .. v[1].name .. ' ' .. v[1].type .. ' ' .. v[2].type .. ' ' .. v[3].name "
                      ".. ' ' .. v[3].type end)()"),
              "3 glow scalar vector3 map texture");
}

TEST_F(MaterialScripts, SourceClockPlaysPausesAndStops) {
    kvl::TimerManager* timers = kvl::TimerManager::instance();
    run(L, "s:set_time(1) s:play(2)");
    timers->wall().advance(0.5f);
    EXPECT_EQ(eval(L, "s:time()"), "2");
    EXPECT_EQ(eval(L, "s:is_playing()"), "true");
    run(L, "s:pause() a = s:time()");
    timers->wall().advance(0.5f);
    EXPECT_EQ(eval(L, "s:time() == a and s:time() == a"), "true");
    EXPECT_EQ(eval(L, "s:is_playing()"), "false");
    run(L, "s:play(1) s:stop()");
    timers->wall().advance(0.5f);
    EXPECT_EQ(eval(L, "s:time()"), "0");
    EXPECT_EQ(eval(L, "s:is_playing()"), "false");
}

TEST_F(MaterialScripts, DeadMaterialRaisesTheBindingsError) {
    auto doomed = std::make_unique<kvl::Material>();
    set_global("gone", doomed.get());
    doomed.reset();
    const std::string chunk = "gone:set_diffuse_color(Vector3(1, 2, 3), 4)";
    ASSERT_EQ(luaL_loadbuffer(L, chunk.data(), chunk.size(), "=test"), 0);
    ASSERT_NE(lua_pcall(L, 0, 0, 0), 0);
    const std::string message = lua_tostring(L, -1);
    EXPECT_NE(message.find("Material"), std::string::npos) << message;
    EXPECT_NE(message.find("set_diffuse_color"), std::string::npos) << message;
    lua_pop(L, 1);
    EXPECT_EQ(eval(L, "gone:alive()"), "false");
}

} // namespace
