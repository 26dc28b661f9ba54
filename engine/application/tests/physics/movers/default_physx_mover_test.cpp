// The capsule mover walking real frames of a world over fixed boxes on the
// physics library: expected places come from the boxes and the capsule
// (radius 50, cylinder 80, bottom at the unit's origin).
#include "mover_fixture.h"

#include <algorithm>
#include <cmath>

namespace mover_test {
namespace {

// The floor's top is z = 0.
const BoxSpec FLOOR{"floor", {-2000, -2000, -20}, {2000, 2000, 0}, {0, 0, 0}, {}};

TEST_F(MoverWorld, SpawnGivesEveryDescriptionAMoverAndTheFirstDrives) {
    build({FLOOR});
    walker({0, 0, 30});
    ASSERT_EQ(walker_unit->num_movers(), 2u);
    Mover* feet = walker_unit->mover_by_name(kvl::idstring("feet"));
    Mover* crawl = walker_unit->mover_by_name(kvl::idstring("crawl"));
    ASSERT_NE(feet, nullptr);
    ASSERT_NE(crawl, nullptr);
    EXPECT_EQ(walker_unit->active_mover(), feet);
    EXPECT_FLOAT_EQ(walker_unit->active_mover_offset(), 90.0f);
    EXPECT_EQ(feet->position(), kvl::Vector3(0, 0, 120));
    // The crawler's centre is the unit's origin.
    EXPECT_EQ(crawl->position(), kvl::Vector3(0, 0, 30));
    // The unit's physical sizes are the capsule's.
    EXPECT_FLOAT_EQ(walker_unit->mass(), 80.0f);
    EXPECT_NEAR(walker_unit->volume(), 3.14159265f * 2500.0f * (4.0f / 3.0f * 50.0f + 80.0f), 1.0f);
    EXPECT_NEAR(walker_unit->area(), 3.14159265f * 50.0f * (160.0f + 200.0f), 0.1f);
}

TEST_F(MoverWorld, AFallEndsStandingJustAboveTheFloor) {
    build({FLOOR});
    for (const char* type : {"walker", "plain_walker"}) {
        SCOPED_TRACE(type);
        DefaultPhysXMover& mover = walker({0, 0, 40}, type);
        frames(90);
        EXPECT_TRUE(mover.standing());
        EXPECT_NEAR(mover.standing_normal().z, 1.0f, 1e-3f);
        // Sweeps stop 0.2 cm short of the contact.
        EXPECT_NEAR(walker_unit->position().z, 0.2f, 0.15f);
        EXPECT_NEAR(walker_unit->position().x, 0.0f, 1e-3f);
        manager().delete_unit(walker_unit);
        walker_unit = nullptr;
    }
}

TEST_F(MoverWorld, AWallStopsAWalkHeadOn) {
    // The wall's face is at x = 300.
    build({FLOOR, {"wall", {300, -2000, 0}, {320, 2000, 400}, {0, 0, 0}, {}}});
    DefaultPhysXMover& mover = walker({0, 0, 1});
    frames(20);
    frames(240, {200.0f * DT, 0.0f, 0.0f});
    EXPECT_NEAR(walker_unit->position().x, 300.0f - 50.0f, 0.5f);
    EXPECT_LT(walker_unit->position().x, 250.0f);
    EXPECT_TRUE(mover.standing());
    EXPECT_NEAR(walker_unit->position().y, 0.0f, 0.5f);
}

TEST_F(MoverWorld, AWalkIntoAWallSlidesAtTheProjectedSpeed) {
    build({FLOOR, {"wall", {300, -2000, 0}, {320, 2000, 400}, {0, 0, 0}, {}}});
    walker({200, 0, 1});
    frames(20);
    // 200 cm/s at 30 degrees from the wall's normal: the part along the
    // wall, 200 sin 30 = 100 cm/s, is kept.
    const float speed = 200.0f;
    const kvl::Vector3 step = kvl::Vector3(std::cos(0.5235988f), std::sin(0.5235988f), 0.0f) * (speed * DT);
    frames(60, step);
    const float y0 = walker_unit->position().y;
    frames(120, step);
    EXPECT_NEAR(walker_unit->position().x, 250.0f, 0.5f);
    EXPECT_NEAR(walker_unit->position().y - y0, speed * 0.5f * 120.0f * DT, 2.0f);
}

struct StepCase {
    float height;
    bool climbs;
};

TEST_F(MoverWorld, StepsUpToTheFloorLimitAreClimbed) {
    // The capsule's round bottom meets the step's edge with a normal whose
    // z is (r - h) / r: floor while that is above cos 60 = 0.5, so steps up
    // to r / 2 = 25 cm are climbed and higher ones stop the walk.
    const StepCase cases[] = {{10.0f, true}, {20.0f, true}, {35.0f, false}};
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.height);
        build({FLOOR, {"step", {300, -2000, 0}, {1000, 2000, c.height}, {0, 0, 0}, {}}});
        DefaultPhysXMover& mover = walker({0, 0, 1});
        frames(20);
        frames(180, {150.0f * DT, 0.0f, 0.0f});
        if (c.climbs) {
            EXPECT_GT(walker_unit->position().x, 300.0f);
            EXPECT_NEAR(walker_unit->position().z, c.height + 0.2f, 0.3f);
            EXPECT_TRUE(mover.standing());
        } else {
            // Stopped where the round bottom touches the edge: the centre
            // (r + 0.2 above the floor) is sqrt(r^2 - (r + 0.2 - h)^2) short
            // of the face, less the 0.2 cm of the sweeps.
            const float reach = std::sqrt(50.0f * 50.0f - (50.2f - c.height) * (50.2f - c.height));
            EXPECT_NEAR(walker_unit->position().x, 300.0f - reach - 0.2f, 1.0f);
            EXPECT_NEAR(walker_unit->position().z, 0.2f, 0.3f);
        }
        clear();
    }
}

TEST_F(MoverWorld, AThirtyDegreeSlopeIsClimbedAtTheUphillCost) {
    // A slab turned so that +x rises 30 degrees: its top is z = x tan 30.
    const float angle = 0.5235988f;
    const kvl::GQuat tilt = kvl::GQuat::from_to({1, 0, 0}, {std::cos(angle), 0, std::sin(angle)});
    build({{"ramp", {-2000, -2000, -20}, {2000, 2000, 0}, {0, 0, 0}, tilt}});
    DefaultPhysXMover& mover = walker({-400, 0, -400 * std::tan(angle) + 1});
    frames(30);
    ASSERT_TRUE(mover.standing());
    EXPECT_NEAR(mover.standing_normal().z, std::cos(angle), 1e-3f);
    // With the uphill cost 1 a step along the slope is as long as the
    // horizontal step asked for: 150 cm/s becomes 150 cos 30 across and
    // 150 sin 30 up.
    frames(10, {150.0f * DT, 0.0f, 0.0f});
    const kvl::Vector3 from = walker_unit->position();
    frames(60, {150.0f * DT, 0.0f, 0.0f});
    const kvl::Vector3 to = walker_unit->position();
    EXPECT_NEAR(to.x - from.x, 150.0f * std::cos(angle), 2.0f);
    EXPECT_NEAR(to.z - from.z, 150.0f * std::sin(angle), 2.0f);
    EXPECT_TRUE(mover.standing());
}

TEST_F(MoverWorld, LazyStepsOfANormalMoverAreTakenTogether) {
    // The normal quality's lazy distance is 3 cm: a 2 cm step is taken
    // without a sweep and swept again with the next one as a 4 cm move.
    // Against a wall the walk may stand one lazy step inside the face, and
    // the next swept move takes it back to the face.
    build({FLOOR, {"wall", {300, -2000, 0}, {320, 2000, 400}, {0, 0, 0}, {}}});
    walker({200, 0, 1}, "plain_walker");
    frames(20);
    const float x0 = walker_unit->position().x;
    frames(1, {2.0f, 0.0f, 0.0f});
    EXPECT_NEAR(walker_unit->position().x, x0 + 2.0f, 0.05f);
    float deepest = -1e9f, shallowest = 1e9f;
    for (int i = 0; i < 40; ++i) {
        frames(1, {2.0f, 0.0f, 0.0f});
        if (i >= 30) {
            deepest = std::max(deepest, walker_unit->position().x);
            shallowest = std::min(shallowest, walker_unit->position().x);
        }
    }
    EXPECT_NEAR(shallowest, 250.0f - 0.2f, 0.3f);
    EXPECT_LE(deepest, 250.0f + 2.0f);
}

TEST_F(MoverWorld, AStandingMoverRidesAMovingPlatform) {
    // A keyframed platform 20 cm high, its model moved 60 cm/s along y and
    // then 30 cm/s up; the body follows its model as the frame's animation
    // pass has it do.
    build({FLOOR, {"platform", {-200, -200, 0}, {200, 200, 20}, {0, 0, 0}, {}, 2}});
    DefaultPhysXMover& mover = walker({0, 0, 21});
    frames(20);
    ASSERT_TRUE(mover.standing());
    const kvl::Vector3 from = walker_unit->position();
    kvl::Model& platform = models->model("platform");
    auto move_platform = [&](const kvl::Vector3& to) {
        platform.set_local_position(to);
        platform.update_world_transform();
        bodies.back()->update();
        frames(1);
    };
    for (int i = 1; i <= 60; ++i)
        move_platform({0.0f, 60.0f * DT * float(i), 0.0f});
    // Carried one second at 60 cm/s, a step behind the platform at most.
    EXPECT_NEAR(walker_unit->position().y - from.y, 60.0f, 60.0f * DT + 0.5f);
    EXPECT_NEAR(walker_unit->position().x, from.x, 0.5f);
    EXPECT_NEAR(walker_unit->position().z, from.z, 0.5f);
    EXPECT_TRUE(mover.standing());
    // Lifted with it: half a second at 30 cm/s.
    for (int i = 1; i <= 30; ++i)
        move_platform({0.0f, 60.0f, 30.0f * DT * float(i)});
    EXPECT_NEAR(walker_unit->position().z - from.z, 15.0f, 30.0f * DT + 0.5f);
}

TEST_F(MoverWorld, AWalkPushesOnlyACrateThatTakesForceFromMovers) {
    // A 10 kg dynamic crate, its near face at x = 300, in the way of a walk
    // at 150 cm/s. A body with the default flags (pushed by movers, taking
    // force from them) is pushed out of the way; one without them stops the
    // walk at its face, as a wall does.
    const uint32_t pushable = body_flags::PUSHED_BY_MOVER | body_flags::COLLISION_FORCE_FROM_MOVER;
    for (const bool pushed : {true, false}) {
        SCOPED_TRACE(pushed);
        build({FLOOR, {"crate", {-50, -50, 0}, {50, 50, 100}, {350, 0, 0}, {}, 3, pushed ? 0u : pushable}});
        walker({0, 0, 1});
        // The walker's unit hears of every contact with the crate's unit.
        world_test::run(L, "hits = 0 function on_mover(unit, other, body, point, normal) "
                           "if other == crate_unit and body:unit() == other and normal.x < -0.9 then "
                           "hits = hits + 1 end end");
        lua_getglobal(L, "on_mover");
        walker_unit->set_mover_collision_callback(kvl::ScriptRef(L, -1));
        lua_pop(L, 1);
        placed.back()->push(L);
        lua_setglobal(L, "crate_unit");
        frames(20);
        frames(120, {150.0f * DT, 0.0f, 0.0f});
        const float crate_x = bodies.back()->position().x;
        EXPECT_NE(world_test::eval(L, "hits"), "0");
        if (pushed) {
            // 300 cm free; the crate ahead of the walker's front.
            EXPECT_GT(walker_unit->position().x, 290.0f);
            EXPECT_GT(crate_x - 50.0f, walker_unit->position().x + 50.0f - 1.0f);
        } else {
            EXPECT_NEAR(crate_x, 350.0f, 1.0f);
            EXPECT_NEAR(walker_unit->position().x, 250.0f - 0.2f, 0.5f);
        }
        clear();
    }
}

TEST_F(MoverWorld, ABodyMovingIntoAStandingMoverPushesItAhead) {
    // A keyframed wall whose face starts at x = -100 moves 60 cm/s along x
    // for two seconds into a walker standing at 0: the walker is pushed out
    // ahead of the face (its centre r = 50 beyond it) and stays standing.
    build({FLOOR, {"pusher", {-100, -200, 0}, {0, 200, 100}, {-100, 0, 0}, {}, 2}});
    DefaultPhysXMover& mover = walker({0, 0, 1});
    frames(20);
    kvl::Model& pusher = models->model("pusher");
    for (int i = 1; i <= 120; ++i) {
        pusher.set_local_position({-100.0f + 60.0f * DT * float(i), 0.0f, 0.0f});
        pusher.update_world_transform();
        bodies.back()->update();
        frames(1);
    }
    const float face = -100.0f + 120.0f;
    EXPECT_GE(walker_unit->position().x, face + 50.0f - 1.0f);
    EXPECT_LT(walker_unit->position().x, face + 50.0f + 60.0f * DT + 1.0f);
    EXPECT_NEAR(walker_unit->position().y, 0.0f, 0.5f);
    EXPECT_TRUE(mover.standing());
}

TEST_F(MoverWorld, AFreePositionIsFoundNearAShallowOverlapOnly) {
    // A wall from x = 300 to 330.
    build({FLOOR, {"wall", {300, -2000, 0}, {330, 2000, 400}, {0, 0, 0}, {}}});
    DefaultPhysXMover& mover = walker({0, 0, 1});
    frames(10);
    kvl::Vector3 free;
    // Free where it stands.
    mover.set_position({0, 0, 91});
    ASSERT_TRUE(mover.find_free_position(0.0f, free));
    EXPECT_EQ(free, kvl::Vector3(0, 0, 91));
    // 2 cm into the wall's face: pushed out along -x by 2 + 0.1.
    mover.set_position({252, 0, 91});
    ASSERT_TRUE(mover.find_free_position(10.0f, free));
    EXPECT_NEAR(free.x, 300.0f - 50.0f - 0.1f, 0.05f);
    EXPECT_NEAR(free.z, 91.0f, 0.05f);
    // A distance of 0 refuses any push.
    EXPECT_FALSE(mover.find_free_position(0.0f, free));
    // Inside the thick wall the way out is longer than 10 cm.
    mover.set_position({315, 0, 91});
    EXPECT_FALSE(mover.find_free_position(10.0f, free));
}

} // namespace
} // namespace mover_test
