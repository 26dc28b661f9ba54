// The World as a scene: a world file sets the box and gravity and gets a new
// physics scene; unloading deletes the units; the light manager files lights
// by kind.
#include "../application/application_fixture.h"
#include "object_file.h"
#include "world_own_lights.h"

#include "physics/scene.h"
#include "world/world.h"

#include "korvelx/scene/camera.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/object3d.h"

#include <gtest/gtest.h>

namespace {

class WorldLoadTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        write_game_context();
        write_project_database();
        write_program("main", "function init() end function update() end function render() end");
        kvl::Object3D node;
        node.set_name(kvl::idstring("landmark"));
        write_start("data/objects/world.korvel", kvl::test::write_object_file({{&node, 1}}));
        write_start("data/worlds/small.xml",
                    R"(<world bounding_box_min="-10 -20 -30" bounding_box_max="10, 20, 30" gravity="0 0 -500">
                         <load_scene file="data/objects/world.korvel"/></world>)");
        write_start("data/worlds/plain.xml", R"(<world><load_scene file="data/objects/world.korvel"/></world>)");
        write_start("data/worlds/bare.xml", R"(<world gravity="0 0 -981"/>)");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        world = application->world();
        ASSERT_NE(world, nullptr);
    }
    World* world = nullptr;
};

// The gravity of the PhysX scene, in metres.
kvl::Vector3 physx_gravity(const PhysicsScene& scene) {
    NxVec3 g;
    scene.scene()->getGravity(g);
    return {g.x, g.y, g.z};
}

TEST_F(WorldLoadTest, AWorldFileSetsBoxAndGravityAndMakesANewPhysicsScene) {
    EXPECT_EQ(world->physics_scene(), nullptr);
    EXPECT_EQ(run("World:load('data/worlds/small.xml') return World:loaded()"), "true");
    EXPECT_NE(world->get_object(kvl::idstring("landmark")), nullptr);
    EXPECT_EQ(world->box_min().y, -20.0f);
    EXPECT_EQ(world->box_max().z, 30.0f);
    EXPECT_EQ(world->gravity().z, -500.0f);
    ASSERT_NE(world->physics_scene(), nullptr);
    EXPECT_NEAR(physx_gravity(*world->physics_scene()).z, -5.0f, 1e-5f);

    // A file without the keys keeps what the world had; the old scene's
    // changed gravity goes with it.
    world->physics_scene()->set_gravity({0, 0, 100});
    world->load_xml("data/worlds/plain.xml");
    EXPECT_EQ(world->box_min().x, -10.0f);
    EXPECT_EQ(world->gravity().z, -500.0f);
    ASSERT_NE(world->physics_scene(), nullptr);
    EXPECT_NEAR(physx_gravity(*world->physics_scene()).z, -5.0f, 1e-5f);

    EXPECT_EQ(run("World:unload() return World:loaded()"), "false");
    EXPECT_EQ(world->get_object(kvl::idstring("landmark")), nullptr);
}

// "loaded" answers whether an object file is loaded: a world file that
// names none (the sample's) loads its box and gravity and answers false.
TEST_F(WorldLoadTest, AWorldWithoutObjectFilesIsNotLoaded) {
    EXPECT_EQ(run("World:load('data/worlds/bare.xml') return World:loaded()"), "false");
    EXPECT_EQ(world->gravity().z, -981.0f);
    ASSERT_NE(world->physics_scene(), nullptr);
    EXPECT_EQ(run("World:load('data/worlds/small.xml') return World:loaded()"), "true");
    EXPECT_EQ(run("World:load('data/worlds/bare.xml') return World:loaded()"), "false");
}

TEST_F(WorldLoadTest, TheLightManagerFilesLightsByKind) {
    kvl::Light cube, lamp;
    cube.set_kind(kvl::Light::AMBIENT_CUBE);
    const uint32_t changes_before = world->light_changes();
    world->add_light(&cube);
    world->add_light(&lamp);
    EXPECT_EQ(world->ambient_cube_lights().lights(), std::vector<kvl::Light*>{&cube});
    EXPECT_EQ(world_test::own_lights(*world), std::vector<kvl::Light*>{&lamp});
    world->remove_light(&cube);
    world->remove_light(&lamp);
    EXPECT_TRUE(world->ambient_cube_lights().lights().empty());
    EXPECT_TRUE(world_test::own_lights(*world).empty());
    EXPECT_EQ(world->light_changes(), changes_before + 4);
}

// Scripts light the world and give it cameras as they do any scene: the
// lights join the world's sets by kind and leave them when deleted.
TEST_F(WorldLoadTest, ScriptsCreateTheWorldsLightsAndCameras) {
    EXPECT_EQ(run("sun = World:create_light('directional|shadow_caster') World:set_global_shadow_caster(sun) "
                  "cube = World:create_light('ambient_cube') eye = World:create_camera() "
                  "return tostring(World:global_shadow_caster() == sun)"),
              "true");
    ASSERT_EQ(world_test::own_lights(*world).size(), 1u);
    EXPECT_EQ(world_test::own_lights(*world)[0]->kind(), kvl::Light::DIRECTIONAL);
    EXPECT_EQ(world->global_shadow_caster(), world_test::own_lights(*world)[0]);
    ASSERT_EQ(world->ambient_cube_lights().lights().size(), 1u);
    EXPECT_EQ(world->ambient_cube_lights().lights()[0]->far_range(), 1000.0f);
    EXPECT_EQ(run("return eye.type_name"), "Camera");

    EXPECT_EQ(run("World:delete_light(sun) World:delete_light(cube) World:delete_camera(eye) "
                  "return tostring(World:global_shadow_caster())"),
              "nil");
    EXPECT_TRUE(world_test::own_lights(*world).empty());
    EXPECT_TRUE(world->ambient_cube_lights().lights().empty());
}

} // namespace
