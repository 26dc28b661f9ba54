// The script class "Body" on bodies in a world, real Bullet underneath.
#include "../body_fixture.h"

#include "application/utility_script_classes.h"
#include "physics/scene.h"
#include "physics/shapes/shape_builder.h"

#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/classes/script_oobb.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/vector3.h"

#include <cmath>
#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

using body_test::Body;
using body_test::BodyWorldTest;
using world_test::eval;
using world_test::run;
using world_test::script_error;

class BodyScriptTest : public BodyWorldTest {
protected:
    // The body as the script global of that name.
    void expose(Body& body, const char* name = "b") {
        body.push(L);
        lua_setglobal(L, name);
    }
    const NxMaterialDesc& first_shape_material(Body& body) {
        NxShape* shape = body.actor()->getShapes()[0];
        return world->physics_scene()->scene()->getMaterialFromIndex(shape->getMaterial())->desc();
    }
};

TEST_F(BodyScriptTest, TheClassTableListsItsGettersAndSettersInOrder) {
    expose(enabled_body("cube", 3));
    EXPECT_EQ(eval(L, "b.type_name"), "Body");
    EXPECT_EQ(eval(L, "Body.__properties[1] .. ' ' .. Body.__properties[2] .. ' ' .. Body.__properties[3]"),
              "name tag unit");
    EXPECT_EQ(eval(L, "Body.__property_writers[1] .. ' ' .. Body.__property_writers[2]"), "set_tag set_position");
    // Plain methods are in neither list.
    run(L, "listed = false for _, n in ipairs(Body.__properties) do listed = listed or n == 'push' end "
           "for _, n in ipairs(Body.__property_writers) do listed = listed or n == 'push' end");
    EXPECT_EQ(eval(L, "listed"), "false");
    EXPECT_EQ(eval(L, "type(Body.push)"), "function");
}

TEST_F(BodyScriptTest, SetFixedMakesADynamicBodyKeyframed) {
    expose(enabled_body("cube", 3));
    EXPECT_EQ(eval(L, "tostring(b:dynamic())"), "true");
    run(L, "b:set_fixed()");
    EXPECT_EQ(eval(L, "b:keyframed()"), "true");
    EXPECT_EQ(eval(L, "b:fixed()"), "false");
    EXPECT_EQ(eval(L, "b:dynamic()"), "false");
}

TEST_F(BodyScriptTest, RayModeTakesOnlyItsThreeNames) {
    expose(enabled_body("cube", 3));
    const struct {
        const char* set;
        const char* reads;
    } cases[] = {{"pass", "pass"}, {"sideways", "pass"}, {"ignore", "ignore"}, {"", "ignore"}, {"block", "block"}};
    EXPECT_EQ(eval(L, "b:ray_mode()"), "block");
    for (const auto& c : cases) {
        run(L, std::string("b:set_ray_mode('") + c.set + "')");
        EXPECT_EQ(eval(L, "b:ray_mode()"), c.reads) << c.set;
    }
}

TEST_F(BodyScriptTest, SetFrictionGivesIsotropicOrAnisotropicMaterials) {
    Body& body = enabled_body("cube", 3);
    expose(body);
    const struct {
        const char* call;
        float friction, v;
        bool anisotropic;
    } cases[] = {
        {"b:set_friction(0.5)", 0.5f, 0.5f, false},
        {"b:set_friction(0.5, 0.2)", 0.5f, 0.2f, true},
        {"b:set_friction(0.5, 0.5)", 0.5f, 0.5f, false},
        {"b:set_friction(0.3, nil)", 0.3f, 0.3f, false},
    };
    for (const auto& c : cases) {
        run(L, c.call);
        frame();
        const NxMaterialDesc& m = first_shape_material(body);
        EXPECT_FLOAT_EQ(m.staticFriction, c.friction) << c.call;
        EXPECT_FLOAT_EQ(m.dynamicFriction, c.friction) << c.call;
        EXPECT_FLOAT_EQ(m.staticFrictionV, c.v) << c.call;
        EXPECT_FLOAT_EQ(m.dynamicFrictionV, c.v) << c.call;
        EXPECT_EQ((m.flags & NX_MF_ANISOTROPIC) != 0, c.anisotropic) << c.call;
    }
}

TEST_F(BodyScriptTest, MaxWalkAngleStoresAClampedCosine) {
    Body& body = enabled_body("cube", 3);
    expose(body);
    run(L, "b:set_max_walk_angle(0)");
    EXPECT_EQ(eval(L, "b:max_walk_angle()"), "0");
    EXPECT_TRUE(body.body_template().has_walk_angle);
    run(L, "b:set_max_walk_angle(90)");
    // arccos(0.01) in degrees.
    EXPECT_NEAR(std::stof(eval(L, "b:max_walk_angle()")), 89.427f, 0.01f);
    run(L, "b:set_max_walk_angle(60)");
    EXPECT_NEAR(std::stof(eval(L, "b:max_walk_angle()")), 60.0f, 0.01f);
}

TEST_F(BodyScriptTest, SetCollisionEffectChangesNothing) {
    Body& body = enabled_body("cube", 3);
    expose(body);
    const int32_t listeners = body.contact_listener_count();
    run(L, "b:set_collision_effect('sparks')");
    EXPECT_TRUE(body.body_template().collision_effect.is_null() || body.body_template().collision_effect.empty());
    EXPECT_EQ(body.contact_listener_count(), listeners);
}

TEST_F(BodyScriptTest, OobbOfABodyWithoutActorComesFromItsObject) {
    // The cube's box is 20 cm wide around its object at (0, 0, 500), its
    // shape made in the object's frame.
    auto made = std::make_unique<BodyBuilder>(&owner);
    made->set_owner_name(owner);
    made->set_frame(model("cube").world_transform());
    ShapeTemplate shape;
    shape.type = ShapeType::BOX;
    shape.mass = 10.0f;
    made->add_shape(model("cube"), shape, no_cooked_file);
    builders.push_back(std::move(made));
    Body& body = this->body(*builders.back(), body_template(3), model("cube"));
    ASSERT_EQ(body.actor(), nullptr);
    expose(body);
    run(L, "box = b:oobb()");
    lua_getglobal(L, "box");
    const kvl::ScriptOOBB* box = kvl::script::reference_cast<kvl::ScriptOOBB>(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(box, nullptr);
    const kvl::Vector3 centre = box->box().centre();
    EXPECT_NEAR(centre.x, 0.0f, 0.01f);
    EXPECT_NEAR(centre.y, 0.0f, 0.01f);
    EXPECT_NEAR(centre.z, 500.0f, 0.01f);
    const kvl::Vector3 half = box->box().half_extents();
    for (float h : {half.x, half.y, half.z})
        EXPECT_NEAR(h, 10.0f, 0.5f);
    // Each call makes a new box.
    EXPECT_EQ(eval(L, "rawequal(box, b:oobb())"), "false");
}

TEST_F(BodyScriptTest, ABrushFillsTheBodysBox) {
    // The brush fills the box the body reports: a 20 cm cube.
    expose(enabled_body("cube", 3));
    run(L, "box = b:oobb()");
    lua_getglobal(L, "box");
    const kvl::ScriptOOBB* box = kvl::script::reference_cast<kvl::ScriptOOBB>(L, -1);
    lua_pop(L, 1);
    ASSERT_NE(box, nullptr);
    const kvl::Vector3 centre = box->box().centre();
    Draw* draw = Draw::instance();
    draw->push(L);
    lua_setglobal(L, "Draw");
    run(L, "Draw:brush():body(b)");
    std::vector<kvl::Vector3> corners;
    for (const kvl::TriDrawerAtom* atom : draw->tri_drawer.active())
        for (const auto& vertex : atom->vertices())
            corners.push_back({vertex.position[0] - centre.x, vertex.position[1] - centre.y, vertex.position[2] - centre.z});
    // Twelve triangles, every corner at a corner of the box.
    ASSERT_EQ(corners.size(), 36u);
    for (const kvl::Vector3& c : corners)
        for (float v : {c.x, c.y, c.z})
            EXPECT_NEAR(std::fabs(v), 10.0f, 0.5f);
    EXPECT_NE(script_error(L, "Draw:brush():body(Draw)").find("[Brush] body"), std::string::npos);
    delete draw;
}

TEST_F(BodyScriptTest, TostringOfLiveAndDeadBodies) {
    Body& body = enabled_body("cube", 3);
    expose(body);
    char address[24];
    std::snprintf(address, sizeof address, "%016" PRIXPTR,
                  reinterpret_cast<uintptr_t>(static_cast<kvl::ScriptReferenceBase*>(&body)));
    EXPECT_EQ(eval(L, "tostring(b)"), std::string("[Body \"crate\" ") + address + "]");
    EXPECT_EQ(eval(L, "b:tostring()"), eval(L, "tostring(b)"));
    bodies.clear();
    EXPECT_EQ(eval(L, "tostring(b)"), "[Body NULL]");
    EXPECT_EQ(eval(L, "b:alive()"), "false");
}

// A stub given a dead handle, or a handle of another class, raises a script
// error naming the class and the method instead of calling on a missing
// body.
TEST_F(BodyScriptTest, DeadOrForeignHandlesRaiseAScriptError) {
    expose(enabled_body("cube", 3));
    bodies.clear();
    const char* calls[] = {"b:mass()", "b:set_velocity(Vector3(0, 0, 1))", "b:set_friction(0.5)", "b:oobb()",
                           "b:get_overlapping_bodies()", "b:set_ray_mode('pass')", "Body.dynamic(World)"};
    const char* names[] = {"Body:mass", "Body:set_velocity", "Body:set_friction", "Body:oobb",
                           "Body:get_overlapping_bodies", "Body:set_ray_mode", "Body:dynamic"};
    for (size_t i = 0; i < std::size(calls); ++i) {
        const std::string error = script_error(L, calls[i]);
        EXPECT_NE(error.find(names[i]), std::string::npos) << calls[i] << ": " << error;
        EXPECT_NE(error.find("without a live object"), std::string::npos) << error;
    }
}

TEST_F(BodyScriptTest, GettersReadTheBodyAndSettersReachIt) {
    Body& body = enabled_body("cube", 3);
    expose(body);
    EXPECT_EQ(eval(L, "b:name()"), "crate");
    EXPECT_EQ(eval(L, "b:position().z"), "500");
    EXPECT_EQ(eval(L, "b:unit()"), "nil");
    EXPECT_EQ(eval(L, "b:enabled()"), "true");
    EXPECT_EQ(eval(L, "b:is_body()"), "true");
    EXPECT_EQ(eval(L, "b:root_object() ~= nil"), "true");
    run(L, "b:set_tag('loot')");
    EXPECT_EQ(eval(L, "b:tag()"), "loot");
    run(L, "b:set_wind_coefficient(2.5)");
    EXPECT_EQ(eval(L, "b:wind_coefficient()"), "2.5");
    run(L, "b:set_water_density(700)");
    EXPECT_EQ(eval(L, "b:water_density()"), "700");
    run(L, "b:add_ray_type('ground')");
    EXPECT_EQ(eval(L, "b:has_ray_type('ground')"), "true");
    run(L, "b:remove_ray_type('ground')");
    EXPECT_EQ(eval(L, "b:has_ray_type('ground')"), "false");
    run(L, "b:set_mover('callback')");
    EXPECT_EQ(eval(L, "b:collides_with_mover()"), "true");
    EXPECT_EQ(eval(L, "b:pushed_by_mover()"), "false");
    EXPECT_NE(body.body_template().flags & body_flags::MOVER_CALLBACK, 0u);
    run(L, "b:set_velocity(Vector3(0, 0, 100))");
    frame();
    EXPECT_NEAR(std::stof(eval(L, "b:velocity().z")), 100.0f - 981.0f * body_test::frame_step, 1.0f);
    run(L, "b:set_enabled(false)");
    EXPECT_EQ(body.actor(), nullptr);
    EXPECT_EQ(eval(L, "b:enabled()"), "false");
}

// The text of the Lua error the chunk raises; an engine error of another type
// (a C++ check with no script line) is a failure of its own.
std::string lua_error_of(lua_State* L, const std::string& code) {
    try {
        run(L, code);
    } catch (const kvl::LuaRuntimeError& error) {
        return error.what();
    } catch (const std::exception& error) {
        ADD_FAILURE() << code << " raised an engine error, not a Lua error: " << error.what();
    }
    return std::string();
}

// Numbers that would poison the body (or divide by zero in the push) are Lua
// errors naming the method and the argument; the body moves on unharmed.
TEST_F(BodyScriptTest, NumbersThatAreNotFiniteOrInRangeAreLuaErrorsNamingMethodAndArgument) {
    Body& body = enabled_body("cube", 3);
    expose(body);
    frame();
    const struct {
        const char* call;
        const char* names;
    } cases[] = {
        {"b:push(0 / 0, Vector3(0, 0, 100))", "Body:push argument 2 (mass)"},
        {"b:push(math.huge, Vector3(0, 0, 100))", "Body:push argument 2 (mass)"},
        // Minus the body's own mass: 2ab / (a + b) divides by zero.
        {"b:push(-b:mass(), Vector3(0, 0, 100))", "Body:push argument 2 (mass)"},
        {"b:push(-1, Vector3(0, 0, 100))", "Body:push argument 2 (mass)"},
        {"b:push(1, Vector3(0 / 0, 0, 0))", "Body:push argument 3 (velocity)"},
        {"b:push_at(1, Vector3(0, 0, 1), Vector3(0, -math.huge, 0))", "Body:push_at argument 4 (position)"},
        {"b:push_at(-b:mass(), Vector3(0, 0, 1), Vector3(0, 0, 0))", "Body:push_at argument 2 (mass)"},
        {"b:accelerate(Vector3(math.huge, 0, 0))", "Body:accelerate argument 2 (acceleration)"},
        {"b:accelerate_at(Vector3(0, 0, 1), Vector3(0 / 0, 0, 0))", "Body:accelerate_at argument 3 (position)"},
        {"b:rot_accelerate(Vector3(0, 0 / 0, 0))", "Body:rot_accelerate argument 2 (acceleration)"},
        {"b:set_mass(0)", "Body:set_mass argument 2 (mass)"},
        {"b:set_mass(-5)", "Body:set_mass argument 2 (mass)"},
        {"b:set_mass(0 / 0)", "Body:set_mass argument 2 (mass)"},
        {"b:set_mass(math.huge)", "Body:set_mass argument 2 (mass)"},
        {"b:set_velocity(Vector3(0, 0, 0 / 0))", "Body:set_velocity argument 2 (velocity)"},
        {"b:set_velocity(Vector3(-math.huge, 0, 0))", "Body:set_velocity argument 2 (velocity)"},
        {"b:set_angular_velocity(Vector3(0 / 0, 0, 0))", "Body:set_angular_velocity argument 2 (angular velocity)"},
        {"b:set_angular_velocity(Vector3(0, math.huge, 0))", "Body:set_angular_velocity argument 2 (angular velocity)"},
        {"b:set_position(Vector3(0, 0 / 0, 0))", "Body:set_position argument 2 (position)"},
        {"b:set_rotation(Rotation(0 / 0, 0, 0))", "Body:set_rotation argument 2 (rotation)"},
    };
    for (const auto& c : cases) {
        const std::string error = lua_error_of(L, c.call);
        EXPECT_NE(error.find(c.names), std::string::npos) << c.call << ": " << error;
        frame();
    }
    // A script that catches the error reads the call and the value.
    run(L, "local ok, message = coroutine.resume(coroutine.create(function() b:set_mass(-5) end))\n"
           "caught = message");
    EXPECT_EQ(eval(L, "caught"), "[Lua] Body:set_mass argument 2 (mass) needs a finite number above 0, got -5");
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_FLOAT_EQ(body.mass(), 10.0f);
    EXPECT_TRUE(kvl::nice(body.velocity())) << body.velocity().x;
    EXPECT_TRUE(kvl::nice(body.angular_velocity()));
    EXPECT_TRUE(kvl::nice(kvl::Vector3(body.object()->world_transform().row(3))));
    // Numbers in range still reach the body.
    run(L, "b:set_mass(4)");
    EXPECT_FLOAT_EQ(body.mass(), 4.0f);
    run(L, "b:push(0, Vector3(0, 0, 100))");
}

} // namespace

namespace {

// A fixed body never moves: it is not active; a dynamic one is while awake.
TEST_F(BodyScriptTest, ActiveIsFalseForFixedBodiesAndSleepers) {
    Body& fixed = enabled_body("slab", 0, ShapeType::BOX);
    Body& crate = enabled_body("cube", 3, ShapeType::BOX);
    ASSERT_NE(fixed.actor(), nullptr);
    ASSERT_NE(crate.actor(), nullptr);
    expose(fixed, "fixed");
    expose(crate, "crate");
    EXPECT_EQ(eval(L, "tostring(fixed:active())"), "false");
    EXPECT_EQ(eval(L, "tostring(crate:active())"), "true");
    run(L, "crate:put_to_sleep()");
    frame();
    EXPECT_EQ(eval(L, "tostring(crate:active())"), "false");
}

} // namespace
