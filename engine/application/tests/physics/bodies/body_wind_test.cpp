// The wind's drag on a dynamic body: a force along the wind seen from the
// body, growing with the square of that relative speed and the body's area,
// and none for a body that outruns the wind.
#include "../body_fixture.h"

#include "physics/wind.h"

#include <cmath>

namespace body_wind_test {

using body_test::Body;
using body_test::frame_step;

class BodyWindTest : public body_test::BodyWorldTest {
protected:
    BodyWindTest() {
        delete Wind::instance();
        // No gravity: only the wind changes a body's velocity.
        world->set_gravity({0, 0, 0});
    }
    ~BodyWindTest() override { delete Wind::instance(); }

    // A steady wind everywhere: one sample in the history.
    static void blow(const kvl::Vector3& wind) {
        Wind* w = Wind::instance();
        w->set_enabled(true);
        w->parameters().history.samples = {wind};
        w->parameters().history.since_last_sample = 0.0f;
    }
};

// The 20 cm cube's box weighs 10 kg and has an area of
// 6 × 20 × 20 = 2400 cm². Drag is (w − v) × |w − v| × 0.3 × coefficient in
// N for speeds in m/s, times the area in cm² / 60000 (so 0.04 here).
TEST_F(BodyWindTest, DragPullsTheBodyAlongTheWindItFeels) {
    const struct {
        const char* what;
        kvl::Vector3 wind;        // cm/s
        kvl::Vector3 start;       // cm/s
        float coefficient;
        kvl::Vector3 acceleration; // cm/s²
    } cases[] = {
        // r = (10, 0, 0) m/s: 30 N × 0.04 = 1.2 N on 10 kg.
        {"still body", {1000, 0, 0}, {0, 0, 0}, 1.0f, {12, 0, 0}},
        {"twice the coefficient", {1000, 0, 0}, {0, 0, 0}, 2.0f, {24, 0, 0}},
        // r = (10, -10, 0): |r| = 14.142, 0.3 × 0.04 / 10 kg × 100 cm.
        {"crossing the wind", {1000, 0, 0}, {0, 1000, 0}, 1.0f, {16.97f, -16.97f, 0}},
        // r = (-10, 0, 0) points against the wind: no drag.
        {"outrunning the wind", {1000, 0, 0}, {2000, 0, 0}, 1.0f, {0, 0, 0}},
        {"no wind", {0, 0, 0}, {0, 0, 0}, 1.0f, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        blow(c.wind);
        BodyTemplate t = body_template(3);
        t.wind_coefficient = c.coefficient;
        Body& b = body(builder("cube", ShapeType::BOX, 10.0f), t, model("cube"));
        b.set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
        ASSERT_NE(b.actor(), nullptr) << c.what;
        EXPECT_NEAR(b.area(), 2400.0f, 0.1f);
        b.set_velocity(c.start);
        // The drag of a frame acts in the next one.
        for (int n = 0; n < 2; ++n)
            frame();
        const kvl::Vector3 before = b.velocity();
        // A slow body falls asleep 0.4 s after its start: the frames end before.
        const int frames = 18;
        for (int n = 0; n < frames; ++n)
            frame();
        // The body gains a few cm/s against a wind of 1000: the drag hardly changes.
        const kvl::Vector3 gained = (b.velocity() - before) * (1.0f / (frames * frame_step));
        EXPECT_NEAR(gained.x, c.acceleration.x, 0.03f * std::fabs(c.acceleration.x) + 0.01f) << c.what;
        EXPECT_NEAR(gained.y, c.acceleration.y, 0.03f * std::fabs(c.acceleration.y) + 0.01f) << c.what;
        EXPECT_NEAR(gained.z, c.acceleration.z, 0.01f) << c.what;
        bodies.clear();
        model("cube").set_local_position({0, 0, 500});
        model("cube").update_world_transform();
    }
}

// A body at rest asleep feels no wind: sleeping bodies are skipped.
TEST_F(BodyWindTest, ASleepingBodyFeelsNoWind) {
    blow({1000, 0, 0});
    BodyTemplate t = body_template(3);
    t.flags &= ~body_flags::ACTIVATE_ON_SPAWN;
    Body& b = body(builder("cube", ShapeType::BOX, 10.0f), t, model("cube"));
    b.set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
    ASSERT_NE(b.actor(), nullptr);
    ASSERT_TRUE(b.actor()->isSleeping());
    for (int n = 0; n < 10; ++n)
        frame();
    EXPECT_FLOAT_EQ(b.velocity().x, 0.0f);
    EXPECT_TRUE(b.actor()->isSleeping());
}

} // namespace body_wind_test
