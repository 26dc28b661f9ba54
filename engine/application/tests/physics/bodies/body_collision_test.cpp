// What a body's actor collides with: shape groups, actor flags and groups
// masks by template flag, contact listeners, shapes switched by name.
#include "../body_fixture.h"

#include "korvelx/utility/error.h"

#include <string>

namespace {

using body_test::Body;
using body_test::BodyWorldTest;

class BodyCollisionTest : public BodyWorldTest {
protected:
    Body& enabled_with(uint32_t set, uint32_t clear = 0, int32_t motion = 3) {
        BodyTemplate t = body_template(motion);
        t.flags = (t.flags | set) & ~clear;
        Body& made = body(builder("cube", ShapeType::SPHERE, 10.0f), t, model("cube"));
        made.set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
        return made;
    }
};

TEST_F(BodyCollisionTest, ShapeGroupsAndActorFlags) {
    using namespace body_flags;
    const struct {
        const char* what;
        uint32_t set;
        uint32_t clear;
        int group;
        bool disable_collision;
        bool disable_response;
    } cases[] = {
        {"plain", 0, 0, 0, false, false},
        {"minor", MINOR_BODY, 0, 1, false, false},
        {"no collision", NO_COLLISION, COLLIDES_WITH_MOVER, 5, true, false},
        {"no collision, findable", NO_COLLISION | FINDABLE, COLLIDES_WITH_MOVER, 5, false, true},
        {"no collision, mover", NO_COLLISION | COLLIDES_WITH_MOVER, 0, 5, false, true},
        {"cloth keeps collisions", NO_COLLISION | COLLIDES_WITH_CLOTH, 0, 0, false, false},
    };
    for (const auto& c : cases) {
        Body& b = enabled_with(c.set, c.clear);
        ASSERT_NE(b.actor(), nullptr) << c.what;
        EXPECT_EQ(b.actor()->getShapes()[0]->getGroup(), c.group) << c.what;
        EXPECT_EQ(b.actor()->readActorFlag(NX_AF_DISABLE_COLLISION), c.disable_collision) << c.what;
        EXPECT_EQ(b.actor()->readActorFlag(NX_AF_DISABLE_RESPONSE), c.disable_response) << c.what;
        bodies.clear();
    }
}

TEST_F(BodyCollisionTest, GroupsMaskBits) {
    using namespace body_flags;
    Body& plain = enabled_with(0);
    const auto mask = plain.groups_mask();
    // Dynamic, wheels and pushed by a mover (the defaults), bit 0.
    EXPECT_EQ(mask[0] & 0x21u, 0x21u);
    EXPECT_EQ(mask[2] & 0x15u, 0x15u);
    const NxGroupsMask on_shape = plain.actor()->getShapes()[0]->getGroupsMask();
    EXPECT_EQ(on_shape.bits0, mask[0]);
    EXPECT_EQ(on_shape.bits2, mask[2]);

    Body& none = enabled_with(NO_COLLISION);
    EXPECT_EQ(none.groups_mask()[0] & 0x20u, 0u);
    EXPECT_EQ(none.groups_mask()[2] & 0x10u, 0u);
    Body& statics = enabled_with(IGNORE_STATIC);
    EXPECT_EQ(statics.groups_mask()[0] & 0x60u, 0x40u);
    EXPECT_EQ(statics.groups_mask()[2] & 0x20u, 0x20u);
    EXPECT_EQ(enabled_with(COLLIDES_WITH_CLOTH).groups_mask()[2] & 0x80u, 0x80u);
    // A fixed body is no dynamic one.
    EXPECT_EQ(enabled_with(0, 0, 0).groups_mask()[0] & 0x20u, 0u);

    BodyTemplate ignored = body_template(3);
    ignored.ray = RayResponse::IGNORE;
    const auto zero = body(builder("cube", ShapeType::SPHERE, 1.0f), ignored, model("cube")).groups_mask();
    EXPECT_EQ(zero, (std::array<uint32_t, 4>{0, 0, 0, 0}));

    // The setters reach the live shapes.
    plain.set_collides_with_mover(true);
    EXPECT_NE(plain.actor()->getShapes()[0]->getGroupsMask().bits2 & 0x2u, 0u);
    plain.set_collisions_enabled(false);
    EXPECT_EQ(plain.actor()->getShapes()[0]->getGroup(), 5);
    EXPECT_TRUE(plain.actor()->readActorFlag(NX_AF_DISABLE_RESPONSE));
    plain.set_collisions_enabled(true);
    EXPECT_EQ(plain.actor()->getShapes()[0]->getGroup(), 0);
    EXPECT_FALSE(plain.actor()->readActorFlag(NX_AF_DISABLE_RESPONSE));
}

TEST_F(BodyCollisionTest, ContactListenersMoveTheActorBetweenGroups) {
    Body& b = enabled_with(0);
    EXPECT_EQ(b.actor()->getGroup(), 0);
    b.set_collision_script_tag(kvl::idstring("hit"));
    EXPECT_EQ(b.contact_listener_count(), 1);
    EXPECT_EQ(b.actor()->getGroup(), 1);
    b.set_collision_script_tag(kvl::idstring("bump"));
    EXPECT_EQ(b.contact_listener_count(), 1);
    EXPECT_EQ(b.actor()->getGroup(), 1);
    b.set_collision_script_tag(kvl::idstring(""));
    EXPECT_EQ(b.contact_listener_count(), 0);
    EXPECT_EQ(b.actor()->getGroup(), 0);
    try {
        b.remove_contact_listener();
        FAIL() << "no error";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_NE(std::string(error.what()).find("engine/application/source/physics/bodies/body"), std::string::npos);
        EXPECT_NE(std::string(error.what()).find("_contact_listener_count > 0"), std::string::npos);
    }

    // From the template: one for the effect, one for the tag; a new actor
    // starts in the reporting group.
    BodyTemplate t = body_template(3);
    t.collision_effect = kvl::idstring("spark");
    t.collision_script_tag = kvl::idstring("hit");
    Body& told = body(builder("cube", ShapeType::SPHERE, 10.0f), t, model("cube"));
    EXPECT_EQ(told.contact_listener_count(), 2);
    told.set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
    EXPECT_EQ(told.actor()->getGroup(), 1);
}

// A shape switched off by name stays off on the parked actor and on a new
// one.
TEST_F(BodyCollisionTest, ShapeSwitchedOffStaysOff) {
    for (bool parking : {true, false}) {
        for (int which : {0, 1, 2})
            stack.settings->set_tweak(kvl::idstring(""), kvl::idstring("disable_with_groups"), which,
                                      parking ? 1.0f : 0.0f);
        BodyBuilder& two = builder("cube", ShapeType::SPHERE, 10.0f);
        ShapeTemplate box;
        box.type = ShapeType::BOX;
        box.mass = 5.0f;
        two.add_shape(model("post"), box, no_cooked_file);
        Body& b = body(two, body_template(2), model("cube"));
        b.set_enabled_bits(Body::ENABLE_SCRIPT, true, true);
        ASSERT_EQ(b.actor()->getNbShapes(), 2u);
        b.set_shape_enabled(kvl::idstring("post"), false);
        EXPECT_EQ(b.actor()->getNbShapes(), 1u) << parking;
        b.set_enabled_bits(Body::ENABLE_SCRIPT, false, false);
        b.set_enabled_bits(Body::ENABLE_SCRIPT, true, false);
        ASSERT_NE(b.actor(), nullptr);
        ASSERT_EQ(b.actor()->getNbShapes(), 1u) << parking;
        EXPECT_STREQ(b.actor()->getShapes()[0]->getName(), "cube");
        b.set_shape_enabled(kvl::idstring("post"), true);
        EXPECT_EQ(b.actor()->getNbShapes(), 2u) << parking;
        bodies.clear();
    }
}

} // namespace
