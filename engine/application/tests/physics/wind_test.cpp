// The wind: its channels, the history seen away from the centre, gusts, and
// bodies in its way, on real Bullet.
#include "body_fixture.h"

#include "physics/wind.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/shared_random.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using body_test::Body;
using body_test::BodyWorldTest;
using world_test::eval;
using world_test::run;
using world_test::script_error;

void expect_vector(const kvl::Vector3& v, float x, float y, float z, const char* what = "") {
    EXPECT_NEAR(v.x, x, 1e-3f) << what;
    EXPECT_NEAR(v.y, y, 1e-3f) << what;
    EXPECT_NEAR(v.z, z, 1e-3f) << what;
}

// A fresh wind for each test, scripted through the global "Wind".
class WindTest : public ::testing::Test {
protected:
    WindTest() {
        delete Wind::instance();
        wind = Wind::instance();
        kvl::script::bind_value_classes(L);
        wind->push(L);
        lua_setglobal(L, "Wind");
    }
    ~WindTest() override { delete Wind::instance(); }

    // Holds a channel at one value for an hour.
    static void hold(WindChannel& channel, float value) {
        channel.started = true;
        channel.from = channel.to = channel.current = value;
        channel.elapsed = 0.0f;
        channel.period = 3600.0f;
    }
    // Samples (k, 0, 0) for k = 0 (newest) to count - 1.
    void numbered_history(size_t count, float since_last_sample) {
        WindHistory& history = wind->parameters().history;
        history.samples.clear();
        for (size_t k = 0; k < count; ++k)
            history.samples.push_back({static_cast<float>(k), 0, 0});
        history.since_last_sample = since_last_sample;
    }

    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    Wind* wind = nullptr;
};

TEST_F(WindTest, AnAngularChannelTurnsTheShortWay) {
    const struct {
        float from, to, expected_from;
    } cases[] = {{350, 10, -10}, {10, 350, 370}, {170, -170, -190}, {0, 180, 0}, {90, 100, 90}};
    for (const auto& c : cases) {
        WindChannel channel = WindChannel::make(true);
        channel.to = c.from;
        channel.mean = c.to;
        Wind::step_random(channel);
        EXPECT_FLOAT_EQ(channel.to, c.to) << c.from;
        EXPECT_FLOAT_EQ(channel.from, c.expected_from) << c.from << " to " << c.to;
        // The leg starts where the last one ended, before the turn is unwound.
        EXPECT_FLOAT_EQ(channel.current, c.from);
    }
    // Speeds are not angles.
    WindChannel speed = WindChannel::make(false);
    speed.to = 350;
    speed.mean = 10;
    Wind::step_random(speed);
    EXPECT_FLOAT_EQ(speed.from, 350);
}

TEST_F(WindTest, StepRandomDrawsFromTheSharedGenerator) {
    kvl::set_random_state(0);
    WindChannel channel = WindChannel::make(false);
    channel.mean = 10;
    channel.spread = 4;
    Wind::step_random(channel);
    // x = 1013904223 after one step from 0.
    EXPECT_EQ(kvl::random_state(), 1013904223u);
    EXPECT_NEAR(channel.to, 6.0f + 8.0f * (1013904223.0 / 4294967296.0), 1e-4f);
}

TEST_F(WindTest, ChannelSettersClampThePeriodAndStartOnce) {
    run(L, "Wind:set_direction(90, 0, 0.05)");
    EXPECT_FLOAT_EQ(wind->parameters().direction.period, 0.1f);
    run(L, "Wind:set_tilt(5, 0, 5000)");
    EXPECT_FLOAT_EQ(wind->parameters().tilt.period, 3600.0f);
    const WindChannel& d = wind->parameters().direction;
    EXPECT_TRUE(d.started);
    EXPECT_FLOAT_EQ(d.from, 90);
    EXPECT_FLOAT_EQ(d.to, 90);
    // A later call changes mean, spread and period; the leg runs on.
    run(L, "Wind:set_direction(180, 10, 20)");
    EXPECT_FLOAT_EQ(d.mean, 180);
    EXPECT_FLOAT_EQ(d.spread, 10);
    EXPECT_FLOAT_EQ(d.period, 20);
    EXPECT_FLOAT_EQ(d.to, 90);
    run(L, "Wind:set_speed_cm_s(250, 50, 10)");
    EXPECT_FLOAT_EQ(wind->parameters().speed.mean, 2.5f);
    EXPECT_FLOAT_EQ(wind->parameters().speed.spread, 0.5f);
}

TEST_F(WindTest, BeaufortForceGivesMeanAndSpread) {
    const struct {
        float force, variation, mean, spread;
    } cases[] = {
        {4, 0, 6.688f, 0},
        // low = 0.836 * 3^1.5, high = 0.836 * 5^1.5
        {4, 1, (4.34391f + 9.34631f) / 2, (9.34631f - 4.34391f) / 2},
        // Below force 0 counts as 0.
        {1, 2, (0 + 4.34391f) / 2, 4.34391f / 2},
    };
    for (const auto& c : cases) {
        delete Wind::instance();
        wind = Wind::instance();
        wind->set_speed_beaufort(c.force, c.variation, 10);
        EXPECT_NEAR(wind->parameters().speed.mean, c.mean, 1e-3f) << c.force << " " << c.variation;
        EXPECT_NEAR(wind->parameters().speed.spread, c.spread, 1e-3f) << c.force << " " << c.variation;
    }
}

TEST_F(WindTest, UpdateBlowsThePolarWindAndWalksItsChannels) {
    wind->set_enabled(true);
    hold(wind->parameters().speed, 2.0f);
    hold(wind->parameters().direction, 90.0f);
    hold(wind->parameters().tilt, 30.0f);
    wind->update(0.1f, {0, 0, 0});
    // 200 cm/s towards +y, 30 degrees up.
    expect_vector(wind->parameters().wind, 0, 200 * std::cos(0.5235988f), 200 * std::sin(0.5235988f));
    EXPECT_FLOAT_EQ(wind->parameters().time, 0.1f);
    // A leg halfway through is halfway between its ends.
    WindChannel& speed = wind->parameters().speed;
    speed.from = 1;
    speed.to = 3;
    speed.elapsed = 0;
    speed.period = 2;
    wind->update(1.0f, {0, 0, 0});
    EXPECT_FLOAT_EQ(speed.current, 2.0f);
}

// At the centre the wind lags between the newest and the previous sample by
// the part of the interval that has passed.
TEST_F(WindTest, TheCentreLagsBetweenItsTwoNewestSamples) {
    wind->set_enabled(true);
    hold(wind->parameters().speed, 1.0f);
    wind->update(0.5f, {0, 0, 0});
    wind->update(0.6f, {0, 0, 0});
    wind->update(0.5f, {0, 0, 0}); // 1.1 s since the first sample: a second one
    ASSERT_EQ(wind->parameters().history.samples.size(), 2u);
    hold(wind->parameters().speed, 2.0f);
    wind->update(0.25f, {0, 0, 0});
    // 200 newest, 100 before: a quarter of the way back from the older.
    expect_vector(wind->wind_at({0, 0, 0}), 0.25f * 200 + 0.75f * 100, 0, 0);
}

TEST_F(WindTest, DistantPointsSeeOlderWind) {
    wind->set_enabled(true);
    numbered_history(20, 0.0f);
    wind->parameters().centre = {100, 100, 0};
    const struct {
        kvl::Vector3 at;
        float since_last_sample;
        float expected;
    } cases[] = {
        // 2000 cm at 200 cm/s: 10 s of travel plus the one sample the centre lags.
        {{2100, 100, 0}, 0.0f, 11.0f},
        {{2100, 100, 0}, 0.5f, 10.5f},
        {{100, 100, 0}, 0.0f, 1.0f},
        // Beyond 20 intervals: the oldest sample, never nothing.
        {{100, 100, 10000}, 0.0f, 19.0f},
        {{100, 100, 100000}, 0.3f, 19.0f},
    };
    for (const auto& c : cases) {
        wind->parameters().history.since_last_sample = c.since_last_sample;
        expect_vector(wind->wind_at(c.at), c.expected, 0, 0);
    }
    // An empty history and a wind that is off give nothing.
    wind->parameters().history.samples.clear();
    expect_vector(wind->wind_at({2100, 100, 0}), 0, 0, 0);
    numbered_history(20, 0.0f);
    wind->set_enabled(false);
    expect_vector(wind->wind_at({2100, 100, 0}), 0, 0, 0);
}

TEST_F(WindTest, HistoryKeepsTwentySamplesNewestFirst) {
    wind->set_enabled(true);
    for (int i = 0; i < 30; ++i) {
        hold(wind->parameters().speed, static_cast<float>(i));
        wind->update(1.01f, {0, 0, 0});
    }
    const auto& samples = wind->parameters().history.samples;
    ASSERT_EQ(samples.size(), 20u);
    // The newest is rewritten before each new one joins: the two newest
    // both hold the last frame's wind, and the oldest is 18 frames older.
    EXPECT_NEAR(samples[0].x, 2900.0f, 1e-2f);
    EXPECT_NEAR(samples[1].x, 2900.0f, 1e-2f);
    EXPECT_NEAR(samples[2].x, 2800.0f, 1e-2f);
    EXPECT_NEAR(samples.back().x, 1100.0f, 1e-2f);
}

TEST_F(WindTest, AnExplosionBlowsOutwardAndFadesAway) {
    wind->set_enabled(true);
    run(L, "id = Wind:add_explosion(Vector3(0, 0, 0), Vector3(5, 100, 20), 200, 2, 1)");
    EXPECT_EQ(eval(L, "id"), "1");
    const kvl::Vector3 at{0, 50, 0};
    // Inside the radius: full strength outward (y) plus the lift (z); x unused.
    expect_vector(wind->wind_at(at), 0, 100, 20, "start");
    // Nothing at the exact centre.
    expect_vector(wind->wind_at({0, 0, 0}), 0, 0, 0, "centre");
    // Twice the radius out: a quarter.
    expect_vector(wind->wind_at({400, 0, 0}), 25, 0, 5, "far");
    const struct {
        float dt;
        float fraction;
    } steps[] = {{1.0f, 1.0f}, {0.9f, 1.0f}, {0.1f, 1.0f}, {0.5f, 0.5f}, {0.25f, 0.25f}, {0.25f, 0.0f}};
    float time = 0.0f;
    for (const auto& s : steps) {
        wind->update(s.dt, {0, 0, 0});
        time += s.dt;
        const kvl::Vector3 w = wind->wind_at(at);
        EXPECT_NEAR(w.y, 100.0f * s.fraction, 1e-2f) << time;
        EXPECT_NEAR(w.z, 20.0f * s.fraction, 1e-2f) << time;
    }
    EXPECT_TRUE(wind->parameters().sources.empty());
}

TEST_F(WindTest, StopRemovesAGustAtOnceAndGustsWithoutTimesStay) {
    wind->set_enabled(true);
    run(L, "a = Wind:add_explosion(Vector3(0, 0, 0), Vector3(0, 10, 0), 100, 0, 0)");
    run(L, "b = Wind:add_explosion(Vector3(0, 0, 0), Vector3(0, 1, 0), 100, 5, 0)");
    EXPECT_EQ(eval(L, "b"), "2");
    wind->update(4.0f, {0, 0, 0});
    expect_vector(wind->wind_at({10, 0, 0}), 11, 0, 0);
    wind->update(1.0f, {0, 0, 0});
    // The one with only a duration ended at full strength; the other stays.
    expect_vector(wind->wind_at({10, 0, 0}), 10, 0, 0);
    run(L, "Wind:stop(b) Wind:stop(77)");
    EXPECT_EQ(wind->parameters().sources.size(), 1u);
    run(L, "Wind:stop(a)");
    EXPECT_TRUE(wind->parameters().sources.empty());
    expect_vector(wind->wind_at({10, 0, 0}), 0, 0, 0);
}

TEST_F(WindTest, ARayBlowsAwayAlongAndAroundItsLine) {
    wind->set_enabled(true);
    wind->add_ray({0, 0, 0}, {100, 0, 0}, {2, 4, 6}, 5, 0, 0);
    // Beside the middle, 10 cm off: n = +y, swirl = n x dir = -z, falloff 5 / 10.
    expect_vector(wind->wind_at({50, 10, 0}), 2, 1, -3, "beside");
    // Beyond the end by 10 cm, 10 cm off: falloff 5 / 20.
    expect_vector(wind->wind_at({110, 10, 0}), 1, 0.5f, -1.5f, "beyond");
    // Behind the start by 30 cm: falloff 5 / 40.
    expect_vector(wind->wind_at({-30, 10, 0}), 0.5f, 0.25f, -0.75f, "behind");
    // On the line itself nothing.
    expect_vector(wind->wind_at({50, 0, 0}), 0, 0, 0, "on the line");
}

TEST_F(WindTest, ScriptsQueryAndSwitchTheWind) {
    EXPECT_EQ(eval(L, "Wind:enabled()"), "false");
    run(L, "Wind:set_enabled(true) Wind:set_wind(1, 2, 3) Wind:set_turbulence(1, 2, 3) Wind:set_fluctuation(1, 2, 3)");
    EXPECT_EQ(eval(L, "Wind:enabled()"), "true");
    run(L, "Wind:set_speed_m_s(3, 0, 10) Wind:set_propagation_speed_cm_s(400)");
    EXPECT_FLOAT_EQ(wind->parameters().propagation_speed, 400.0f);
    wind->update(0.1f, {0, 0, 0});
    EXPECT_EQ(eval(L, "Wind:wind_at(Vector3(0, 0, 0)).x"), "300");
    run(L, "Wind:set_enabled(false)");
    EXPECT_EQ(wind->parameters().speed, WindChannel::make(false));
    EXPECT_EQ(eval(L, "Wind:wind_at(Vector3(0, 0, 0)).x"), "0");
}

// wind_at divides by the propagation speed: one that is not a finite speed
// above 0 is refused by the setter and by the script, and the wind stays.
TEST_F(WindTest, APropagationSpeedItCannotDivideByIsRefused) {
    wind->set_enabled(true);
    numbered_history(20, 0.0f);
    wind->parameters().centre = {100, 100, 0};
    // 2000 cm at the default 200 cm/s: 10 s of travel plus the lagging sample.
    const kvl::Vector3 at{2100, 100, 0};
    const struct {
        float speed;
        const char* lua;
    } cases[] = {
        {0.0f, "0"},
        {-5.0f, "-5"},
        {std::nanf(""), "0/0"},
        {INFINITY, "math.huge"},
        {-INFINITY, "-math.huge"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lua);
        EXPECT_THROW(wind->set_propagation_speed_cm_s(c.speed), kvl::ErrorWithCStack);
        const std::string error = script_error(L, std::string("Wind:set_propagation_speed_cm_s(") + c.lua + ")");
        EXPECT_NE(error.find("set_propagation_speed_cm_s"), std::string::npos) << error;
        EXPECT_EQ(wind->parameters().propagation_speed, 200.0f);
        expect_vector(wind->wind_at(at), 11, 0, 0);
    }
    // A speed it can divide by still lands: 2000 cm at 400 cm/s is 5 s.
    run(L, "Wind:set_propagation_speed_cm_s(400)");
    expect_vector(wind->wind_at(at), 6, 0, 0);
}

class WindBodyTest : public BodyWorldTest {
protected:
    WindBodyTest() {
        delete Wind::instance();
        wind = Wind::instance();
    }
    ~WindBodyTest() override { delete Wind::instance(); }
    // A sphere made in the model's own frame, so that it sits on the model.
    BodyBuilder& framed_sphere(const char* model_name) {
        auto made = std::make_unique<BodyBuilder>(&owner);
        made->set_owner_name(owner);
        made->set_frame(model(model_name).world_transform());
        ShapeTemplate shape;
        shape.type = ShapeType::SPHERE;
        shape.mass = 10.0f;
        made->add_shape(model(model_name), shape, no_cooked_file);
        builders.push_back(std::move(made));
        return *builders.back();
    }
    Wind* wind = nullptr;
};

TEST_F(WindBodyTest, AnExplosionWakesASleepingBody) {
    // Searches find the bodies of units.
    Unit* unit = spawn("crate");
    ASSERT_NE(unit, nullptr);
    unit->add_body(std::make_unique<Body>(world->physics_scene(), &framed_sphere("cube"),
                                          body_template(3), &model("cube"), false));
    Body& body = *unit->object_at(unit->num_bodies() - 1);
    body.set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
    frame();
    body.put_to_sleep();
    frame();
    ASSERT_FALSE(body.active());
    // Out of reach: twice the radius does not get there.
    wind->add_explosion({0, 0, 300}, {0, 100, 0}, 70, 1, 0);
    frame();
    EXPECT_FALSE(body.active());
    wind->add_explosion({0, 0, 300}, {0, 100, 0}, 110, 1, 0);
    frame();
    EXPECT_TRUE(body.active());
    manager().delete_unit(unit);
}

TEST_F(WindBodyTest, ADynamicBodyDriftsWithTheWind) {
    Body& body = enabled_body("cube", 3);
    frame();
    EXPECT_EQ(body.velocity().x, 0.0f);
    wind->set_enabled(true);
    wind->set_speed_m_s(20.0f, 0.0f, 10.0f);
    wind->update(body_test::frame_step, {0, 0, 0});
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_GT(body.velocity().x, 0.0f);
    EXPECT_NEAR(body.velocity().y, 0.0f, 1e-3f);
    // Drag, not a teleport: well below the wind's own speed.
    EXPECT_LT(body.velocity().x, 2000.0f);
}

} // namespace
