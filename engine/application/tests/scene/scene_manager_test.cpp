// A scene of the scene list on a program's interpreter: what its scene XML
// loads, and the cameras and lights its scripts make.
#include "../application/application_fixture.h"
#include "object_file.h"

#include "scene/scene_manager.h"

#include "korvelx/scene/light.h"
#include "korvelx/scene/light_set.h"
#include "korvelx/scene/object3d.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ps3_name_collision::SceneManager;

// A node named name, a light and a light set of set_name holding it.
std::string object_file(const char* name, const char* set_name) {
    kvl::Object3D node;
    node.set_name(kvl::idstring(name));
    kvl::Light light;
    light.set_name(kvl::idstring("lamp"));
    kvl::LightSet set;
    set.set_name(kvl::idstring(set_name));
    set.add_light(&light);
    return kvl::test::write_object_file({{&node, 1}, {&light, 2}, {&set, 3}});
}

class SceneManagerTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        write_game_context(
            "<scenes><world layer_setup=\"world\"/><scene name=\"Sample\" type=\"scene\" layer_setup=\"world\"/></scenes>");
        write_project_database();
        write_program("main", "function init() end function update() end function render() end");
        write_start("data/objects/a.korvel", object_file("first", "LightSet:All Lights"));
        write_start("data/objects/b.korvel", object_file("second", "LightSet:Other"));
        write_start("data/scenes/a.xml", R"(<scene><load_scene file="data/objects/a.korvel"/></scene>)");
        write_start("data/scenes/b.xml",
                    R"(<scene><load_scene file="data/objects/b.korvel"/><load_scene><load_scene file="data/objects/a.korvel"/></load_scene>
                       <load_scene file="data/objects/missing.korvel"/></scene>)");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        scene = application->scenes().at(kvl::idstring("Sample")).manager.get();
        ASSERT_NE(scene, nullptr);
    }
    SceneManager* scene = nullptr;
};

TEST_F(SceneManagerTest, EveryLoadReplacesTheLastAndOnlyAllLightsLight) {
    EXPECT_EQ(run("return Sample:loaded()"), "false");
    EXPECT_EQ(run("Sample:load('data/scenes/a.xml') return Sample:get_object('first') ~= nil"), "true");
    EXPECT_EQ(scene->lights().lights().size(), 1u);

    // The second file's light set has another name; the nested node has no
    // "file" and is skipped with its child; the missing file loads nothing.
    EXPECT_EQ(run("Sample:load('data/scenes/b.xml') "
                  "return tostring(Sample:get_object('first')) .. ' ' .. tostring(Sample:get_object('second') ~= nil)"),
              "nil true");
    EXPECT_TRUE(scene->lights().lights().empty());
    EXPECT_EQ(run("Sample:unload() return Sample:loaded()"), "false");
}

TEST_F(SceneManagerTest, CreatedLightsTakeTheirKindAndFlags) {
    struct Case {
        const char* flags;
        uint32_t kind;
        float range;
    } cases[] = {
        {"directional|shadow_caster", kvl::Light::DIRECTIONAL, 5000.0f},
        {"omni|spot", kvl::Light::SPOT, 5000.0f},
        {"ambient_cube|specular", kvl::Light::AMBIENT_CUBE, 1000.0f},
        {"nonsense", kvl::Light::OMNI, 5000.0f},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run(std::string("light = Sample:create_light('") + c.flags + "') return light ~= nil"), "true");
        lua_State* L = application->interpreter()->state();
        lua_getglobal(L, "light");
        auto* light = kvl::script::reference_cast<kvl::Light>(L, -1);
        lua_pop(L, 1);
        ASSERT_NE(light, nullptr) << c.flags;
        EXPECT_EQ(light->kind(), c.kind) << c.flags;
        EXPECT_EQ(light->far_range(), c.range) << c.flags;
    }
    EXPECT_EQ(scene->lights().lights().size(), 3u);
    EXPECT_EQ(run("Sample:set_global_shadow_caster(light) local same = Sample:global_shadow_caster() == light "
                  "Sample:delete_light(light) return tostring(same) .. ' ' .. tostring(Sample:global_shadow_caster()) "
                  ".. ' ' .. tostring(light:alive())"),
              "true nil false");
    EXPECT_EQ(scene->lights().lights().size(), 2u);
    EXPECT_EQ(run("local c = Sample:create_camera() Sample:delete_camera(c) return c:alive()"), "false");
}

} // namespace
