// A scene's XML nodes, its animation groups and its ambient-cube files, on
// a program's interpreter.
#include "../application/application_fixture.h"
#include "object_file.h"
#include "scene_objects_file.h"

#include "scene/model_locker.h"
#include "scene/scene_manager.h"

#include "korvelx/controllers/controller.h"
#include "korvelx/materials/material.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/light_set.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/files/virtual_filesystem.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using ps3_name_collision::SceneManager;
using ModelLockerView = ps3_name_collision::ModelLocker::Lock*;

// A node, and a light with its "LightSet:All Lights".
std::string nodes_object_file() {
    kvl::Object3D node;
    node.set_name(kvl::idstring("first"));
    kvl::Light light;
    light.set_name(kvl::idstring("lamp"));
    kvl::LightSet set;
    set.set_name(kvl::idstring("LightSet:All Lights"));
    set.add_light(&light);
    return kvl::test::write_object_file({{&node, 1}, {&light, 2}, {&set, 3}});
}

// A child placed (1, 2, 3) under a parent at (100, 0, 0), written before
// its parent.
std::string child_first_object_file() {
    kvl::Object3D parent, child;
    parent.set_name(kvl::idstring("parent"));
    child.set_name(kvl::idstring("child"));
    parent.set_local_position({100, 0, 0});
    child.set_local_position({1, 2, 3});
    child.link(&parent);
    return kvl::test::write_object_file({{&child, 1}, {&parent, 2}});
}

// A float controller that lasts two seconds.
class TwoSecondController : public kvl::FloatController {
public:
    float end_time() const override { return 2.0f; }
    void evaluate(const float&, float&) override {}
};

class SceneNodesTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        write_game_context(
            R"(<scenes><world layer_setup="world"/><scene name="Sample" type="scene" layer_setup="world"/>
               <scene name="Sky" type="underlay" layer_setup="world"/><scene name="Odd" type="other" layer_setup="world"/></scenes>)");
        write_project_database();
        write_program("main", "function init() end function update() end function render() end");
        write_start("data/objects/a.korvel", nodes_object_file());
        kvl_test::SceneObjects boxes;
        boxes.materials = {{"grey"}};
        boxes.meshes = {{"box", kvl_test::SceneShape::CUBE, 1.0f, {0, 0, 0}, 0, false},
                        {"crate", kvl_test::SceneShape::CUBE, 2.0f, {50, 0, 0}, 0, false}};
        write_start("data/objects/boxes.korvel", kvl_test::write_scene_objects(boxes));
        write_start("data/scenes/nodes.xml", R"(<scene><load_scene file="data/objects/a.korvel">
                <object name="first" shadow_caster="true"/>
                <ghost name="nobody"/>
                <light flags="ambient_cube"/>
                <default_shadow_light name="lamp"/>
                <default_shadow_light name="first"/>
                <default_shadow_light/>
                <animation_group name="door"><object name="first"/><object name="missing"/></animation_group>
                <animation_group><object name="first"/></animation_group>
              </load_scene>
              <load_scene file="data/objects/boxes.korvel"><object name="box" hidden="true" force_sort_depth="5"/></load_scene>
            </scene>)");
        write_start("data/scenes/boxes.xml", R"(<scene><load_scene file="data/objects/boxes.korvel"/></scene>)");
        write_start("data/materials/yard.xml", R"(<materials><material name="grey" glossiness="42"/></materials>)");
        write_start("data/scenes/yard.xml",
                    R"(<scene><load_scene file="data/objects/boxes.korvel" materials="data/materials/yard.xml"/></scene>)");
        write_start("data/objects/family.korvel", child_first_object_file());
        write_start("data/scenes/family.xml", R"(<scene><load_scene file="data/objects/family.korvel"/></scene>)");
        // Ambient-cube files: one record of 0.75s, a count of 3 over it, and
        // the record without its last alpha.
        std::string one(4 + 112, '\0');
        const uint32_t count = 1;
        std::memcpy(&one[0], &count, 4);
        const float side = 0.75f;
        for (size_t at = 4 + 16; at + 4 <= one.size(); at += 4)
            std::memcpy(&one[at], &side, 4);
        std::string lying = one;
        const uint32_t lie = 3;
        std::memcpy(&lying[0], &lie, 4);
        write_start("lying.bin", lying);
        write_start("short.bin", one.substr(0, one.size() - 4));

        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        scene = application->scenes().at(kvl::idstring("Sample")).manager.get();
        ASSERT_NE(scene, nullptr);
    }
    kvl::Light* light_global(const char* name) {
        lua_State* L = application->interpreter()->state();
        lua_getglobal(L, name);
        auto* light = kvl::script::reference_cast<kvl::Light>(L, -1);
        lua_pop(L, 1);
        return light;
    }
    SceneManager* scene = nullptr;
};

TEST_F(SceneNodesTest, SceneTypesChooseTheSceneObject) {
    const auto& scenes = application->scenes();
    EXPECT_FALSE(scenes.at(kvl::idstring("Sample")).object->is_a(0xA086C083));
    ASSERT_NE(scenes.at(kvl::idstring("Sky")).object, nullptr);
    EXPECT_TRUE(scenes.at(kvl::idstring("Sky")).object->is_a(0xA086C083));
    EXPECT_TRUE(scenes.at(kvl::idstring("Sky")).object->is_a(SceneManager::TYPE_ID));
    EXPECT_EQ(scenes.at(kvl::idstring("Odd")).object, nullptr);
    EXPECT_EQ(run("return tostring(Odd)"), "nil");
    EXPECT_EQ(run("return Sky:scene() == Sky"), "true");
}

TEST_F(SceneNodesTest, NodesMarkObjectsHookTheShadowLightAndBindGroups) {
    kvl::LogCapture log;
    EXPECT_EQ(run("Sample:load('data/scenes/nodes.xml')"), "nil");
    EXPECT_TRUE(log.contains("WRN", "[SceneManager:xml_node]\"ghost\" tag should not be used. Should be named \"object\""));
    EXPECT_TRUE(scene->is_shadow_caster(kvl::idstring("first")));
    EXPECT_EQ(scene->ambient_cube_lights().lights().size(), 1u);
    // The second shadow light names a node: it is refused, the lamp stays.
    EXPECT_TRUE(log.contains("WRN", "[SceneManager] Failed hooking default shadow light. "));
    EXPECT_EQ(scene->global_shadow_caster(), scene->get_object(kvl::idstring("lamp")));
    EXPECT_TRUE(log.contains("ERR", "[SceneManager] <animation_group> -- no object named missing"));
    EXPECT_TRUE(scene->has_animation(kvl::idstring("door")));
    auto* box = static_cast<kvl::Model*>(scene->get_object(kvl::idstring("box")));
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->visibility());
    EXPECT_EQ(box->sort_depth_override(), 5.0f);
    // Unloading forgets the casters, groups and the hooked light.
    scene->unload();
    EXPECT_FALSE(scene->is_shadow_caster(kvl::idstring("first")));
    EXPECT_FALSE(scene->has_animation(kvl::idstring("door")));
    EXPECT_EQ(scene->global_shadow_caster(), nullptr);
}

TEST_F(SceneNodesTest, AnimationGroupsPlayStopAndAnswerUnknownNames) {
    TwoSecondController controller;
    kvl::Camera* camera = scene->create_camera();
    camera->set_controller(2, &controller);
    scene->bind_animation(kvl::idstring("door"), camera);
    EXPECT_EQ(run("return Sample:length('door')"), "2");
    EXPECT_EQ(run("return Sample:is_playing('door')"), "false");
    // The game clock stands still here: the time is where it was set.
    EXPECT_EQ(run("Sample:set_time('door', 1.5) Sample:play('door', 1) return Sample:is_playing('door')"), "true");
    EXPECT_EQ(run("Sample:set_time('door', 2) return Sample:is_playing('door')"), "false");
    EXPECT_EQ(run("Sample:stop('door') return Sample:time('door')"), "0");
    EXPECT_EQ(run("return Sample:is_playing('door')"), "false");
    EXPECT_EQ(run("Sample:play_to('door', 1, 1) return Sample:time('door')"), "0");

    kvl::LogCapture log;
    EXPECT_EQ(run("return Sample:has_animation('nothing')"), "false");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(run("return Sample:time('nothing')"), "0");
    EXPECT_TRUE(log.contains("WRN", "[SceneManager] Could not find animation with name nothing"));
    camera->set_controller(2, nullptr);
}

TEST_F(SceneNodesTest, DeprecatedMakersLogAndMake) {
    kvl::LogCapture log;
    EXPECT_EQ(run("local c = Sample:make_camera() local l = Sample:make_light('omni') return c ~= nil and l ~= nil"),
              "true");
    EXPECT_TRUE(log.contains("WRN", "make_camera() deprecated and will be removed - use create_camera() instead. "));
    EXPECT_TRUE(log.contains("WRN", "make_light() deprecated and will be removed - use create_light() instead. "));
    EXPECT_EQ(scene->lights().lights().size(), 1u);
}

TEST_F(SceneNodesTest, AmbientCubeFilesSaveAndLoadMovedByTheOffset) {
    ASSERT_EQ(run("a = Sample:create_light('ambient_cube') b = Sample:create_light('ambient_cube')"), "nil");
    kvl::Light* a = light_global("a");
    kvl::Light* b = light_global("b");
    a->set_local_position({1, 2, 3});
    b->set_local_position({-4, 5, -6});
    b->set_far_range(250.0f);
    a->apply_controllers();
    b->apply_controllers();
    kvl::AmbientCube sides{};
    for (int s = 0; s < 6; ++s)
        sides[s] = {0.1f * float(s), 0.2f, 0.3f, 0.5f};
    b->set_ambient_cube(sides);
    kvl::LogCapture log;
    ASSERT_EQ(run("Sample:save_ambient_cubes({a, b}, 'cubes.bin')"), "nil");
    EXPECT_TRUE(log.contains("INF", "[SceneManager] Saving 2 ambient cubes to cubes.bin"));
    kvl::Archive file = kvl::VirtualFileSystem::instance()->open("cubes.bin", "r", "", 0);
    std::string bytes(file.size(), '\0');
    file.checked_read(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_EQ(bytes.size(), 4u + 112u * 2u);
    uint32_t count = 0;
    std::memcpy(&count, bytes.data(), 4);
    EXPECT_EQ(count, 2u);
    float range = 0.0f;
    std::memcpy(&range, bytes.data() + 4 + 112, 4);
    EXPECT_EQ(range, 250.0f);

    scene->unload();
    ASSERT_EQ(run("Sample:load_ambient_cubes('cubes.bin', Vector3(10, 20, 30))"), "nil");
    const auto& cubes = scene->ambient_cube_lights().lights();
    ASSERT_EQ(cubes.size(), 2u);
    EXPECT_EQ(cubes[0]->position().x, 11.0f);
    EXPECT_EQ(cubes[0]->position().z, 33.0f);
    EXPECT_EQ(cubes[1]->position().y, 25.0f);
    EXPECT_EQ(cubes[1]->far_range(), 250.0f);
    EXPECT_EQ(cubes[1]->ambient_cube()[5][0], 0.5f);
    EXPECT_EQ(cubes[1]->ambient_cube()[5][3], 0.5f);
}

TEST_F(SceneNodesTest, ALyingAmbientCubeCountIsRefusedAndAShortLastAlphaReadsOne) {
    kvl::LogCapture log;
    scene->load_ambient_cubes("lying.bin", {0, 0, 0});
    EXPECT_TRUE(log.contains("ERR", "[SceneManager] Corrupt ambient cube file lying.bin"));
    EXPECT_TRUE(scene->ambient_cube_lights().lights().empty());

    scene->load_ambient_cubes("short.bin", {0, 0, 0});
    ASSERT_EQ(scene->ambient_cube_lights().lights().size(), 1u);
    const kvl::AmbientCube& cube = scene->ambient_cube_lights().lights()[0]->ambient_cube();
    EXPECT_EQ(cube[0][3], 0.75f);
    EXPECT_EQ(cube[5][2], 0.75f);
    EXPECT_EQ(cube[5][3], 1.0f);
}

TEST_F(SceneNodesTest, ChildrenWrittenBeforeTheirParentsStillFollowThem) {
    ASSERT_EQ(run("Sample:load('data/scenes/family.xml')"), "nil");
    kvl::Object3D* child = scene->get_object(kvl::idstring("child"));
    ASSERT_NE(child, nullptr);
    ASSERT_NE(child->parent(), nullptr);
    EXPECT_EQ(child->position().x, 101.0f);
    EXPECT_EQ(child->position().z, 3.0f);
}

TEST_F(SceneNodesTest, TheMaterialsOfALoadSceneNodeApplyUntilUnload) {
    EXPECT_EQ(run("return tostring(Sample:material('grey'))"), "nil");
    ASSERT_EQ(run("Sample:load('data/scenes/yard.xml') return Sample:material('grey') ~= nil"), "true");
    kvl::Material* grey = scene->material(kvl::idstring("grey"));
    ASSERT_NE(grey, nullptr);
    EXPECT_FLOAT_EQ(grey->glossiness(), 0.42f);
    auto* box = static_cast<kvl::Model*>(scene->get_object(kvl::idstring("box")));
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(box->materials().empty());
    EXPECT_FLOAT_EQ(box->materials()[0]->glossiness(), 0.42f);
    scene->unload();
    EXPECT_EQ(scene->material_manager(), nullptr);
    EXPECT_EQ(run("return tostring(Sample:material('grey'))"), "nil");
}

TEST_F(SceneNodesTest, ScriptsLockAndUnlockTheScenesModels) {
    ASSERT_EQ(run("Sample:load('data/scenes/boxes.xml') "
                  "box, crate = Sample:get_object('box'), Sample:get_object('crate') "
                  "Sample:lock_models('yard', {box, 'not a model', crate}, false, -1, -1)"),
              "nil");
    auto* box = static_cast<kvl::Model*>(scene->get_object(kvl::idstring("box")));
    auto* crate = static_cast<kvl::Model*>(scene->get_object(kvl::idstring("crate")));
    ModelLockerView lock = scene->model_locker().find(kvl::idstring("yard"));
    ASSERT_NE(lock, nullptr);
    ASSERT_EQ(lock->merged_models().size(), 1u);
    EXPECT_EQ(lock->merged_models()[0]->sources(), (std::vector<kvl::Model*>{box, crate}));
    // -1 leaves both bounds open.
    EXPECT_TRUE(lock->in_depth_range(-1e30f, 0.0f));
    EXPECT_TRUE(lock->in_depth_range(1e30f, 0.0f));
    EXPECT_FALSE(box->visibility());
    EXPECT_EQ(run("Sample:set_lock_enable('yard', true) Sample:set_lock_enable('yard', false)"), "nil");
    EXPECT_FALSE(box->visibility());
    EXPECT_FALSE(crate->visibility());
    EXPECT_EQ(run("Sample:unlock_models('yard')"), "nil");
    EXPECT_EQ(scene->model_locker().find(kvl::idstring("yard")), nullptr);
    EXPECT_TRUE(box->visibility());
    EXPECT_TRUE(crate->visibility());
}

} // namespace
