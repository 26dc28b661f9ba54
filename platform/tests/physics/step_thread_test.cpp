// With flag 4 simulate hands the steps to the "kvlPhysicsStep" thread: reads
// and queries meanwhile see the last fetched state, the fetch the new one.
#include "physics_test_support.h"

#include "platform/threads/thread.h"

#include <dirent.h>

#include <fstream>

namespace {

bool physics_step_thread_exists() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    bool found = false;
    while (dirent* entry = readdir(tasks)) {
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "kvlPhysicsStep")
            found = true;
    }
    closedir(tasks);
    return found;
}

// A released scene's step thread has said it is done but may still be
// leaving the process: give it a moment before counting threads.
bool physics_step_threads_gone() {
    for (int i = 0; i < 2000 && physics_step_thread_exists(); ++i)
        platform::sleep_ms(1);
    return !physics_step_thread_exists();
}

struct StepRayHits : NxUserRaycastReport {
    bool onHit(const NxRaycastHit& hit) override {
        distances.push_back(hit.distance);
        return true;
    }
    std::vector<NxReal> distances;
};

class PhysicsStepThread : public physics_test::PhysicsFixture {
protected:
    void useScene(NxU32 flags) {
        sdk->releaseScene(*scene);
        scene = sdk->createScene(sceneDesc(flags));
    }
    NxReal rayDown(NxReal x) {
        StepRayHits hits;
        scene->raycastAllShapes(NxRay({x, 0, 20}, {0, 0, -1}), hits, NX_ALL_SHAPES);
        return hits.distances.empty() ? -1 : hits.distances[0];
    }
};

TEST_F(PhysicsStepThread, ReadsAndRaysDuringAStepSeeThePreStepState) {
    useScene(NX_SF_SIMULATE_SEPARATE_THREAD);
    NxActor* ball = sphere({0, 0, 10}, 0.5f, 1);
    box({5, 0, 0}, {1, 1, 1}, 0);
    step(10);
    ASSERT_TRUE(physics_step_thread_exists());
    const NxVec3 before = ball->getGlobalPosition();
    const NxVec3 speed = ball->getLinearVelocity();
    const NxReal rayBefore = rayDown(0);
    EXPECT_NEAR(rayBefore, 20 - before.z - 0.5f, 1e-3f);

    scene->simulate(3.0f / 60.0f);
    EXPECT_TRUE(scene->isSimulating());
    // Whether or not the thread has finished: the fetched state until the fetch.
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(ball->getGlobalPosition(), before);
        EXPECT_EQ(ball->getLinearVelocity(), speed);
        EXPECT_FLOAT_EQ(rayDown(0), rayBefore);
        EXPECT_NEAR(rayDown(5), 19.0f, 1e-3f);
    }
    // Setters wait for the fetch: refused, with a message.
    ball->setLinearVelocity({1, 0, 0});
    EXPECT_TRUE(output.saw("refused"));
    ASSERT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
    EXPECT_FALSE(scene->isSimulating());

    // Three steps of free fall later.
    const NxReal dt = 1.0f / 60.0f;
    NxReal v = speed.z, z = before.z;
    for (int i = 0; i < 3; ++i) {
        v -= 9.81f * dt;
        z += v * dt;
    }
    EXPECT_NEAR(ball->getGlobalPosition().z, z, 1e-3f);
    EXPECT_NEAR(ball->getLinearVelocity().x, 0.0f, 1e-6f);
    EXPECT_NEAR(rayDown(0), 20 - z - 0.5f, 2e-3f);
}

TEST_F(PhysicsStepThread, GravitySetDuringAStepActsFromTheNextOne) {
    useScene(NX_SF_SIMULATE_SEPARATE_THREAD);
    NxActor* ball = sphere({0, 0, 10}, 0.5f, 1);
    scene->simulate(1.0f / 60.0f);
    scene->setGravity({0, 0, 0});
    NxVec3 gravity;
    scene->getGravity(gravity);
    EXPECT_EQ(gravity, NxVec3(0, 0, 0));
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    // The running step kept the old gravity; later steps have none.
    const NxVec3 speed = ball->getLinearVelocity();
    EXPECT_NEAR(speed.z, -9.81f / 60, 1e-4f);
    step(10);
    EXPECT_NEAR(ball->getLinearVelocity().z, speed.z, 1e-5f);
}

TEST_F(PhysicsStepThread, FetchWithoutBlockingAnswersWhetherTheStepIsDone) {
    useScene(NX_SF_SIMULATE_SEPARATE_THREAD);
    for (int i = 0; i < 20; ++i)
        sphere({2.0f * i, 0, 10}, 0.5f, 1);
    scene->simulate(1.0f / 60.0f);
    // Poll until done; the answer never goes back to false before the fetch.
    while (!scene->checkResults(NX_RIGID_BODY_FINISHED, false))
        platform::yield_thread();
    EXPECT_TRUE(scene->checkResults(NX_RIGID_BODY_FINISHED, false));
    EXPECT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, false));
    EXPECT_FALSE(scene->fetchResults(NX_RIGID_BODY_FINISHED, true));
    EXPECT_LT(scene->getActors()[0]->getGlobalPosition().z, 10.0f);
}

TEST_F(PhysicsStepThread, WithoutFlagFourTheStepRunsInsideSimulate) {
    ASSERT_TRUE(physics_step_threads_gone());
    NxActor* ball = sphere({0, 0, 10}, 0.5f, 1);
    scene->simulate(1.0f / 60.0f);
    EXPECT_TRUE(scene->checkResults(NX_RIGID_BODY_FINISHED, false));
    // The getters still wait for the fetch.
    EXPECT_EQ(ball->getGlobalPosition().z, 10.0f);
    EXPECT_TRUE(scene->fetchResults(NX_RIGID_BODY_FINISHED, false));
    EXPECT_LT(ball->getGlobalPosition().z, 10.0f);
    EXPECT_FALSE(physics_step_thread_exists());
}

TEST_F(PhysicsStepThread, ManyFramesWithCallbacksAndAReleaseBetweenThem) {
    struct Touches : NxUserContactReport {
        void onContactNotify(NxContactPair&, NxU32) override { ++count; }
        int count = 0;
    } touches;
    NxSceneDesc desc = sceneDesc(NX_SF_SIMULATE_SEPARATE_THREAD);
    desc.userContactReport = &touches;
    sdk->releaseScene(*scene);
    scene = sdk->createScene(desc);
    scene->setActorGroupPairFlags(0, 0, NX_NOTIFY_ON_START_TOUCH);
    box({0, 0, 0}, {10, 10, 0.5f}, 0);
    std::vector<NxActor*> balls;
    for (int i = 0; i < 8; ++i)
        balls.push_back(sphere({2.0f * i - 8, 0, 1.0f + i * 0.2f}, 0.5f, 1));
    for (int frame = 0; frame < 90; ++frame) {
        scene->simulate(1.0f / 60.0f);
        rayDown(0);
        scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
        if (frame == 45)
            scene->releaseActor(*balls[0]);
    }
    EXPECT_EQ(touches.count, 8);
    EXPECT_EQ(scene->getNbActors(), 8u);
}

} // namespace
