// Occlusion: a scripted ray hook and probes made by the test; one ray per
// update in turn, the history per ray offset, smoothing, the reset, and the
// configured maxima at full occlusion.
#include "../support/world_fixture.h"

#include "openal/device/conversions.h"

#include <cmath>

namespace occlusion_test {

using openal_test::WorldFixture;

class OcclusionTest : public WorldFixture {
protected:
    struct Ray {
        kvl::Vector3 from, to;
    };

    openal::World& start_occluded(bool with_listener = true) {
        hooks.ray = [this](openal::OcclusionRayResult& out, void*, const kvl::Vector3& from, const kvl::Vector3& to,
                           void*) {
            rays.push_back({from, to});
            out.hit = hit ? 1 : 0;
            out.distance = hit_distance;
        };
        start_world(&hooks);
        if (with_listener) world->add_listener(&object_at({0, 0, 0}), nullptr, nullptr);
        return *world;
    }
    openal::OcclusionProbe& probe_at(const kvl::Vector3& position) {
        probes.push_back(std::make_unique<openal::OcclusionProbe>());
        probes.back()->position = position;
        world->occlusion().add_probe(probes.back().get());
        return *probes.back();
    }
    void TearDown() override {
        world.reset();
        WorldFixture::TearDown();
    }

    openal::OcclusionHooks hooks;
    std::vector<Ray> rays;
    bool hit = true;
    float hit_distance = 500.0f;
    std::vector<std::unique_ptr<openal::OcclusionProbe>> probes;
};

TEST_F(OcclusionTest, OneRayPerUpdateVisitsTheProbesInTurn) {
    start_occluded();
    openal::OcclusionProbe& a = probe_at({2000, 0, 0});
    openal::OcclusionProbe& b = probe_at({0, 2000, 0});
    for (int frame = 0; frame < 4; ++frame) step();
    ASSERT_EQ(rays.size(), 4u);
    // b, a, b, a: the cursor moves before it visits.
    EXPECT_EQ(rays[0].to, b.position);
    EXPECT_EQ(rays[1].to, a.position);
    EXPECT_EQ(rays[2].to, b.position);
    // Ray 1 of 5 starts a quarter turn round the listener, ray 2 half a turn.
    EXPECT_NEAR(rays[0].from.y, 100.0f, 0.01f);
    EXPECT_NEAR(rays[2].from.x, -100.0f, 0.01f);
    EXPECT_EQ(a.history.size(), 5u);
    EXPECT_EQ(a.history[0], -1.0f);
    EXPECT_EQ(a.history[1], 1.0f);
    EXPECT_EQ(a.history[2], 1.0f);
}

TEST_F(OcclusionTest, FullOcclusionTakesTheConfiguredDecibels) {
    start_occluded();
    openal::OcclusionProbe& probe = probe_at({2000, 0, 0});
    step();
    ASSERT_TRUE(device->efx_active());
    EXPECT_NEAR(openal::gain_to_decibels(probe.occlusion_high), -30.0f, 1e-3f);
    EXPECT_NEAR(openal::gain_to_decibels(probe.occlusion_low), -15.0f, 1e-3f);
}

TEST_F(OcclusionTest, TheHistorySmoothsAndTheResetBlendsWithZero) {
    start_occluded();
    openal::OcclusionProbe& probe = probe_at({2000, 0, 0});
    step();
    EXPECT_EQ(probe.history[1], 1.0f);
    hit = false;
    for (int frame = 0; frame < 5; ++frame) step();
    // Back at ray 1: 1 x 0.8 + 0 x 0.2.
    EXPECT_NEAR(probe.history[1], 0.8f, 1e-6f);
    EXPECT_EQ(probe.history[2], 0.0f);
    world->reset_occlusion();
    hit = true;
    step();
    EXPECT_NEAR(probe.history[2], 0.2f, 1e-6f);
}

TEST_F(OcclusionTest, PartialHitsAndDistancesScaleTheOcclusion) {
    start_occluded();
    // Ray 1 runs from (0, 100, 0) to (1000, 100, 0): D = 1000 exactly.
    openal::OcclusionProbe& probe = probe_at({1000, 100, 0});
    hit_distance = 750.0f;  // A = 1000 / 800 - 1 = 0.25
    step();
    EXPECT_NEAR(probe.history[1], 0.25f, 1e-3f);
    probe.inverted = true;
    for (int frame = 0; frame < 5; ++frame) step();
    EXPECT_NEAR(probe.history[1], 0.25f * 0.8f + 0.75f * 0.2f, 1e-3f);
}

TEST_F(OcclusionTest, ProbesNearerThanTheRangeCastNoRay) {
    start_occluded();
    openal::OcclusionProbe& near = probe_at({100, 0, 0});
    openal::OcclusionProbe& also_near = probe_at({0, 100, 0});
    step();
    EXPECT_TRUE(rays.empty());
    // Both were refreshed in the one update: no ray, no budget spent.
    EXPECT_EQ(near.history[1], 0.0f);
    EXPECT_EQ(also_near.history[1], 0.0f);
}

TEST_F(OcclusionTest, WithoutARayHookNothingIsMeasured) {
    start_world();
    world->add_listener(&object_at({0, 0, 0}), nullptr, nullptr);
    openal::OcclusionProbe& probe = probe_at({2000, 0, 0});
    step();
    EXPECT_TRUE(probe.history.empty());
}

TEST_F(OcclusionTest, WithoutAListenerNoRayIsCast) {
    start_occluded(false);
    openal::OcclusionProbe& probe = probe_at({2000, 0, 0});
    step();
    EXPECT_TRUE(rays.empty());
    EXPECT_TRUE(probe.history.empty());
}

} // namespace occlusion_test
