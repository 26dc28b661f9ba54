// "set_material_texture": a material's channel given a texture of the cache,
// of the kind named, the texture it held before given back.
#include "texture_cache_fixture.h"

#include "korvelx/materials/material.h"
#include "korvelx/materials/texture.h"

#include <memory>

namespace {
namespace material_texture_test {

class ApplicationMaterialTextureTest : public kvl_test::TextureCacheFixture {
protected:
    void SetUp() override {
        TextureCacheFixture::SetUp();
        start_game();
        ASSERT_FALSE(HasFatalFailure());
        push_global("m", &material);
        run("function try(f, ...) return coroutine.resume(coroutine.create(function(...) return f(...) end), ...) end");
    }
    void TearDown() override {
        // The cache's textures go with the application: the material lets go of them first.
        for (uint32_t slot = 0; slot < 4; ++slot)
            material.set_texture_in(slot, nullptr);
        TextureCacheFixture::TearDown();
    }
    void push_global(const char* name, kvl::ScriptReferenceBase* object) {
        lua_State* L = application->interpreter()->state();
        object->push(L);
        lua_setglobal(L, name);
    }
    std::string set(const std::string& arguments) {
        return run("local ok, message = try(Application.set_material_texture, Application, " + arguments +
                   ") return tostring(ok) .. ' ' .. tostring(message)");
    }

    kvl::Material material;
};

TEST_F(ApplicationMaterialTextureTest, TheChannelTakesTheTextureOfTheKindAndGivesBackTheOldOne) {
    EXPECT_EQ(set("m, 'diffuse_texture', 'red', 'normal'"), "true nil");
    kvl::Texture* red = material.texture_in(0);
    ASSERT_NE(dynamic_cast<kvl::SimpleTexture*>(red), nullptr);
    EXPECT_EQ(red->name(), kvl::idstring("red"));
    EXPECT_EQ(cache->count(kvl::idstring("red")), 1);

    EXPECT_EQ(set("m, 'diffuse_texture', 'green', 'cubemap'"), "true nil");
    EXPECT_NE(dynamic_cast<kvl::CubicTexture*>(material.texture_in(0)), nullptr);
    EXPECT_EQ(cache->count(kvl::idstring("red")), -1);  // gone from the cache
    EXPECT_EQ(cache->count(kvl::idstring("green")), 1);

    // Slot 3 is the opacity channel; a kind of another name loads an ordinary texture.
    EXPECT_EQ(set("m, 'opacity_texture', 'blue', 'shiny'"), "true nil");
    EXPECT_NE(dynamic_cast<kvl::SimpleTexture*>(material.texture_in(3)), nullptr);
    EXPECT_EQ(set("m, 'self_illumination_texture', 'red;blue', 'volumemap'"), "true nil");
    EXPECT_NE(dynamic_cast<kvl::VolumetricTexture*>(material.texture_in(2)), nullptr);
    // The same texture twice is counted twice.
    EXPECT_EQ(set("m, 'bump_normal_texture', 'green', 'cubemap'"), "true nil");
    EXPECT_EQ(cache->count(kvl::idstring("green")), 2);
}

TEST_F(ApplicationMaterialTextureTest, AnUnknownChannelRaisesAndChangesNothing) {
    ASSERT_EQ(set("m, 'diffuse_texture', 'red', 'normal'"), "true nil");
    kvl::Texture* red = material.texture_in(0);
    const std::string result = set("m, 'shine_texture', 'green', 'normal'");
    EXPECT_EQ(result.rfind("false ", 0), 0u) << result;
    EXPECT_NE(result.find("[Application::set_material_texture] Texture channel named: shine_texture does not exist."),
              std::string::npos)
        << result;
    EXPECT_NE(result.find("6158"), std::string::npos) << result;
    EXPECT_EQ(material.texture_in(0), red);
    EXPECT_EQ(cache->count(kvl::idstring("red")), 1);
    EXPECT_EQ(cache->count(kvl::idstring("green")), -1);
}

TEST_F(ApplicationMaterialTextureTest, ADeadMaterialRaisesAndTakesNoTexture) {
    auto gone = std::make_unique<kvl::Material>();
    push_global("gone", gone.get());
    gone.reset();
    const std::string result = set("gone, 'diffuse_texture', 'red', 'normal'");
    EXPECT_EQ(result, "false [Lua] Application:set_material_texture needs a live material in argument 2");
    EXPECT_EQ(cache->count(kvl::idstring("red")), -1);
}

} // namespace material_texture_test
} // namespace
