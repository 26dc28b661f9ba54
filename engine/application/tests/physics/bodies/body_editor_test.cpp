// "editable" bodies in the editor: keyframed on a static actor that is never
// parked, so a move beyond the tolerance makes the actor anew where the
// object now stands.
#include "../body_fixture.h"

#include "../../context/context_fixture.h"

#include "context/context.h"

#include <cstring>

namespace body_editor_test {

using body_test::Body;

class BodyEditorTest : public body_test::BodyWorldTest {
protected:
    void SetUp() override {
        editor.set_up();
        editor.write_context(R"(<script editor="true"/>)");
        editor.make_context();
    }
    void TearDown() override { editor.tear_down(); }

    void move_slab_to(const kvl::Vector3& at) {
        model("slab").set_local_position(at);
        model("slab").update_world_transform();
    }

    kvl_test::ContextFolders editor;
};

TEST_F(BodyEditorTest, AMovedEditableBodyGetsANewActor) {
    ASSERT_TRUE(Context::instance()->_editor);
    Body& b = enabled_body("slab", 1, ShapeType::BOX);
    EXPECT_EQ(b.motion(), Body::KEYFRAMED);
    EXPECT_FALSE(b.may_park_actor());
    NxActor* first = b.actor();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isDynamic());
    // The layer may hand a freed actor's address to the next one: the name
    // tells them apart.
    first->setName("before the move");

    // Within half a centimetre the actor stays.
    move_slab_to({200.3f, 0, 0});
    b.update();
    ASSERT_EQ(b.actor(), first);
    EXPECT_STREQ(b.actor()->getName(), "before the move");

    move_slab_to({230, 0, 0});
    b.update();
    ASSERT_NE(b.actor(), nullptr);
    EXPECT_STREQ(b.actor()->getName(), "crate");
    EXPECT_FALSE(b.actor()->isDynamic());
    EXPECT_NEAR(b.actor()->getGlobalPose().t.x, 2.3f, 1e-5f);
    EXPECT_EQ(b.fixed_actor_cache(), nullptr);
    EXPECT_EQ(world->physics_scene()->scene()->getNbActors(), 1u);

    // Disabled in the editor, the actor goes instead of being parked.
    b.set_enabled_bits(Body::ENABLE_SCRIPT, false, false);
    EXPECT_EQ(b.actor(), nullptr);
    EXPECT_EQ(b.fixed_actor_cache(), nullptr);
    EXPECT_EQ(world->physics_scene()->scene()->getNbActors(), 0u);
}

} // namespace body_editor_test
