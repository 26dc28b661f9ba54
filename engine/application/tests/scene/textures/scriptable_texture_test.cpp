// Scriptable textures and render targets as games use them: "create_texture"
// and the texture cache's "retrieve" make them, and the consumers of a
// texture argument (materials, the global textures, the gui) take either.
#include "../../render/texture_cache_fixture.h"

#include "scene/materials/material_manager.h"
#include "scene/materials/material_shader_variables.h"
#include "scene/textures/scriptable_texture.h"
#include "render/global_texture_manager.h"
#include "gui/gui.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/materials/material.h"
#include "korvelx/render/render_target.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using kvl::idstring;

class ScriptableTextureTest : public kvl_test::TextureCacheFixture {
protected:
    void SetUp() override {
        TextureCacheFixture::SetUp();
        start_game();
        // Programs have no pcall: a coroutine catches errors the same way.
        run("function try(f, ...) return coroutine.resume(coroutine.create(function(...) return f(...) end), ...) end");
    }

    // The wrapper in the global of the name, or null.
    kvl::TextureWrapper* wrapper(const char* global) {
        lua_State* L = application->interpreter()->state();
        lua_getglobal(L, global);
        kvl::TextureWrapper* found = kvl::TextureWrapper::at(L, -1);
        lua_pop(L, 1);
        return found;
    }
    kvl::Texture* texture_of(const char* global) {
        kvl::TextureWrapper* found = wrapper(global);
        return found ? found->texture() : nullptr;
    }
    void push_global(const char* name, kvl::ScriptReferenceBase* object) {
        lua_State* L = application->interpreter()->state();
        object->push(L);
        lua_setglobal(L, name);
    }
};

TEST_F(ScriptableTextureTest, ARenderTargetOfTheGivenSize) {
    ASSERT_EQ(run("rt = Application:create_texture('render_target', 256, 128) "
                  "return getmetatable(rt).type_name"),
              "ScriptableRenderTarget");
    auto* target = dynamic_cast<kvl::SimpleRenderTarget*>(texture_of("rt"));
    ASSERT_NE(target, nullptr);
    const kvl::ImageFormat& format = target->description();
    EXPECT_EQ(format.width, 256u);
    EXPECT_EQ(format.height, 128u);
    EXPECT_EQ(uint32_t(format.pixel_format), 32u);
    EXPECT_EQ(format.pitch, 256u * 256u);
    EXPECT_EQ(format.mip_count, 0u);

    ASSERT_EQ(run("odd = Application:create_texture('render_target', 100.9, 7.99) return 1"), "1");
    EXPECT_EQ(texture_of("odd")->description().width, 100u);
    EXPECT_EQ(texture_of("odd")->description().height, 7u);
}

TEST_F(ScriptableTextureTest, BadArgumentsRaiseTheirTextAndMakeNothing) {
    struct Case {
        const char* arguments;
        const char* error;
    };
    const Case cases[] = {
        {"", "[Lua] Application:create_texture argument 2 (type) needs \"render_target\", got no value"},
        {"'render_target', 256", "[Lua] Application:create_texture argument 4 (height) needs a size, got no value"},
        {"'render_target', 1, 2, 3", "[Lua] Application:create_texture argument 5 needs no value, got 3"},
        {"'cube', 1, 1", "[Lua] Application:create_texture argument 2 (type) needs \"render_target\", got \"cube\""},
        {"'render_target', 0, 16",
         "[Lua] Application:create_texture argument 3 (width) needs a size from 1 to 2147483646, got 0"},
        {"'render_target', 16, -5",
         "[Lua] Application:create_texture argument 4 (height) needs a size from 1 to 2147483646, got -5"},
        {"'render_target', 0.5, 16",
         "[Lua] Application:create_texture argument 3 (width) needs a size from 1 to 2147483646, got 0.5"},
        {"'render_target', 16, 'wide'",
         "[Lua] Application:create_texture argument 4 (height) needs a size from 1 to 2147483646, got \"wide\""},
    };
    for (const Case& c : cases) {
        const std::string call = std::string("made = nil local ok, message = try(function() made = "
                                             "Application:create_texture(") +
                                 c.arguments + ") end) return tostring(ok) .. ' ' .. tostring(made) .. ' ' .. message";
        const std::string result = run(call);
        EXPECT_EQ(result.rfind("false nil ", 0), 0u) << c.arguments << ": " << result;
        EXPECT_NE(result.find(c.error), std::string::npos) << c.arguments << ": " << result;
    }
}

TEST_F(ScriptableTextureTest, TheFamilyAnswersItsClasses) {
    ASSERT_EQ(run("rt = Application:create_texture('render_target', 4, 4) "
                  "tex = TextureCache:retrieve('red', 'NORMAL') return 1"),
              "1");
    kvl::TextureWrapper* target = wrapper("rt");
    kvl::TextureWrapper* texture = wrapper("tex");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(texture, nullptr);
    const uint32_t base = 0x0024AA91, root = 0x12B02212, family = 0x6EFB7907, retrieved = 0x9514FBC5,
                   render_target = 0x6A5E217E;
    struct Case {
        kvl::TextureWrapper* object;
        uint32_t id;
        bool is_a;
        bool script_class;
    };
    const Case cases[] = {
        {target, base, true, false},          {target, root, true, false},
        {target, family, true, false},        {target, render_target, true, true},
        {target, retrieved, false, false},    {texture, base, true, false},
        {texture, root, true, false},         {texture, family, true, false},
        {texture, retrieved, true, true},     {texture, render_target, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.object->is_a(c.id), c.is_a) << std::hex << c.id;
        EXPECT_EQ(c.object->is_script_class(c.id), c.script_class) << std::hex << c.id;
    }
    EXPECT_EQ(target->type_id(), render_target);
    EXPECT_EQ(texture->type_id(), retrieved);
    EXPECT_EQ(run("return getmetatable(tex).type_name .. ' ' .. tostring(TextureWrapper ~= nil) .. ' ' .. "
                  "tostring(ScriptableTextureBase ~= nil)"),
              "ScriptableTexture true true");
    EXPECT_EQ(texture->texture(), cache->cached(idstring("red")));
    run("TextureCache:unretrieve(tex)");
}

// A retrieved texture holds the count it took: releasing the same name
// through another wrapper leaves it valid, its own "unretrieve" gives the
// count back once and empties it.
TEST_F(ScriptableTextureTest, ARetrievedTextureStaysValidUntilItsOwnUnretrieve) {
    ASSERT_EQ(run("a = TextureCache:retrieve('red', 'NORMAL') b = TextureCache:retrieve('red', 'NORMAL') "
                  "TextureCache:unretrieve(b) return 1"),
              "1");
    kvl::Texture* red = cache->cached(idstring("red"));
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(cache->count(idstring("red")), 1);
    EXPECT_EQ(texture_of("a"), red);
    EXPECT_EQ(texture_of("b"), nullptr);

    // A render target is no texture of the cache: handing it back changes nothing.
    ASSERT_EQ(run("rt = Application:create_texture('render_target', 4, 4) TextureCache:unretrieve(rt) return 1"),
              "1");
    EXPECT_EQ(cache->count(idstring("red")), 1);
    EXPECT_NE(texture_of("rt"), nullptr);

    ASSERT_EQ(run("TextureCache:unretrieve(a) TextureCache:unretrieve(a) return a:alive()"), "true");
    EXPECT_EQ(cache->count(idstring("red")), -1);
    EXPECT_EQ(texture_of("a"), nullptr);
}

TEST_F(ScriptableTextureTest, MaterialsAndTheGuiTakeBothKinds) {
    kvl::Material material;
    push_global("m", &material);
    ASSERT_EQ(run("rt = Application:create_texture('render_target', 32, 16) "
                  "tex = TextureCache:retrieve('red', 'NORMAL') "
                  "m:set_texture('diffuse_texture', rt) m:set_texture('opacity_texture', tex) return 1"),
              "1");
    const uint32_t diffuse = *kvl::texture_channel_index(idstring("diffuse_texture"));
    const uint32_t opacity = *kvl::texture_channel_index(idstring("opacity_texture"));
    EXPECT_EQ(material.texture_in(diffuse), texture_of("rt"));
    EXPECT_NE(material.texture_in(diffuse), nullptr);
    EXPECT_EQ(material.texture_in(opacity), cache->cached(idstring("red")));
    material.set_texture_in(diffuse, nullptr);
    material.set_texture_in(opacity, nullptr);

    // The gui asks the wrapper for the texture and answers its size.
    gui::Gui gui(nullptr);
    push_global("g", &gui);
    EXPECT_EQ(run("local w, h = g:texture_size(rt) return w .. 'x' .. h"), "32x16");
    EXPECT_EQ(run("local w, h = g:texture_size(tex) return w .. 'x' .. h"), "2x2");
    run("TextureCache:unretrieve(tex)");
}

TEST_F(ScriptableTextureTest, AGlobalTextureSetFromARenderTargetReachesAMaterial) {
    GlobalTextureManager* globals = GlobalTextureManager::instance();
    ASSERT_NE(globals, nullptr);
    ASSERT_EQ(run("GlobalTextureManager:set_texture('glow', Application:create_texture('render_target', 8, 8)) "
                  "collectgarbage() collectgarbage() return 1"),
              "1");
    // The name keeps the script's target alive.
    kvl::Texture* glow = globals->get(idstring("glow"));
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->description().width, 8u);

    MaterialManager materials;
    kvl::Node root;
    kvl::parse_xml_into(root, R"(<materials><material name="screen"><diffuse_texture global_texture="glow"/>)"
                              R"(</material></materials>)");
    ASSERT_TRUE(materials.load_node(root));
    ASSERT_NE(materials.find(idstring("screen")), nullptr);
    const uint32_t diffuse = *kvl::texture_channel_index(idstring("diffuse_texture"));
    EXPECT_EQ(materials.find(idstring("screen"))->texture_in(diffuse), glow);
    materials.find(idstring("screen"))->set_texture_in(diffuse, nullptr);

    // A retrieved texture answers through its wrapper, so an emptied one gives none.
    ASSERT_EQ(run("tex = TextureCache:retrieve('red', 'NORMAL') GlobalTextureManager:set_texture('red', tex) return 1"),
              "1");
    EXPECT_EQ(globals->get(idstring("red")), cache->cached(idstring("red")));
    run("TextureCache:unretrieve(tex)");
    EXPECT_EQ(globals->get(idstring("red")), nullptr);

    // Anything but a wrapper takes the name away.
    ASSERT_EQ(run("GlobalTextureManager:set_texture('glow', 5) return 1"), "1");
    EXPECT_EQ(globals->get(idstring("glow")), nullptr);
}

} // namespace
