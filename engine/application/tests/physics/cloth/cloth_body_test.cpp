// A cloth hung on a body in the world: the vertex attached to a keyframed
// body rides along as the body moves, and the render anchor is kept and
// cleared by the detach operations.
#include "../body_fixture.h"

#include "physics/cloth/cloth.h"
#include "physics/cloth/cloth_desc.h"
#include "physics/physics_queue.h"

#include "korvelx/config/node.h"

#include <gtest/gtest.h>

namespace {

using body_test::BodyWorldTest;
using ps3_name_collision::Body;
using ps3_name_collision::Cloth;

class ClothBodyTest : public BodyWorldTest {
protected:
    // A 20 cm patch (3 by 3 vertices of 10 cm) in place of the cube, 5 m up:
    // vertex (j, i) = j + 3 i at (10 j, 0, 500 + 10 i).
    ClothBodyTest() {
        kvl::Node node;
        node.set_name(kvl::idstring("cloth"));
        node.set_parameter(kvl::idstring("object"), "cube");
        node.set_parameter(kvl::idstring("width"), "10");
        node.set_parameter(kvl::idstring("height"), "10");
        node.set_parameter(kvl::idstring("distance"), "10");
        // A firm hold: the library's anchors are springs of this stiffness.
        node.set_parameter(kvl::idstring("attachment_response"), "1");
        node.set_parameter(kvl::idstring("solver_iterations"), "8");
        desc.parse(node, {}, "test.xml");
        cloth = std::make_unique<Cloth>(world->physics_scene(), desc, model("cube"), nullptr, 1000.0f);
        cloth->enable();
        cloth->wake();
    }
    ~ClothBodyTest() override { cloth.reset(); }
    kvl::Vector3 vertex(uint32_t i) const { return cloth->buffers().vertices[i].position * 100.0f; }

    ClothDesc desc;
    std::unique_ptr<Cloth> cloth;
};

TEST_F(ClothBodyTest, AVertexAttachedToAKeyframedBodyFollowsIt) {
    ASSERT_EQ(cloth->buffers().vertex_count, 9u);
    Body& post = enabled_body("post", Body::KEYFRAMED, ShapeType::BOX);
    frame();
    // A top corner to the post, 10 cm above its centre: the cloth hangs there.
    cloth->attach_vertex_to_body(8, &post, {400, 0, 110}, false, false, true);
    EXPECT_EQ(cloth->anchor_vertex(), 8);
    EXPECT_EQ(cloth->anchor_body(), &post);
    for (int step = 1; step <= 60; ++step) {
        model("post").set_local_position({400, 0, 100.0f + static_cast<float>(step)});
        model("post").update_world_transform();
        frame();
    }
    frame();
    // The post rose 60 cm: the vertex stays 10 cm above its centre.
    const kvl::Vector3 centre = post.position();
    EXPECT_NEAR(centre.z, 160.0f, 1.0f);
    EXPECT_NEAR(vertex(8).x, 400.0f, 2.0f);
    EXPECT_NEAR(vertex(8).z, centre.z + 10.0f, 2.0f);
    // The rest hangs below it.
    EXPECT_LT(vertex(0).z, vertex(8).z);
    // Detaching another vertex keeps the anchor; its own vertex clears it.
    cloth->detach_vertex(6);
    EXPECT_EQ(cloth->anchor_vertex(), 8);
    cloth->detach_vertex(8);
    EXPECT_EQ(cloth->anchor_vertex(), -1);
    EXPECT_EQ(cloth->anchor_body(), nullptr);
    // Detaching the body clears an anchor on it too.
    cloth->attach_vertex_to_body(2, &post, post.position(), true, false, true);
    EXPECT_EQ(cloth->anchor_vertex(), 2);
    cloth->detach_from_body(&post);
    EXPECT_EQ(cloth->anchor_vertex(), -1);
}

TEST_F(ClothBodyTest, ABodyWithoutActorTakesNoAttachmentAndNoAnchor) {
    Body& post = enabled_body("post", Body::KEYFRAMED, ShapeType::BOX);
    post.set_enabled_bits(Body::ENABLE_SCRIPT, false, false);
    ASSERT_EQ(post.actor(), nullptr);
    PhysicsQueue& queue = PhysicsQueue::instance();
    queue.set_immediate(false);
    cloth->attach_vertex_to_body(8, &post, {400, 0, 110}, true, true, true);
    cloth->attach_to_body(&post, true, false);
    EXPECT_EQ(queue.num_items(), 0u);
    queue.set_immediate(true);
    EXPECT_EQ(cloth->anchor_vertex(), -1);
}

} // namespace
