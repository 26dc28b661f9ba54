// Bodies owned by units: finding them, the unit's forces and pushes over
// them, the totals, and what bodies of one unit collide with.
#include "../body_fixture.h"

#include "physics/physics_queue.h"
#include "world/unit.h"

#include "korvelx/scene/object3d.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

using body_test::Body;
using body_test::BodyWorldTest;

using body_test::frame_step;

class BodyUnitTest : public BodyWorldTest {
protected:
    ~BodyUnitTest() override { units.clear(); }
    Unit& unit(int32_t slot = 3) {
        units.push_back(std::make_unique<Unit>(kvl::idstring("crate"), slot));
        return *units.back();
    }
    // A body of the unit, not yet enabled.
    Body& unit_body(Unit& owner, const char* model_name, const BodyTemplate& t, ShapeType type = ShapeType::SPHERE,
                    float mass = 10.0f) {
        owner.add_body(std::make_unique<Body>(world->physics_scene(), &builder(model_name, type, mass), t,
                                              &model(model_name), false));
        return *owner.object_at(owner.num_bodies() - 1);
    }
    // Counts what a call queues.
    template <class Call>
    size_t queued_by(Call call) {
        PhysicsQueue& queue = PhysicsQueue::instance();
        queue.set_immediate(false);
        call();
        const size_t n = queue.num_items();
        queue.run();
        queue.set_immediate(true);
        return n;
    }
    std::vector<std::unique_ptr<Unit>> units;
};

TEST_F(BodyUnitTest, TheUnitOwnsAndFindsItsBodies) {
    Unit& owner = unit();
    Body& a = unit_body(owner, "cube", body_template(3, "hull"));
    Body& b = unit_body(owner, "slab", body_template(0, "deck"), ShapeType::BOX);
    EXPECT_EQ(a.unit(), &owner);
    EXPECT_EQ(owner.object_at(0), &a);
    EXPECT_EQ(owner.object_at(1), &b);
    EXPECT_EQ(owner.object_at(2), nullptr);
    EXPECT_EQ(owner.body(kvl::idstring("deck")), &b);
    EXPECT_EQ(owner.body(kvl::idstring("mast")), nullptr);
}

TEST_F(BodyUnitTest, StartActiveAtSpawn) {
    Unit& owner = unit();
    BodyTemplate asleep = body_template(3, "spare");
    asleep.start_active = false;
    Body& active = unit_body(owner, "cube", body_template(3, "hull"));
    Body& spare = unit_body(owner, "slab", asleep, ShapeType::BOX);
    owner.start_bodies();
    EXPECT_NE(active.actor(), nullptr);
    EXPECT_EQ(spare.actor(), nullptr);
    EXPECT_EQ(spare.enable_bits(), 2u);
}

// The elastic push: a body of mass a pushed by mass b at v changes its
// velocity by v 2b / (a + b).
TEST_F(BodyUnitTest, PushesChangeVelocityElastically) {
    Unit& owner = unit();
    Body& b = unit_body(owner, "cube", body_template(3));
    owner.start_bodies();
    ASSERT_FLOAT_EQ(b.mass(), 10.0f);
    owner.push(30.0f, kvl::Vector3(100.0f, 0.0f, 0.0f));
    frame();
    EXPECT_NEAR(b.velocity().x, 100.0f * 2.0f * 30.0f / 40.0f, 0.01f);
    EXPECT_NEAR(b.angular_velocity().length(), 0.0f, 1e-4f);

    // At the centre of mass: the same push, no turning.
    b.set_velocity({});
    frame();
    const kvl::Vector3 centre = b.center_of_mass_position();
    b.push_at(30.0f, kvl::Vector3(0.0f, 100.0f, 0.0f), centre);
    frame();
    EXPECT_NEAR(b.velocity().y, 150.0f, 0.01f);
    EXPECT_NEAR(b.angular_velocity().length(), 0.0f, 1e-4f);
}

TEST_F(BodyUnitTest, ForcesOnlyWhereTheyCanAct) {
    Unit& owner = unit();
    Body& dynamic = unit_body(owner, "cube", body_template(3, "hull"));
    BodyTemplate excluded = body_template(3, "float");
    excluded.flags |= body_flags::IGNORE_UNIT_PHYSICS;
    unit_body(owner, "cube", excluded);
    Body& keyframed = unit_body(owner, "slab", body_template(2, "deck"), ShapeType::BOX);
    Body& fixed = unit_body(owner, "post", body_template(0, "keel"), ShapeType::BOX);
    owner.start_bodies();
    ASSERT_NE(fixed.actor(), nullptr);
    const kvl::Vector3 f(0, 0, 10);
    // Only the dynamic body that no flag excludes.
    EXPECT_EQ(queued_by([&] { owner.add_force(f); }), 1u);
    EXPECT_EQ(queued_by([&] { owner.add_force_at_position(f, f); }), 1u);
    EXPECT_EQ(queued_by([&] { owner.add_acceleration(f); }), 1u);
    EXPECT_EQ(queued_by([&] { owner.add_acceleration_at_position(f, f); }), 1u);
    EXPECT_EQ(queued_by([&] { owner.accelerate_bodies(f); }), 1u);
    EXPECT_EQ(queued_by([&] { owner.push(1.0f, f); }), 1u);
    EXPECT_EQ(queued_by([&] { owner.push_at(1.0f, f, f); }), 1u);
    // Keyframed and fixed bodies take no push and no force of their own.
    for (Body* still : {&keyframed, &fixed}) {
        EXPECT_EQ(queued_by([&] { still->push(1.0f, f); }), 0u) << still->body_name().c_str();
        EXPECT_EQ(queued_by([&] { still->push_at(1.0f, f, f); }), 0u) << still->body_name().c_str();
        EXPECT_EQ(queued_by([&] { still->add_force(f, true); }), 0u) << still->body_name().c_str();
    }
    // A disabled unit passes nothing on.
    owner.set_enabled(false);
    EXPECT_EQ(queued_by([&] { owner.add_force(f); }), 0u);
    EXPECT_EQ(queued_by([&] { owner.push(1.0f, f); }), 0u);
    owner.set_enabled(true);
    // A standing game clock takes no forces; pushes still go.
    kvl::TimerManager::instance()->game().advance(0.0f);
    EXPECT_EQ(queued_by([&] { dynamic.add_force(f, true); }), 0u);
    EXPECT_EQ(queued_by([&] { dynamic.accelerate(f); }), 0u);
    EXPECT_EQ(queued_by([&] { dynamic.rot_accelerate(f); }), 0u);
}

TEST_F(BodyUnitTest, AccelerationReachesTheBody) {
    Unit& owner = unit();
    Body& b = unit_body(owner, "cube", body_template(3));
    owner.start_bodies();
    owner.add_acceleration(kvl::Vector3(600.0f, 0.0f, 0.0f));
    frame();
    // One step of 600 cm/s².
    EXPECT_NEAR(b.velocity().x, 600.0f * frame_step, 0.01f);
}

TEST_F(BodyUnitTest, TotalsSumTheBodies) {
    Unit& owner = unit();
    unit_body(owner, "cube", body_template(3, "hull"));
    // A fixed body weighs what its template gives.
    unit_body(owner, "slab", body_template(0, "deck"), ShapeType::BOX, 5.0f);
    owner.start_bodies();
    EXPECT_FLOAT_EQ(owner.mass(), 15.0f);
    // The slab's box: 40 by 40 by 10 cm; the cube's sphere of radius
    // sqrt(300) cm.
    const float r = std::sqrt(300.0f);
    EXPECT_NEAR(owner.volume(), 16000.0f + 4.0f / 3.0f * 3.14159265f * r * r * r, 1.0f);
    EXPECT_NEAR(owner.area(), 2.0f * (1600.0f + 400.0f + 400.0f) + 4.0f * 3.14159265f * r * r, 1.0f);
}

// Bodies of one unit by collision group: one group ignores itself, two
// groups collide, no group collides with both.
TEST_F(BodyUnitTest, GroupsInOneUnit) {
    const struct {
        int32_t first;
        int32_t second;
        bool ignored;
    } cases[] = {{2, 2, true}, {2, 3, false}, {-1, 2, false}, {2, -1, false}};
    for (const auto& c : cases) {
        Unit& owner = unit();
        BodyTemplate a = body_template(3, "a");
        a.collision_group = c.first;
        BodyTemplate b = body_template(3, "b");
        b.collision_group = c.second;
        Body& first = unit_body(owner, "cube", a);
        Body& second = unit_body(owner, "slab", b, ShapeType::BOX);
        owner.start_bodies();
        ASSERT_NE(first.actor(), nullptr);
        ASSERT_NE(second.actor(), nullptr);
        const NxU32 flags = world->physics_scene()->scene()->getActorPairFlags(*first.actor(), *second.actor());
        EXPECT_EQ((flags & NX_IGNORE_PAIR) != 0, c.ignored) << c.first << " " << c.second;
        units.clear();
    }
}

TEST_F(BodyUnitTest, DisableCollisionWithAnotherUnit) {
    Unit& mine = unit();
    Unit& theirs = unit(7);
    Body& a = unit_body(mine, "cube", body_template(3, "a"));
    Body& b = unit_body(theirs, "slab", body_template(0, "b"), ShapeType::BOX);
    mine.start_bodies();
    theirs.start_bodies();
    NxScene& scene = *world->physics_scene()->scene();
    EXPECT_EQ(scene.getActorPairFlags(*a.actor(), *b.actor()) & NX_IGNORE_PAIR, 0u);
    a.disable_collision_with_unit(theirs);
    EXPECT_NE(scene.getActorPairFlags(*a.actor(), *b.actor()) & NX_IGNORE_PAIR, 0u);
}

} // namespace

namespace {

using body_test::Body;

TEST_F(BodyUnitTest, AReplacingBodyTakesThePlaceAndMotion) {
    world->set_gravity({0.0f, 0.0f, 0.0f});
    Unit& owner = unit();
    Body& whole = unit_body(owner, "cube", body_template(3, "whole"));
    Body& broken = unit_body(owner, "slab", body_template(3, "broken"));
    Unit& stranger = unit(7);
    Body& foreign = unit_body(stranger, "post", body_template(3, "foreign"));
    whole.set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
    foreign.set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
    whole.set_velocity({0.0f, 30.0f, 0.0f});
    frame();

    broken.replace(foreign);
    EXPECT_TRUE(log.contains("ERR", "[Body:replace] Replaced body must belong to same unit."));
    broken.replace(*owner.body(kvl::idstring("broken")));
    EXPECT_TRUE(log.contains("ERR", "[Body:replace] Replaced body must be enabled."));
    whole.replace(whole);
    EXPECT_TRUE(log.contains("ERR", "[Body:replace] Replacing body must not be enabled."));
    EXPECT_EQ(broken.actor(), nullptr);
    EXPECT_NE(foreign.actor(), nullptr);

    const kvl::Vector3 at = whole.position();
    broken.replace(whole);
    EXPECT_EQ(whole.actor(), nullptr);
    ASSERT_NE(broken.actor(), nullptr);
    frame();
    // Unit bodies step with their scene model; by hand here.
    broken.update();
    EXPECT_NEAR(broken.velocity().y, 30.0f, 1e-3f);
    EXPECT_NEAR(broken.position().y, at.y + 30.0f * frame_step, 1e-3f);
    EXPECT_NEAR(model("slab").position().z, at.z, 1e-3f);
}

} // namespace

namespace {

// With a quiet time of 2 s, contacts with one body at 0, 1 and 2.5 s give
// one callback: the second refreshes the entry, so the third is quiet too.
TEST_F(BodyUnitTest, QuietTimeContacts) {
    world_test::run(L, "script = { hit = function(...) note('hit') end }");
    lua_getglobal(L, "script");
    Unit* mine = spawn("crate");
    Unit* theirs = spawn("marker");
    ASSERT_NE(mine, nullptr);
    mine->set_script_object(kvl::ScriptRef(L, -1));
    lua_pop(L, 1);
    BodyTemplate t = body_template(0, "hull");
    t.collision_script_tag = kvl::idstring("hit");
    t.collision_script_quiet_time = 2.0f;
    mine->add_body(std::make_unique<Body>(world->physics_scene(), &builder("slab", ShapeType::BOX, 1.0f), t,
                                          &model("slab"), false));
    theirs->add_body(std::make_unique<Body>(world->physics_scene(), &builder("post", ShapeType::BOX, 1.0f),
                                            body_template(0, "pole"), &model("post"), false));
    Body& hull = *mine->object_at(0);
    Body& pole = *theirs->object_at(0);
    kvl::ChildTimer& game = kvl::TimerManager::instance()->game();
    const double start = game.time();
    for (float at : {0.0f, 1.0f, 2.5f}) {
        game.sync(static_cast<float>(start) + at);
        hull.on_contact(pole, {}, {0, 0, 1});
    }
    world->update(0.0f);
    EXPECT_EQ(notes(), "hit");
    // Quiet for longer than 2 s: heard again.
    game.sync(static_cast<float>(start) + 5.0f);
    hull.on_contact(pole, {}, {0, 0, 1});
    world->update(0.0f);
    EXPECT_EQ(notes(), "hit hit");
    game.sync(static_cast<float>(start));
}

// Movers touching a crate's resting bodies: the mover's unit hears of every
// touch. The crate hears none on a body whose filter is above its speed (0);
// on the other, movers share one quiet-time entry, so a second mover within
// 2 s of the first is quiet too. The crate's callback has no other body and
// the mover's step velocity as the other velocity.
TEST_F(BodyUnitTest, MoverContactsShareOneQuietEntry) {
    world_test::run(L, R"(
        script = { hit = function(unit, body, other, other_body, position, normal, impulse, velocity, other_velocity)
            note('hit ' .. body:name() .. ' ' .. other:type() .. ' ' .. tostring(other_body) .. ' ' .. other_velocity.x)
        end }
        function moved(unit, other, body) note('moved ' .. unit:type() .. ' ' .. other:type() .. ' ' .. body:name()) end)");
    Unit* crate = spawn("crate");
    Unit* walker = spawn("marker");
    Unit* runner = spawn("tank");
    ASSERT_NE(runner, nullptr);
    lua_getglobal(L, "script");
    crate->set_script_object(kvl::ScriptRef(L, -1));
    lua_pop(L, 1);
    for (Unit* mover : {walker, runner}) {
        lua_getglobal(L, "moved");
        mover->set_mover_collision_callback(kvl::ScriptRef(L, -1));
        lua_pop(L, 1);
    }
    BodyTemplate heavy = body_template(0, "hull");
    heavy.collision_script_tag = kvl::idstring("hit");
    heavy.collision_script_filter = 10.0f;
    BodyTemplate light = heavy;
    light.name = kvl::idstring("lid");
    light.collision_script_filter = 0.0f;
    light.collision_script_quiet_time = 2.0f;
    Body& hull = unit_body(*crate, "slab", heavy, ShapeType::BOX);
    Body& lid = unit_body(*crate, "post", light, ShapeType::BOX);
    crate->start_bodies();
    const auto touch = [&](Body& body, Unit* mover) {
        body.on_mover_contact({mover, {0, 0, 5}, {0, 0, 1}, {30, 0, 0}, {25, 0, 0}});
        world->update(0.0f);
        const std::string heard = notes();
        clear_notes();
        return heard;
    };
    EXPECT_EQ(touch(hull, walker), "moved marker crate hull");
    kvl::ChildTimer& game = kvl::TimerManager::instance()->game();
    const double start = game.time();
    const struct {
        float at;
        bool runner;
        const char* heard;
    } cases[] = {
        {0.0f, false, "moved marker crate lid hit lid marker nil 25"},
        {1.0f, false, "moved marker crate lid"},
        {1.5f, true, "moved tank crate lid"},
        // 2.5 s after the last touch: heard again.
        {4.0f, true, "moved tank crate lid hit lid tank nil 25"},
    };
    for (const auto& c : cases) {
        game.sync(static_cast<float>(start) + c.at);
        EXPECT_EQ(touch(lid, c.runner ? runner : walker), c.heard) << c.at;
    }
    game.sync(static_cast<float>(start));
}

} // namespace

namespace body_contact_test {

using body_test::Body;

class BodyContactTest : public body_test::BodyWorldTest {};

// A tagged sphere dropped onto another unit's fixed slab: the scene's
// contact report reaches the tagged unit's script at the first touch, with
// the point on the slab's top (in centimetres) and an upright normal. The
// slab's unit has no tag and hears nothing.
TEST_F(BodyContactTest, AFirstTouchReachesTheTaggedUnitsScript) {
    world_test::run(L, R"(
        script = { hit = function(unit, body, other, other_body, position, normal, impulse)
            note(unit:type() .. ' ' .. other:type() .. string.format(' %.1f %.3f %.3f', position.z, impulse.x, impulse.y))
        end })");
    Unit* mine = spawn("crate");
    Unit* ground = spawn("marker");
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(ground, nullptr);
    for (Unit* each : {mine, ground}) {
        lua_getglobal(L, "script");
        each->set_script_object(kvl::ScriptRef(L, -1));
        lua_pop(L, 1);
    }
    // The sphere of radius sqrt(300) cm starts 30 cm above the slab's top at 5 cm.
    model("cube").set_local_position({200, 0, 5.0f + std::sqrt(300.0f) + 30.0f});
    model("cube").update_world_transform();
    BodyTemplate falling = body_template(3, "hull");
    falling.collision_script_tag = kvl::idstring("hit");
    mine->add_body(std::make_unique<Body>(world->physics_scene(), &builder("cube", ShapeType::SPHERE, 10.0f), falling,
                                          &model("cube"), false));
    ground->add_body(std::make_unique<Body>(world->physics_scene(), &builder("slab", ShapeType::BOX, 1.0f),
                                            body_template(0, "floor"), &model("slab"), false));
    mine->start_bodies();
    ground->start_bodies();
    // The fall takes 0.25 s.
    std::string heard;
    for (int n = 0; n < 30 && heard.empty(); ++n) {
        frame();
        heard = notes();
    }
    float z = 0, x = 1, y = 1;
    ASSERT_EQ(std::sscanf(heard.c_str(), "crate marker %f %f %f", &z, &x, &y), 3) << heard;
    EXPECT_NEAR(z, 5.0f, 3.0f) << heard;
    EXPECT_NEAR(x, 0.0f, 1e-3f) << heard;
    EXPECT_NEAR(y, 0.0f, 1e-3f) << heard;
    EXPECT_EQ(heard.find("marker crate"), std::string::npos) << heard;
}

} // namespace body_contact_test
