// The world's physics: its scene, the physics part of its update and the
// script methods that reach physics.
#include "physics_fixture.h"

#include "../context/context_fixture.h"
#include "../world/world_fixture.h"

#include "world/world.h"

#include <cmath>

namespace {

using physics_test::PhysicsStack;

// The context, settings and physics come before the world, as at start-up,
// and go after it.
struct PhysicsFirst {
    PhysicsFirst() {
        context.set_up();
        context.write_context("");
        context.make_context();
        stack.start(false);
    }
    ~PhysicsFirst() { context.tear_down(); }
    kvl_test::ContextFolders context;
    PhysicsStack stack;
};

class WorldPhysicsTest : public PhysicsFirst, public world_test::WorldFixture {};

TEST_F(WorldPhysicsTest, ScriptsSetAndReadGravityAndTimings) {
    ASSERT_NE(world->physics_scene(), nullptr);
    world_test::run(L, "World:set_gravity(Vector3(0, 100, -500))");
    EXPECT_EQ(world_test::eval(L, "World:gravity().z"), "-500");
    NxVec3 gravity;
    world->physics_scene()->scene()->getGravity(gravity);
    EXPECT_FLOAT_EQ(gravity.y, 1.0f);
    EXPECT_FLOAT_EQ(gravity.z, -5.0f);

    EXPECT_EQ(world_test::eval(L, "World:physics_timing().max_steps"), "3");
    EXPECT_NEAR(std::stof(world_test::eval(L, "World:physics_timing().step_length")), 1.0f / 60.0f, 1e-6f);
    world_test::run(L, "World:set_physics_timing(0.25, 4)");
    EXPECT_EQ(world_test::eval(L, "World:physics_timing().step_length"), "0.25");
    EXPECT_EQ(world_test::eval(L, "World:physics_timing().max_steps"), "4");
    EXPECT_NE(world_test::script_error(L, "World:set_physics_timing(0, 4)").find("step_length must be greater than 0"),
              std::string::npos);
    EXPECT_EQ(world->physics_scene()->step_length(), 0.25f);

    world_test::run(L, "World:set_physics_quality(2)");
    EXPECT_EQ(stack.settings->physics_quality(), 2);
    EXPECT_EQ(world_test::eval(L, "World:physics_quality()"), "2");
    EXPECT_EQ(world_test::eval(L, "World:recommended_physics_quality()"), "0");
    EXPECT_EQ(world_test::eval(L, "World:has_physx_card()"), "false");
}

// Steps the solver cannot integrate are refused with the bounds named and
// the timing kept; fine steps within them hold a crate at rest on the ground.
TEST_F(WorldPhysicsTest, TimingsTheSolverCannotIntegrateAreRefused) {
    const struct {
        const char* call;
        const char* bounds;
    } refused[] = {
        {"World:set_physics_timing(0, 3)", "from 0.001 to 0.25 seconds"},
        {"World:set_physics_timing(0.000001, 100000)", "from 0.001 to 0.25 seconds"},
        {"World:set_physics_timing(-1/60, 3)", "from 0.001 to 0.25 seconds"},
        {"World:set_physics_timing(0.5, 3)", "from 0.001 to 0.25 seconds"},
        {"World:set_physics_timing(1/60, 0)", "from 1 to 100"},
        {"World:set_physics_timing(1/1000, 100000)", "from 1 to 100"},
    };
    for (const auto& c : refused) {
        const std::string error = world_test::script_error(L, c.call);
        EXPECT_NE(error.find("set_physics_timing"), std::string::npos) << c.call << ": " << error;
        EXPECT_NE(error.find(c.bounds), std::string::npos) << c.call << ": " << error;
        EXPECT_NEAR(world->physics_scene()->step_length(), 1.0f / 60.0f, 1e-7f) << c.call;
        EXPECT_EQ(world->physics_scene()->max_steps(), 3) << c.call;
    }

    PhysicsScene& scene = *world->physics_scene();
    NxBoxShapeDesc ground_shape, crate_shape;
    ground_shape.dimensions = NxVec3(10.0f, 10.0f, 0.5f);
    crate_shape.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    // The masks the scene's filter lets meet, as the engine's bodies have.
    for (NxShapeDesc* shape : {static_cast<NxShapeDesc*>(&ground_shape), static_cast<NxShapeDesc*>(&crate_shape)}) {
        shape->groupsMask.bits0 = 1;
        shape->groupsMask.bits2 = 1;
    }
    NxActorDesc ground;
    ground.shapes.push_back(&ground_shape);
    ground.globalPose.t = NxVec3(0, 0, -0.5f);
    scene.scene()->createActor(ground);
    NxActorDesc crate;
    crate.shapes.push_back(&crate_shape);
    crate.globalPose.t = NxVec3(0, 0, 0.5f);
    NxBodyDesc body;
    body.mass = 20.0f;
    crate.body = &body;
    NxActor* resting = scene.scene()->createActor(crate);
    for (const char* call : {"World:set_physics_timing(1/240, 8)", "World:set_physics_timing(1/1000, 20)"}) {
        world_test::run(L, call);
        resting->wakeUp(10.0f);
        for (int frame = 0; frame < 60; ++frame) {
            world->update(1.0f / 60.0f);
            ASSERT_NEAR(resting->getGlobalPosition().z, 0.5f, 0.005f) << call << " frame " << frame;
        }
        EXPECT_LT(resting->getLinearVelocity().magnitude(), 0.01f) << call;
    }
}

TEST_F(WorldPhysicsTest, UpdateStepsTheScene) {
    PhysicsScene& scene = *world->physics_scene();
    NxSphereShapeDesc shape;
    shape.radius = 0.5f;
    shape.groupsMask.bits0 = 1;
    shape.groupsMask.bits2 = 1;
    NxActorDesc desc;
    desc.shapes.push_back(&shape);
    desc.globalPose.t = NxVec3(0, 0, 100);
    NxBodyDesc body;
    body.mass = 1.0f;
    desc.body = &body;
    NxActor* falling = scene.scene()->createActor(desc);

    world->update(0.02f);
    EXPECT_NEAR(world->physics_remainder(), 0.02f - 1.0f / 60.0f, 1e-6f);
    // One step at the world's gravity of -981 cm/s².
    EXPECT_NEAR(falling->getLinearVelocity().z, -9.81f / 60.0f, 1e-3f);
    world->update(0.0f);
    EXPECT_NEAR(falling->getLinearVelocity().z, -9.81f / 60.0f, 1e-3f);
}

TEST_F(WorldPhysicsTest, LoadMakesANewSceneForTheBox) {
    world->set_box(kvl::Vector3(-500.0f, -600.0f, -700.0f), kvl::Vector3(500.0f, 600.0f, 700.0f));
    world->set_gravity(kvl::Vector3(0.0f, 0.0f, -100.0f));
    world->load_xml(folder / "no_world.xml");
    ASSERT_NE(world->physics_scene(), nullptr);
    // The old scene went first; the new one has the new box.
    EXPECT_EQ(stack.physics->sdk()->getNbScenes(), 1u);
    NxBounds3 bounds;
    ASSERT_TRUE(world->physics_scene()->scene()->getBounds(bounds));
    EXPECT_FLOAT_EQ(bounds.min.y, -6.0f);
    EXPECT_FLOAT_EQ(bounds.max.z, 7.0f);
    NxVec3 gravity;
    world->physics_scene()->scene()->getGravity(gravity);
    EXPECT_FLOAT_EQ(gravity.z, -1.0f);
}

class WorldWithoutPhysicsTest : public world_test::WorldFixture {};

TEST_F(WorldWithoutPhysicsTest, PhysicsTimingWithoutAScene) {
    ASSERT_EQ(world->physics_scene(), nullptr);
    EXPECT_EQ(world_test::eval(L, "World:physics_timing().step_length"), "-1");
    EXPECT_EQ(world_test::eval(L, "World:physics_timing().max_steps"), "-1");
    world_test::run(L, "World:set_gravity(Vector3(0, 0, -10))");
    EXPECT_EQ(world_test::eval(L, "World:gravity().z"), "-10");
}

// A "multithreaded" world: each update fetches the step the last one
// started on the step thread.
class ThreadedWorldPhysicsTest : public kvl_test::ContextTest {};

TEST_F(ThreadedWorldPhysicsTest, StepRunsBetweenUpdates) {
    write_context(R"(<physics multithreaded="true"/>)");
    make_context();
    PhysicsStack stack;
    stack.start(false);
    {
        World world("world\\", nullptr);
        PhysicsScene& scene = *world.physics_scene();
        stack.scene.reset();
        NxSphereShapeDesc shape;
        shape.radius = 0.5f;
        shape.groupsMask.bits0 = 1;
        shape.groupsMask.bits2 = 1;
        NxActorDesc desc;
        desc.shapes.push_back(&shape);
        desc.globalPose.t = NxVec3(0, 0, 100);
        NxBodyDesc body;
        body.mass = 1.0f;
        desc.body = &body;
        NxActor* falling = scene.scene()->createActor(desc);
        PhysicsQueue& queue = PhysicsQueue::instance();

        world.update(1.0f / 60.0f);
        EXPECT_TRUE(scene.step_running());
        EXPECT_FALSE(queue.immediate());
        // Stored while the step runs, done at the next fetch.
        queue.set_linear_velocity(falling, NxVec3(0, 0, 5));
        EXPECT_EQ(queue.num_items(), 1u);
        for (int frame = 0; frame < 30; ++frame)
            world.update(1.0f / 60.0f);
        EXPECT_TRUE(scene.step_running());
        scene.fetch_results();
        EXPECT_TRUE(queue.immediate());
        // 5 m/s up, then 30 steps of gravity.
        EXPECT_NEAR(falling->getLinearVelocity().z, 5.0f - 9.81f * 30.0f / 60.0f, 0.01f);
    }
}

} // namespace
