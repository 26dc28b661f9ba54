// Effect shapes as regions around a source, and world actions that apply
// their action to what a shape finds: culling by the distance to the point
// of culling, refresh periods, a world of water, and force fields, which
// Bullet does not have.
#include "effect_world_fixture.h"

#include "physics/physiceffects/effect_instances.h"

#include "korvelx/utility/log.h"

#include "../../world/world_script_support.h"

#include <algorithm>

namespace {

using effect_world_test::EffectWorldTest;
using ps3_name_collision::Body;
using PhysicsEffects::EffectTarget;

const char* const world_effects_file = R"xml(<effects>
  <accelerate name="lift" acceleration="vector(0,0,600)"/>
  <water name="pool" level="0" normal="vector(0,0,1)"/>
  <sphere name="default_ball"/>
  <sphere name="ball" radius="200"/>
  <sphere name="sea" radius="1000"/>
  <sphere name="slot3" radius="200" slots="3"/>
  <cone name="cone" radius="50"/>
  <cone name="long_cone" dir="vector(0,0,5)" radius="50"/>
  <cylinder name="can" radius="50"/>
  <cylinder name="long_can" dir="vector(0,0,5)" radius="50"/>
  <bounding_volume name="box"/>
  <effect name="p_lift"><world action="lift" shape="ball" culling_distance="1000"/></effect>
  <effect name="p_lift_every10"><world action="lift" shape="ball" refresh_period="10"/></effect>
  <effect name="p_sea"><world action="pool" shape="sea"/></effect>
  <effect name="p_blast"><force_field duration="0.5"/></effect>
</effects>)xml";

class WorldActionTest : public EffectWorldTest {
protected:
    void start_with(const std::string& context = "") {
        start(world_effects_file, context, {{"crate3", R"(<unit slot="3" object="crate.xml"/>)"}});
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            frame(effect_world_test::frame_step);
    }
    PhysicsEffects::Shape& shape(const char* name) {
        for (const auto& each : effects().shapes())
            if (each->name == kvl::idstring(name))
                return *each;
        ADD_FAILURE() << name;
        return *effects().shapes().front();
    }
    static EffectTarget at(const kvl::Vector3& position) {
        EffectTarget target;
        target.position = position;
        target.has_position = true;
        return target;
    }
    Body& crate_body(Unit& unit) { return body(unit, "crate_body"); }
};

TEST_F(WorldActionTest, ShapesHoldThePointsTheirVolumesGive) {
    start_with();
    const EffectTarget source = at({100.0f, 0.0f, 0.0f});
    struct Case {
        const char* shape;
        kvl::Vector3 inside, outside;
    } const cases[] = {
        // The default sphere is 100 cm around the source.
        {"default_ball", {100.0f, 0.0f, 99.0f}, {100.0f, 0.0f, 101.0f}},
        // A cone's direction only points: five times as long, the same tip
        // 100 cm up.
        {"cone", {100.0f, 0.0f, 99.0f}, {100.0f, 0.0f, 101.0f}},
        {"long_cone", {100.0f, 0.0f, 99.0f}, {100.0f, 0.0f, 101.0f}},
        // Near the apex the cone is narrow; the cylinder is not.
        {"can", {140.0f, 0.0f, 10.0f}, {100.0f, 0.0f, 101.0f}},
        {"cone", {104.0f, 0.0f, 10.0f}, {140.0f, 0.0f, 10.0f}},
        // A cylinder's direction is its length: five times as long.
        {"long_can", {100.0f, 0.0f, 499.0f}, {100.0f, 0.0f, 501.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        EXPECT_TRUE(shape(c.shape).contains(effects(), source, c.inside));
        EXPECT_FALSE(shape(c.shape).contains(effects(), source, c.outside));
    }
}

TEST_F(WorldActionTest, ShapesFindInTheirSlotsAndLeaveTheSourceUnitOut) {
    start_with();
    Unit* near = spawn("crate", "Vector3(50, 0, 0), Rotation()");
    Unit* own = spawn("crate", "Vector3(0, 0, 0), Rotation()");
    Unit* in_slot3 = spawn("crate3", "Vector3(-50, 0, 0), Rotation()");
    Unit* far = spawn("crate", "Vector3(600, 0, 0), Rotation()");
    ASSERT_TRUE(near && own && in_slot3 && far);
    frames(2);
    EffectTarget source;
    source.unit.set(own);
    std::vector<Body*> found;
    shape("ball").find_bodies(effects(), source, found);
    EXPECT_EQ(found.size(), 2u);
    EXPECT_NE(std::find(found.begin(), found.end(), &crate_body(*near)), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), &crate_body(*in_slot3)), found.end());
    std::vector<Unit*> units;
    shape("slot3").find_units(effects(), source, units);
    EXPECT_EQ(units, std::vector<Unit*>{in_slot3});
    found.clear();
    shape("slot3").find_bodies(effects(), source, found);
    EXPECT_EQ(found, std::vector<Body*>{&crate_body(*in_slot3)});
    // The point test knows no slots.
    EXPECT_TRUE(shape("slot3").contains(effects(), source, {50.0f, 0.0f, 0.0f}));
    // A bounding volume needs an object: on a bare position it finds nothing.
    kvl::LogCapture log;
    EXPECT_FALSE(shape("box").contains(effects(), at({0.0f, 0.0f, 0.0f}), {0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(log.contains("ERR", "No object to define bounding volume in shape box"));
}

TEST_F(WorldActionTest, CullingBeyondTheDistanceSleepsTheBodiesAndComingBackWakesThem) {
    start_with();
    Unit* crate = spawn("crate", "Vector3(0, 0, 0), Rotation()");
    ASSERT_NE(crate, nullptr);
    frame();
    // Exactly at the culling distance the action works.
    world_test::run(L, "World:set_physic_effect_point_of_culling(Vector3(1000, 0, 0))");
    world_test::run(L, "World:play_physic_effect('p_lift', Vector3(0, 0, 0))");
    frames(7);
    EXPECT_GT(crate_body(*crate).velocity().z, 30.0f);
    EXPECT_TRUE(crate_body(*crate).active());
    // Just beyond it: nothing more is applied and the body sleeps.
    crate_body(*crate).set_velocity({});
    world_test::run(L, "World:set_physic_effect_point_of_culling(Vector3(1000.5, 0, 0))");
    frames(4);
    EXPECT_FALSE(crate_body(*crate).active());
    EXPECT_NEAR(crate_body(*crate).velocity().z, 0.0f, 1e-3f);
    // Back in range: woken and pushed again.
    world_test::run(L, "World:set_physic_effect_point_of_culling(Vector3(0, 0, 0))");
    frames(4);
    EXPECT_TRUE(crate_body(*crate).active());
    EXPECT_GT(crate_body(*crate).velocity().z, 10.0f);
}

TEST_F(WorldActionTest, WithARefreshPeriodOfTenANewcomerWaitsForTheNextRefresh) {
    start_with();
    Unit* crate = spawn("crate", "Vector3(500, 0, 0), Rotation()");
    ASSERT_NE(crate, nullptr);
    frame();
    world_test::run(L, "World:play_physic_effect('p_lift_every10', Vector3(0, 0, 0))");
    // The first step refreshes and finds nothing; the crate then comes in.
    frame();
    crate_body(*crate).set_position({0.0f, 0.0f, 0.0f});
    frames(9);
    EXPECT_NEAR(crate_body(*crate).velocity().z, 0.0f, 1e-3f);
    // The tenth step after the first refresh finds it.
    frames(2);
    EXPECT_GT(crate_body(*crate).velocity().z, 5.0f);
}

TEST_F(WorldActionTest, ABoxFloatsInAWorldOfWater) {
    write_start("data/objects/light.xml",
                std::string(R"(<dynamic_object><korvel file="units/crate.korvel" orientation_object="crate"/>
                    <object name="crate"/><body name="crate_body" )") +
                    effect_world_test::UNDAMPED + R"(><object name="crate" collision_type="box" mass="4"/></body>
                    </dynamic_object>)");
    start(world_effects_file, "", {{"light", R"(<unit slot="6" object="light.xml"/>)"}});
    world->set_gravity({0.0f, 0.0f, -982.0f});
    Unit* unit = spawn("light", "Vector3(0, 0, 20), Rotation()");
    ASSERT_NE(unit, nullptr);
    world_test::run(L, "id = World:play_physic_effect('p_sea', Vector3(0, 0, 0))");
    frames(240);
    // Density 500: half under.
    EXPECT_NEAR(crate_body(*unit).in_water(), 0.5f, 0.05f);
    EXPECT_NEAR(crate_body(*unit).position().z, 0.0f, 2.0f);
    // In the effect: inside the sea's sphere and under the level.
    EXPECT_EQ(world_test::eval(L, "World:in_physic_effect(id, Vector3(0, 0, -1))"), "true");
    EXPECT_EQ(world_test::eval(L, "World:in_physic_effect(id, Vector3(0, 0, 0))"), "false");
    EXPECT_EQ(world_test::eval(L, "World:in_physic_effect(id, Vector3(0, 0, -1001))"), "false");
}

// Counts the ERR lines that say so.
size_t lines_with(const kvl::LogCapture& log, const std::string& text) {
    size_t count = 0;
    for (const auto& line : log.lines())
        if (line.channel == "ERR" && line.text.find(text) != std::string::npos)
            ++count;
    return count;
}

TEST_F(WorldActionTest, AForceFieldRunsItsDurationWithoutAField) {
    start_with();
    kvl::LogCapture log;
    world_test::run(L, "id = World:play_physic_effect('p_blast', Vector3(0, 0, 0))");
    frames(20);
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect(id)"), "true");
    frames(20);
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect(id)"), "false");
    EXPECT_EQ(lines_with(log, "Force field not created"), 0u);
}

TEST_F(WorldActionTest, AForceFieldWithFluidsOnSaysOnceItWasNotMadeAndRunsItsDuration) {
    start_with(R"(<physics physx_fluids="true"/>)");
    kvl::LogCapture log;
    world_test::run(L, "id = World:play_physic_effect('p_blast', Vector3(0, 0, 0))");
    frames(20);
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect(id)"), "true");
    frames(20);
    EXPECT_EQ(world_test::eval(L, "World:is_playing_physic_effect(id)"), "false");
    EXPECT_EQ(lines_with(log, "Force field not created in effect p_blast"), 1u);
}

} // namespace
