// Materials and shader-parameter sources in a program's interpreter: the
// objects come from C++, the chunks are the game's.
#include "application_fixture.h"
#include "scene/textures/scriptable_texture.h"

#include "application/application.h"

#include "korvelx/materials/custom_shader_parameter_source.h"
#include "korvelx/materials/material.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/materials/texture.h"
#include "korvelx/materials/texture_wrapper.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"

#include "lauxlib.h"

#include <memory>
#include <string>

namespace {

// A texture variable as the renderer's material configuration makes them.
class FixedTexture : public kvl::TextureVariable {
public:
    explicit FixedTexture(const kvl::Texture* texture) : _texture(texture) {}
    const kvl::Texture* value() override { return _texture; }
    void set_from_script(lua_State*, int) override {}

private:
    const kvl::Texture* _texture;
};

class MaterialProgramScripts : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        start_idle_game();
        ASSERT_FALSE(HasFatalFailure());
        material.set_name("stone");
        material.set_texture_in(0, &cube);
        material.add_variable("map", &map);
        push_global("m", &material);
        push_global("s", &source);
    }
    void push_global(const char* name, kvl::ScriptReferenceBase* object) {
        lua_State* L = application->interpreter()->state();
        object->push(L);
        lua_setglobal(L, name);
    }

    kvl::CubicTexture cube;
    FixedTexture map{&cube};
    kvl::Material material;
    kvl::CustomShaderParameterSource source;
};

TEST_F(MaterialProgramScripts, ChunksAnswerAsTheGameExpects) {
    struct Case {
        const char* chunk;
        const char* result;
    };
    const Case cases[] = {
        {"m:set_diffuse_color(Vector3(255, 128, 0), 255) local c = m:diffuse_color() "
         "return c.x .. ',' .. c.y .. ',' .. c.z .. ',' .. m:diffuse_color_alpha()",
         "255,128,0,255"},
        {"return m:texture_type('diffuse_texture')", "cubemap"},
        {"return m:texture_type('bump_normal_texture') .. ' ' .. m:texture_type('shine')", "unknown unknown"},
        {"return m:name()", "stone"},
        // No texture argument empties the channel.
        {"m:set_texture('diffuse_texture') return m:texture_type('diffuse_texture')", "unknown"},
        {"return #s:variables()", "0"},
        {"local v = m:variables() return #v .. ' ' .. v[1].name .. ' ' .. v[1].type", "1 map texture"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.chunk), c.result) << c.chunk;
}

TEST_F(MaterialProgramScripts, UnknownChannelsAndTextureVariablesWriteTheirLines) {
    kvl::LogCapture capture;
    EXPECT_EQ(run("m:set_texture('shine', nil) return m:texture_type('diffuse_texture')"), "cubemap");
    EXPECT_TRUE(capture.contains(
        "ERR", "[Material::script_set_texture] Failed setting new texture, unknown texture channel: shine"));
    EXPECT_EQ(run("return m:get_variable('map')"), "nil");
    EXPECT_TRUE(capture.contains("ERR", "[Material::variable] Failed finding variable: map"));
}

TEST_F(MaterialProgramScripts, ATextureWrapperFillsTheChannelAndAnythingElseEmptiesIt) {
    kvl::SimpleTexture picture;
    // The script owns the wrapper, as the texture cache's "retrieve" leaves it.
    push_global("w", make_scriptable_texture(&picture));
    struct Case {
        const char* chunk;
        const char* result;
    };
    const Case cases[] = {
        {"m:set_texture('diffuse_texture', w) return m:texture_type('diffuse_texture')", "normal"},
        {"m:set_texture('opacity_texture', w) return m:texture_type('opacity_texture')", "normal"},
        {"m:set_texture('diffuse_texture', 5) return m:texture_type('diffuse_texture')", "unknown"},
        {"m:set_texture('opacity_texture', m) return m:texture_type('opacity_texture')", "unknown"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.chunk), c.result) << c.chunk;
    run("m:set_texture('diffuse_texture', w)");
    EXPECT_EQ(material.texture_in(0), &picture);
    // The material outlives the picture.
    material.set_texture_in(0, nullptr);
}

TEST_F(MaterialProgramScripts, SourceClockAndItsVariables) {
    // Shader clocks follow the wall timer.
    kvl::Timer& timer = kvl::TimerManager::instance()->wall();
    EXPECT_EQ(run("s:play(2) return s:is_playing()"), "true");
    timer.advance(0.5f);
    EXPECT_EQ(run("return s:time()"), "1");
    EXPECT_EQ(run("s:pause() t0 = s:time() return t0"), "1");
    timer.advance(0.5f);
    EXPECT_EQ(run("return s:time() == t0"), "true");
    // Writing the clock's own variable changes nothing.
    EXPECT_EQ(run("s:set_variable('time', 99) return s:time() == t0 and s:get_variable('time') == t0"), "true");
    EXPECT_EQ(run("s:stop() return s:time() .. ' ' .. tostring(s:is_playing())"), "0 false");
}

TEST_F(MaterialProgramScripts, ADeadMaterialRaisesTheBindingsError) {
    auto doomed = std::make_unique<kvl::Material>();
    push_global("gone", doomed.get());
    EXPECT_EQ(run("return gone:alive()"), "true");
    doomed.reset();
    EXPECT_EQ(run("gone:set_diffuse_color(Vector3(1, 2, 3), 4)"),
              "error: [Lua] Material:set_diffuse_color called without a live object of its class");
    EXPECT_EQ(run("return gone:alive()"), "false");
}

} // namespace
