// Fluids in a started application: the world's physics scene makes the full
// manager when the context's "physx_fluids" is set and the nil one otherwise;
// scripts reach it through "World:physx_fluid_manager"; "fluid" entries of
// the project database load with their textures from the texture cache,
// which get every reference back when the fluids unload; the effect manager
// spawns a fluid emitter named like the effect.
#include "../../render/texture_cache_fixture.h"

#include "particlesystem/effect_manager.h"
#include "particlesystem/physx/physx_fluid_manager.h"
#include "physics/scene.h"
#include "render/render_interface.h"
#include "world/world.h"

#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>

namespace {

using kvl::idstring;

// A fluid of the given visualizer with the emitter "tap".
std::string fluid_entry_xml(const std::string& visualizer) {
    return "<fluid simulation_method=\"no_particle_interaction\" max_particles=\"200\">"
           "<emitter name=\"tap\" type=\"constant_flowrate\" shape=\"rectangle\" rate=\"600\" max_particles=\"20\"/>" +
           visualizer + "</fluid>";
}

std::string fluid_index_entry(const std::string& name) {
    return "<entry type=\"fluid\" name=\"" + name + "\" extension=\"xml\" path=\"fluids/" + name + ".xml\"/>";
}

class FluidWorldTest : public kvl_test::ApplicationFixture {
protected:
    void start_game(bool fluids, bool threaded = false) {
        write_context(std::string("<threaded_renderer value=\"") + (threaded ? "true" : "false") +
                      "\"/><script base=\"data/lib\" exec=\"main\"/>"
                      "<scene_config file=\"data/settings/scenes.xml\"/>" +
                      (fluids ? "<physics physx_fluids=\"true\"/>" : ""));
        write_start("data/settings/scenes.xml", "<scenes><world layer_setup=\"world\"/></scenes>");
        write_start("db/info.xml", R"(<database name="game"><declare_property name="platform" values="win32"/>
            <resolution_order property0="platform"/></database>)");
        const char* const fluid_names[] = {"water", "dry", "half", "cubed"};
        std::string entries = kvl_test::texture_entry("red") + kvl_test::texture_entry("blue");
        for (const char* name : fluid_names)
            entries += fluid_index_entry(name);
        write_start("compiled/win32/index.bdb", kvl_test::compiled_index(entries));
        write_start("fluids/water.xml",
                    fluid_entry_xml("<billboardvisualizer texture=\"red\" bump_normal_texture=\"blue\"/>"));
        write_start("fluids/dry.xml", fluid_entry_xml("<billboardvisualizer texture=\"nothing\"/>"));
        write_start("fluids/half.xml",
                    fluid_entry_xml("<billboardvisualizer texture=\"red\" bump_normal_texture=\"nothing\"/>"));
        write_start("fluids/cubed.xml", fluid_entry_xml("<billboardvisualizer/>"));
        write_sound_files();
        write_start("textures/red.tga", kvl_test::solid_targa(0, 0, 255));
        write_start("textures/blue.tga", kvl_test::solid_targa(255, 0, 0));
        write_start("data/worlds/pool.xml", "<world bounding_box_min=\"-5000 -5000 -1000\" "
                                            "bounding_box_max=\"5000 5000 5000\" gravity=\"0 0 -981\"/>");
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        world = World::instance();
        ASSERT_NE(world, nullptr);
        // A loaded world has a physics scene.
        ASSERT_EQ(run("World:load('data/worlds/pool.xml') return 1"), "1");
        ASSERT_NE(world->physics_scene(), nullptr);
        cache = TextureCache::instance();
        ASSERT_NE(cache, nullptr);
    }
    // World frames of one physics step each: the manager updates after each.
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            world->update(world->physics_scene()->step_length());
    }
    PhysxFluidManager& manager() {
        auto* full = dynamic_cast<PhysxFluidManager*>(world->physx_fluid_manager());
        if (!full)
            throw std::runtime_error("no full fluid manager");
        return *full;
    }

    World* world = nullptr;
    TextureCache* cache = nullptr;
};

// Under the threaded renderer a fluid's definition, and with it its
// billboard group, goes only once the render thread has drawn everything it
// was given: a reload with force and an unload wait for a slow render-side
// task posted before them.
TEST_F(FluidWorldTest, ThreadedReloadAndUnloadWaitForTheRenderThread) {
    start_game(true, true);
    // The test holds the textures too: their release waits for nothing.
    kvl::Texture* red = cache->get_texture("red", false, TextureCache::NORMAL);
    kvl::Texture* blue = cache->get_texture("blue", false, TextureCache::NORMAL);
    manager().load(idstring("water"), false);
    frames(1);
    ASSERT_TRUE(manager().is_loaded(idstring("water")));
    RenderInterface* render = application->render_interface();
    ASSERT_NE(render, nullptr);
    static std::atomic<bool> drawn;
    const auto slow_task = [](void*) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        drawn.store(true);
    };
    for (const char* step : {"reload", "unload"}) {
        SCOPED_TRACE(step);
        drawn.store(false);
        render->run_on_render_thread(slow_task, nullptr);
        ASSERT_FALSE(drawn.load()) << "the task runs on the render thread";
        if (std::string(step) == "reload")
            manager().load(idstring("water"), true);
        else
            manager().unload_all();
        // The manager's own update, as after a fetch: nothing else in the
        // world's frame waits for the render thread first.
        manager().update();
        EXPECT_TRUE(drawn.load());
        frames(1);
    }
    EXPECT_FALSE(manager().is_loaded(idstring("water")));
    cache->release(red);
    cache->release(blue);
}

// Each texture counts once for the visualizer and once for the group; a
// fluid's unload gives both back and the cache lets the textures go.
TEST_F(FluidWorldTest, ScriptsLoadAndSpawnAndTheTexturesGoBackAtUnload) {
    start_game(true);
    EXPECT_EQ(run("return World:physx_fluid_manager().type_name"), "PhysxFluidManager");
    EXPECT_EQ(run("m = World:physx_fluid_manager() m:load('water') m:load('water') return 1"), "1");
    // Loaded only at the next update: until then a load without force queues
    // too, and the second replaces the first.
    EXPECT_EQ(manager().pending_commands(), 2u);
    frames(1);
    ASSERT_TRUE(manager().is_loaded(idstring("water")));
    EXPECT_EQ(run("m:load('water') return 1"), "1");
    EXPECT_EQ(manager().pending_commands(), 0u);
    EXPECT_EQ(cache->count(idstring("red")), 2);
    EXPECT_EQ(cache->count(idstring("blue")), 2);

    EXPECT_EQ(run("m:spawn_emitter('tap', Vector3(0, 0, 100), Rotation(0, 0, 0)) return 1"), "1");
    frames(3);
    const LiveFluid* live = manager().live_fluid(idstring("water"));
    ASSERT_NE(live, nullptr);
    EXPECT_GT(live->count, 0u);
    // A number that is not one is refused at the call.
    const std::string refused = run("m:spawn_emitter('tap', Vector3(0/0, 0, 0), Rotation(0, 0, 0)) return 1");
    EXPECT_NE(refused.find("spawn_emitter"), std::string::npos) << refused;
    EXPECT_EQ(manager().pending_commands(), 0u);

    manager().unload_all();
    frames(1);
    EXPECT_FALSE(manager().is_loaded(idstring("water")));
    EXPECT_EQ(cache->count(idstring("red")), -1) << "released";
    EXPECT_EQ(cache->count(idstring("blue")), -1) << "released";
}

// A texture that cannot be had fails the load on "ERR"; what the failed
// load had taken goes back.
TEST_F(FluidWorldTest, MissingTexturesFailTheLoad) {
    start_game(true);
    kvl::LogCapture log;
    for (const char* name : {"dry", "half", "cubed"})
        manager().load(idstring(name), false);
    frames(1);
    EXPECT_TRUE(log.contains("ERR", "Texture nothing not found"));
    EXPECT_TRUE(log.contains("ERR", "Texture  not found"));
    for (const char* name : {"dry", "half", "cubed"})
        EXPECT_FALSE(manager().is_loaded(idstring(name))) << name;
    EXPECT_EQ(cache->count(idstring("red")), -1);
}

// "spawn" of a name that a loaded fluid's emitter has starts the emitter at
// the spawn's place; the fluid appears at the update after.
TEST_F(FluidWorldTest, TheEffectManagerSpawnsAFluidEmitterOfTheName) {
    start_game(true);
    manager().load(idstring("water"), false);
    frames(1);
    effects_tng::EffectManager& effects = world->effect_manager();
    const float global_quality = std::numeric_limits<float>::quiet_NaN();
    const kvl::GQuat quarter = kvl::GQuat::from_axis_angle({0, 0, 1}, 1.5707964f);
    EXPECT_EQ(effects.spawn(idstring("tap"), {30, -20, 100}, quarter, {}, nullptr, global_quality, false), -1);
    EXPECT_EQ(effects.spawn(idstring("drain"), {0, 0, 0}, kvl::GQuat(), {}, nullptr, global_quality, false), -1);
    EXPECT_EQ(manager().pending_commands(), 1u);
    frames(1);
    const LiveFluid* live = manager().live_fluid(idstring("water"));
    ASSERT_NE(live, nullptr);
    ASSERT_EQ(live->emitters.size(), 1u);
    const NxMat34 pose = live->emitters[0]->getGlobalPose();
    EXPECT_NEAR(pose.t.x, 0.3f, 1e-5f);
    EXPECT_NEAR(pose.t.y, -0.2f, 1e-5f);
    EXPECT_NEAR(pose.t.z, 1.0f, 1e-5f);
    // A quarter turn about z: the emitter's x axis is the world's y.
    const NxVec3 x_axis = pose.M.getColumn(0);
    EXPECT_NEAR(x_axis.y, 1.0f, 1e-5f);
}

// Fluids off: the nil manager, whose methods do nothing.
TEST_F(FluidWorldTest, WithoutFluidsTheNilManagerDoesNothing) {
    start_game(false);
    EXPECT_EQ(run("return World:physx_fluid_manager().type_name"), "NilPhysxFluidManager");
    EXPECT_EQ(run("m = World:physx_fluid_manager() m:load('water', true) "
                  "m:spawn_emitter('tap', Vector3(0, 0, 100), Rotation(0, 0, 0)) return 1"),
              "1");
    frames(2);
    PhysxFluidManagerInterface* nil = world->physx_fluid_manager();
    ASSERT_NE(nil, nullptr);
    EXPECT_EQ(nil->type_id(), 0x00B268A4u);
    EXPECT_FALSE(nil->is_loaded(idstring("water")));
    EXPECT_FALSE(nil->has_emitter(idstring("tap")));
    EXPECT_EQ(cache->count(idstring("red")), -1);
}

} // namespace
