// The physics scene: stepping, the material cache, reports, its description.
#include "physics_fixture.h"

#include "../context/context_fixture.h"

#include "korvelx/utility/error.h"

#include <cmath>

namespace {

using physics_test::PhysicsStack;

TEST(PhysicsSceneTest, FrameTimeIntoWholeSteps) {
    struct Case {
        float frame;
        int32_t steps;
        float left;
    };
    // 1/60 s steps, at most 3: the excess of a long frame is lost.
    const Case cases[] = {
        {0.1f, 3, 0.0f},
        {0.02f, 1, 0.02f - 1.0f / 60.0f},
        {-0.5f, 0, 0.0f},
        {0.01f, 0, 0.01f},
    };
    for (const Case& c : cases) {
        PhysicsStack stack;
        stack.start();
        stack.scene->update(c.frame);
        EXPECT_EQ(stack.scene->steps(), c.steps) << c.frame;
        EXPECT_NEAR(stack.scene->time_accumulator(), c.left, 1e-6f) << c.frame;
    }
    PhysicsStack stack;
    stack.start();
    stack.scene->update(0.01f);
    stack.scene->update(-0.02f); // a negative frame empties what was left
    EXPECT_EQ(stack.scene->steps(), 0);
    EXPECT_EQ(stack.scene->time_accumulator(), 0.0f);
}

TEST(PhysicsSceneTest, SimulateStepsAndRunsTheQueueAfter) {
    PhysicsStack stack;
    stack.start();
    PhysicsQueue& queue = PhysicsQueue::instance();
    EXPECT_TRUE(queue.immediate());
    NxActor* ball = stack.sphere({0, 0, 10}, 0.5f, 1.0f);

    // Nothing pending: no step and no fetch, queued items wait.
    stack.scene->update(0.005f);
    queue.set_immediate(false);
    queue.set_linear_velocity(ball, NxVec3(0, 0, 3));
    stack.scene->simulate();
    EXPECT_EQ(queue.num_items(), 1u);
    EXPECT_FLOAT_EQ(ball->getGlobalPosition().z, 10.0f);
    stack.scene->fetch_results();
    EXPECT_TRUE(queue.immediate());
    EXPECT_EQ(queue.num_items(), 0u);

    // One frame of 0.05 s: three steps under gravity, from 3 m/s upwards.
    stack.scene->update(0.05f);
    stack.scene->simulate();
    EXPECT_FALSE(stack.scene->step_running());
    EXPECT_TRUE(queue.immediate());
    const float t = 3.0f / 60.0f;
    EXPECT_NEAR(ball->getLinearVelocity().z, 3.0f - 9.81f * t, 0.01f);
    EXPECT_NEAR(stack.scene->fetched_remainder(), 0.05f - t, 1e-6f);
}

TEST(PhysicsSceneTest, TimingsAndGravity) {
    PhysicsStack stack;
    stack.start();
    stack.scene->set_timings(0.01f, 5);
    EXPECT_FLOAT_EQ(stack.scene->step_length(), 0.01f);
    EXPECT_EQ(stack.scene->max_steps(), 5);
    EXPECT_THROW(stack.scene->set_timings(0.0f, 5), kvl::ErrorWithCStack);
    EXPECT_THROW(stack.scene->set_timings(0.01f, 0), kvl::ErrorWithCStack);
    EXPECT_EQ(stack.scene->max_steps(), 5);
    stack.scene->set_gravity(kvl::Vector3(0.0f, 100.0f, -500.0f));
    NxVec3 gravity;
    stack.scene->scene()->getGravity(gravity);
    EXPECT_FLOAT_EQ(gravity.y, 1.0f);
    EXPECT_FLOAT_EQ(gravity.z, -5.0f);
}

TEST(PhysicsSceneTest, TweaksGiveTheTiming) {
    kvl_test::TempFolder folder;
    folder.write("settings.xml", R"(<s><tweak parameter="step_length" value="0.01" low="0.02"/>
                                    <tweak parameter="max_substeps" value="5.9"/></s>)");
    PhysicsStack stack;
    stack.settings->load(folder / "settings.xml");
    stack.start();
    EXPECT_FLOAT_EQ(stack.scene->step_length(), 0.02f); // quality 0 without hardware
    EXPECT_EQ(stack.scene->max_steps(), 5);
}

TEST(PhysicsSceneTest, EqualMaterialsShareOneIndex) {
    PhysicsStack stack;
    stack.start();
    NxMaterialDesc wood;
    wood.dynamicFriction = 0.0f;
    wood.staticFriction = 0.6f;
    wood.restitution = 0.2f;
    NxMaterialDesc same = wood;
    // Equal as numbers though not as bytes.
    same.dynamicFriction = -0.0f;
    NxMaterialDesc bouncy = wood;
    bouncy.restitution = 0.9f;
    const NxMaterialIndex first = stack.scene->get_material(wood);
    EXPECT_EQ(stack.scene->get_material(wood), first);
    EXPECT_EQ(stack.scene->get_material(same), first);
    EXPECT_NE(stack.scene->get_material(bouncy), first);
    EXPECT_EQ(stack.scene->num_materials(), 2u);
    EXPECT_FLOAT_EQ(stack.scene->scene()->getMaterialFromIndex(first)->desc().staticFriction, 0.6f);
}

TEST(PhysicsSceneTest, FailedCreationThrows) {
    PhysicsStack stack;
    stack.start(false);
    // The corners the wrong way round: no scene can hold that box.
    try {
        PhysicsScene scene(physics_test::box_min, physics_test::box_max);
        FAIL() << "a scene without a box";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("[PhysicsScene] Could not create the physics scene"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(stack.physics->sdk()->getNbScenes(), 0u);
}

TEST(PhysicsSceneTest, DescriptionOfTheBox) {
    PhysicsStack stack;
    stack.start(false);
    NxBounds3 bounds;
    const NxSceneDesc desc =
        PhysicsScene::describe(kvl::Vector3(1000.0f, 2000.0f, 300.0f), kvl::Vector3(-100.0f, -200.0f, -30.0f), bounds);
    EXPECT_EQ(desc.maxBounds, &bounds);
    EXPECT_FLOAT_EQ(bounds.max.y, 20.0f);
    EXPECT_FLOAT_EQ(bounds.min.z, -0.3f);
    EXPECT_FLOAT_EQ(desc.gravity.z, -9.81f);
    EXPECT_EQ(desc.upAxis, 2u);
    // Not multithreaded: the steps run on the calling thread.
    EXPECT_EQ(desc.flags, NxU32(NX_SF_DISABLE_SCENE_MUTEX));
}

class PhysicsSceneThreadKeys : public kvl_test::ContextTest {
protected:
    void TearDown() override {
        PhysicsScene::set_core_count_source(nullptr);
        ContextTest::TearDown();
    }
};

TEST_F(PhysicsSceneThreadKeys, ReadOnlyWithMoreThanTwoCores) {
    write_config("[all]\nnx_enable_multithread=true\nnx_simulate_separate_thread=no\nnx_internal_thread_count=16\n"
                 "nx_background_thread_count=1\nnx_thread_mask=7\n");
    write_context(R"(<physics multithreaded="true"/>)");
    make_context();
    PhysicsStack stack;
    stack.start(false);
    NxBounds3 bounds;

    PhysicsScene::set_core_count_source([]() -> size_t { return 2; });
    NxSceneDesc desc = PhysicsScene::describe(physics_test::box_max, physics_test::box_min, bounds);
    EXPECT_EQ(desc.flags, NxU32(NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_DISABLE_SCENE_MUTEX));
    EXPECT_EQ(desc.internalThreadCount, 0u);
    EXPECT_EQ(desc.backgroundThreadCount, 0u);
    EXPECT_EQ(desc.threadMask, 0u);

    PhysicsScene::set_core_count_source([]() -> size_t { return 8; });
    desc = PhysicsScene::describe(physics_test::box_max, physics_test::box_min, bounds);
    EXPECT_EQ(desc.flags, NxU32(NX_SF_ENABLE_MULTITHREAD | NX_SF_DISABLE_SCENE_MUTEX));
    EXPECT_EQ(desc.internalThreadCount, 16u);
    EXPECT_EQ(desc.backgroundThreadCount, 8u);
    EXPECT_EQ(desc.threadMask, 7u);
}

} // namespace
