// Water actions on real Bullet bodies: a 20 cm box floats with the share of
// its volume under water that its density over the water's gives (buoyancy
// rho V_sub g against M g), a heavy one at rest is left alone and reports
// how far its bounds reach under, units with movers get the share of their
// capsule, and "enter" and "exit" reach the effect's function once each.
#include "effect_world_fixture.h"

#include "physics/physiceffects/water_actions.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/korvel.h"
#include "korvelx/utility/log.h"

#include "../../world/world_script_support.h"

namespace {

using effect_world_test::EffectWorldTest;
using ps3_name_collision::Body;

const char* const water_effects_file = R"xml(<effects>
  <water name="pool" level="0" normal="vector(0,0,1)"/>
  <water name="high_pool" level="50" normal="vector(0,0,1)"/>
  <water name="flat_pool" level="0" normal="vector(0,0,0)"/>
  <water name="default_pool" level="0"/>
  <water name="deep_pool" level="90" normal="vector(0,0,1)"/>
  <effect name="p_pool"><unit action="pool"/></effect>
  <effect name="p_high"><unit action="high_pool"/></effect>
  <effect name="p_flat"><unit action="flat_pool"/></effect>
  <effect name="p_default"><unit action="default_pool"/></effect>
  <effect name="p_deep"><unit action="deep_pool"/></effect>
</effects>)xml";

// A 20 cm box of that mass: 0.008 m^3.
std::string box_object(float mass) {
    return std::string(R"(<dynamic_object><korvel file="units/crate.korvel" orientation_object="crate"/>
        <object name="crate"/><body name="crate_body" )") +
           effect_world_test::UNDAMPED + R"(><object name="crate" collision_type="box" mass=")" +
           std::to_string(mass) + R"("/></body></dynamic_object>)";
}

class WaterActionTest : public EffectWorldTest {
protected:
    void SetUp() override {
        GameWorldFixture::SetUp();
        write_start("data/objects/light.xml", box_object(4.0f));
        write_start("data/objects/middle.xml", box_object(6.0f));
        write_start("data/objects/heavy.xml", box_object(16.0f));
        write_start("data/objects/massless.xml", box_object(0.0f));
        write_start("data/objects/shapeless.xml",
                    R"(<dynamic_object><korvel file="units/crate.korvel" orientation_object="crate"/>
                        <object name="crate"/><body name="crate_body"><object name="crate" collision_type="none"/></body>
                        </dynamic_object>)");
        start(water_effects_file, "",
              {{"light", R"(<unit slot="6" object="light.xml"/>)"},
               {"middle", R"(<unit slot="6" object="middle.xml"/>)"},
               {"heavy", R"(<unit slot="6" object="heavy.xml"/>)"},
               {"massless", R"(<unit slot="6" object="massless.xml"/>)"},
               {"shapeless", R"(<unit slot="6" object="shapeless.xml"/>)"},
               {"walker", R"(<unit slot="5"><mover name="feet" size="100 100 180"/></unit>)"}});
        // Every call of an effect's function, in order.
        world_test::run(L, "calls = {} function note(what, thing, number, position, normal, level) "
                           "calls[#calls + 1] = {what = what, number = number, level = level, z = position.z} end");
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            frame(effect_world_test::frame_step);
    }
    Body& crate_body(Unit& unit) { return body(unit, "crate_body"); }
    int calls(const char* what) {
        return std::stoi(world_test::eval(
            L, std::string("(function() local n = 0 for _, c in ipairs(calls) do if c.what == '") + what +
                   "' then n = n + 1 end end return n end)()"));
    }
};

TEST_F(WaterActionTest, ABoxFloatsWithTheShareOfItsDensityUnderWater) {
    world->set_gravity({0.0f, 0.0f, -982.0f});
    struct Case {
        const char* type;
        float fraction; // density over 1000
    } const cases[] = {{"light", 0.5f}, {"middle", 0.75f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Unit* unit = spawn(c.type, "Vector3(0, 0, 30), Rotation()");
        ASSERT_NE(unit, nullptr);
        world_test::run(L, "id = World:play_physic_effect('p_pool', last, note)");
        frames(300);
        Body& b = crate_body(*unit);
        EXPECT_NEAR(b.in_water(), c.fraction, c.fraction * 0.1f);
        // Upright, the bottom is fraction x 20 cm under the level.
        EXPECT_NEAR(b.position().z, 10.0f - 20.0f * c.fraction, 2.0f);
        EXPECT_LT(b.velocity().length(), 5.0f);
        world_test::run(L, "World:stop_physic_effect(id) World:delete_unit(last)");
        frame();
    }
}

TEST_F(WaterActionTest, EnterAndExitReachTheFunctionOnceEach) {
    world->set_gravity({0.0f, 0.0f, -982.0f});
    Unit* unit = spawn("light", "Vector3(0, 0, 30), Rotation()");
    ASSERT_NE(unit, nullptr);
    world_test::run(L, "id = World:play_physic_effect('p_pool', last, note)");
    frames(60);
    EXPECT_EQ(calls("enter"), 1);
    EXPECT_EQ(calls("exit"), 0);
    EXPECT_EQ(world_test::eval(L, "calls[1].level"), "0");
    EXPECT_EQ(effects().water_contacts().bodies().size(), 1u);
    // Nothing files the body any more: it leaves the water in the next step
    // and its contact goes.
    world_test::run(L, "World:stop_physic_effect(id)");
    frame();
    EXPECT_EQ(calls("exit"), 1);
    EXPECT_EQ(crate_body(*unit).in_water(), 0.0f);
    EXPECT_TRUE(effects().water_contacts().bodies().empty());
    frames(5);
    EXPECT_EQ(calls("enter"), 1);
    EXPECT_EQ(calls("exit"), 1);
}

TEST_F(WaterActionTest, AHeavyBodyAtRestGetsNoForceAndReportsItsBoundsUnderTheLevel) {
    // No gravity in the scene: only the water could move it.
    Unit* unit = spawn("heavy", "Vector3(0, 0, 5), Rotation()");
    ASSERT_NE(unit, nullptr);
    world_test::run(L, "World:play_physic_effect('p_pool', last, note)");
    frames(30);
    Body& b = crate_body(*unit);
    effect_world_test::expect_near(b.velocity(), {0.0f, 0.0f, 0.0f}, 1e-3f);
    // The box spans -5 to 15: a quarter under.
    EXPECT_NEAR(b.in_water(), 0.25f, 1e-4f);
    EXPECT_EQ(calls("enter"), 1);
    EXPECT_EQ(world_test::eval(L, "calls[1].z"), "0");
    // Moving faster than 0.1 m/s it floats as any body: the buoyancy of the
    // quarter under (density 2000: one eighth of its weight) lifts it.
    b.set_velocity({0.0f, 0.0f, -20.0f});
    frames(2);
    EXPECT_GT(b.velocity().z, -20.0f);
}

TEST_F(WaterActionTest, TheHigherOfTwoWaterActionsWins) {
    for (const char* order : {"'p_pool', 'p_high'", "'p_high', 'p_pool'"}) {
        SCOPED_TRACE(order);
        Unit* unit = spawn("heavy", "Vector3(0, 0, 0), Rotation()");
        ASSERT_NE(unit, nullptr);
        world_test::run(L, std::string("calls = {} for _, name in ipairs({") + order +
                               "}) do World:play_physic_effect(name, last, note) end");
        frame();
        // Level 50 covers the box (top at 10); level 0 would cover half.
        EXPECT_EQ(crate_body(*unit).in_water(), 1.0f);
        EXPECT_EQ(world_test::eval(L, "calls[1].level"), "50");
        EXPECT_EQ(calls("enter"), 1);
        world_test::run(L, "World:stop_physic_effect('p_pool') World:stop_physic_effect('p_high') "
                           "World:delete_unit(last)");
        frame();
    }
}

TEST_F(WaterActionTest, AZeroNormalGivesAMovingBodyNoBuoyancyAndTheDefaultNormalIsUp) {
    // A zero normal puts no corner under water; the default "Z" is the
    // expressions' unit z and floats a body as an explicit up does.
    struct Case {
        const char* effect;
        bool floats;
    } const cases[] = {{"p_flat", false}, {"p_default", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        Unit* unit = spawn("light", "Vector3(0, 0, 0), Rotation()");
        ASSERT_NE(unit, nullptr);
        world_test::run(L, std::string("calls = {} id = World:play_physic_effect('") + c.effect + "', last, note)");
        crate_body(*unit).set_velocity({0.0f, 0.0f, -30.0f});
        frames(10);
        if (c.floats) {
            EXPECT_GT(crate_body(*unit).in_water(), 0.0f);
            EXPECT_EQ(calls("enter"), 1);
            EXPECT_GT(crate_body(*unit).velocity().z, 0.0f);
        } else {
            EXPECT_EQ(crate_body(*unit).in_water(), 0.0f);
            EXPECT_EQ(calls("enter"), 0);
            EXPECT_NEAR(crate_body(*unit).velocity().z, -30.0f, 0.5f);
        }
        world_test::run(L, "World:stop_physic_effect(id) World:delete_unit(last)");
        frame();
    }
}

TEST_F(WaterActionTest, AUnitWithAMoverGetsTheShareOfItsCapsule) {
    // Capsule radius 50, height 80, centre 90 above the unit: level 90 is
    // half way up.
    Unit* unit = spawn("walker", "Vector3(0, 0, 0), Rotation()");
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(unit->active_mover(), nullptr);
    world_test::run(L, "id = World:play_physic_effect('p_deep', last, note)");
    frame();
    EXPECT_NEAR(unit->water_fraction(), 0.5f, 1e-4f);
    EXPECT_EQ(effects().water_contacts().units().size(), 1u);
    EXPECT_TRUE(effects().water_contacts().bodies().empty());
    EXPECT_EQ(calls("enter"), 1);
    EXPECT_EQ(world_test::eval(L, "calls[1].number"), "0.5");
    world_test::run(L, "World:stop_physic_effect(id)");
    frame();
    EXPECT_EQ(unit->water_fraction(), 0.0f);
    EXPECT_EQ(calls("exit"), 1);
}

TEST_F(WaterActionTest, LevelAndRaycastCommandsAnswerForThePlane) {
    Unit* unit = spawn("heavy", "Vector3(0, 0, 500), Rotation()");
    ASSERT_NE(unit, nullptr);
    world_test::run(L, "id = World:play_physic_effect('p_high', last)");
    frame();
    EXPECT_EQ(world_test::eval(L, "World:physic_effect_command(id, 'level', Vector3(3, 4, -100))"), "50");
    struct Case {
        const char* arguments;
        const char* answer;
    } const cases[] = {
        {"Vector3(0, 0, 100), Vector3(0, 0, -100)", "Vector3(0, 0, 50)"},
        {"Vector3(10, 0, 150), Vector3(30, 0, 50)", "Vector3(30, 0, 50)"}, // ends on the level
        {"Vector3(0, 0, 100), Vector3(100, 0, 100)", "nil"},               // parallel
        {"Vector3(0, 0, 100), Vector3(0, 0, 60), 5", "nil"},               // short of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(world_test::eval(L, std::string("tostring((World:physic_effect_command(id, 'raycast', ") +
                                          c.arguments + ")))"),
                  world_test::eval(L, std::string("tostring(") + c.answer + ")"));
    }
    EXPECT_NE(world_test::script_error(L, "World:physic_effect_command(id, 'level', 3)").find("level"),
              std::string::npos);
}

TEST_F(WaterActionTest, BodiesWithoutShapesOrMassAreNamedOnceAndLeftAlone) {
    kvl::LogCapture log;
    for (const char* type : {"massless", "shapeless"}) {
        Unit* unit = spawn(type, "Vector3(0, 0, 0), Rotation()");
        ASSERT_NE(unit, nullptr) << type;
        world_test::run(L, "World:play_physic_effect('p_pool', last, note)");
    }
    frames(5);
    size_t no_mass = 0, no_shapes = 0;
    for (const auto& line : log.lines()) {
        if (line.channel != "ERR")
            continue;
        no_mass += line.text.find("has no mass and does not float") != std::string::npos ? 1 : 0;
        no_shapes += line.text.find("has no shapes and does not float") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(no_mass, 1u);
    EXPECT_EQ(no_shapes, 1u);
    EXPECT_EQ(calls("enter"), 0);
}

// The engine's debug lines of that colour, counted.
int debug_lines_of(uint32_t argb) {
    kvl::LineObject3D* lines = kvl::Korvel::line_object(0);
    if (!lines)
        return -1;
    int count = 0;
    for (const auto& thread : lines->thread_lines())
        for (const kvl::LineVertex& vertex : thread.vertices)
            count += vertex.color == argb;
    return count / 2;
}

// "show_water": a unit in water shows its reach as a lilac cylinder; a box
// cut by the level shows its five tetrahedra (grey dry, yellow wet), its
// buoyancy in red and its drag in cyan. Nothing while the flag is off.
TEST_F(WaterActionTest, ShowWaterDrawsTheUnitsReachAndTheBoxsTetrahedraAndForces) {
    const uint32_t lilac = 0xFF9999FFu, grey = 0x80808080u, yellow = 0xFFFFFF00u, red = 0xFFFF0000u,
                   cyan = 0xFF00FFFFu;
    world->set_gravity({0.0f, 0.0f, -982.0f});
    ASSERT_NE(spawn("walker", "Vector3(500, 0, 0), Rotation()"), nullptr);
    world_test::run(L, "World:play_physic_effect('p_deep', last, note)");
    ASSERT_NE(spawn("light", "Vector3(0, 0, 0), Rotation()"), nullptr);
    world_test::run(L, "World:play_physic_effect('p_pool', last, note)");
    ASSERT_NE(kvl::Korvel::line_object(0), nullptr);
    frames(2);
    for (uint32_t colour : {lilac, grey, yellow, red, cyan})
        EXPECT_EQ(debug_lines_of(colour), 0) << std::hex << colour;

    bool* flag = application->debug_flag(kvl::idstring("show_water"));
    ASSERT_NE(flag, nullptr);
    *flag = true;
    frame();
    EXPECT_GT(debug_lines_of(lilac), 0);
    // Cut through its middle, each of the five tetrahedra is partly wet: its
    // six edges grey and its wet part in yellow.
    EXPECT_EQ(debug_lines_of(grey) % 6, 0);
    EXPECT_GE(debug_lines_of(grey), 30);
    EXPECT_GE(debug_lines_of(yellow), 30);
    EXPECT_EQ(debug_lines_of(red), 1);
    EXPECT_EQ(debug_lines_of(cyan), 1);
    // Buoyancy points up.
    for (const auto& thread : kvl::Korvel::line_object(0)->thread_lines())
        for (size_t i = 0; i + 1 < thread.vertices.size(); i += 2) {
            if (thread.vertices[i].color == red) {
                EXPECT_GT(thread.vertices[i + 1].z, thread.vertices[i].z);
            }
        }
}

} // namespace
