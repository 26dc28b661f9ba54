// The scene's skin lies inside the shapes: a crate or a ball at rest touches
// the ground where a player sees them meet, and rays meet the models' own
// surfaces.
#include "../body_fixture.h"

#include <cmath>

namespace {

using body_test::Body;
using body_test::BodyMesh;
using body_test::BodyModels;
using body_test::BodyWorldTest;
using body_test::box_mesh;

// A 1 m crate 2 cm above the ground's top (z = 0), a 40 cm cube held by a
// sphere 3 m away, and a 20 m by 20 m ground 1 m thick.
class BodySkinTest : public BodyWorldTest {
protected:
    BodySkinTest() {
        BodyMesh crate = box_mesh("crate", {-50, -50, -50}, {50, 50, 50});
        crate.position = {0, 0, 52};
        BodyMesh ball = box_mesh("ball", {-20, -20, -20}, {20, 20, 20});
        ball.position = {300, 0, 200};
        BodyMesh ground = box_mesh("ground", {-1000, -1000, -50}, {1000, 1000, 50});
        ground.position = {0, 0, -50};
        models = std::make_unique<BodyModels>(std::vector<BodyMesh>{crate, ball, ground});
        for (const char* name : {"crate", "ball", "ground"})
            model(name).update_world_transform();
    }
    // The nearest hit of a ray in centimetres, or a huge value.
    float ray_hit(const NxVec3& from_cm, const NxVec3& direction) {
        struct Nearest : NxUserRaycastReport {
            bool onHit(const NxRaycastHit& hit) override {
                distance = std::min(distance, hit.distance);
                return true;
            }
            NxReal distance = 1e30f;
        } nearest;
        world->physics_scene()->scene()->raycastAllShapes(NxRay(from_cm * 0.01f, direction), nearest, NX_ALL_SHAPES);
        return nearest.distance * 100.0f;
    }
};

TEST_F(BodySkinTest, RestingShapesTouchTheGroundWhereTheirModelsDo) {
    enabled_body("ground", 0, ShapeType::BOX);
    Body& crate = enabled_body("crate", 3, ShapeType::BOX, 20.0f);
    Body& ball = enabled_body("ball", 3, ShapeType::SPHERE, 5.0f);
    ASSERT_NE(crate.actor(), nullptr);
    ASSERT_NE(ball.actor(), nullptr);
    for (int n = 0; n < 180; ++n)
        frame();
    // The crate's visible bottom on the ground's visible top.
    EXPECT_NEAR(model("crate").position().z - 50.0f, 0.0f, 0.2f);
    // The sphere is the model's bounding sphere: its centre one radius up.
    EXPECT_NEAR(model("ball").position().z, model("ball").bounding_volume().radius, 0.2f);
}

TEST_F(BodySkinTest, RaysMeetTheModelsOwnSurfaces) {
    enabled_body("ground", 0, ShapeType::BOX);
    Body& crate = enabled_body("crate", 0, ShapeType::BOX);
    ASSERT_NE(crate.actor(), nullptr);
    // Down onto the ground beside the crate, and onto the crate's top.
    EXPECT_NEAR(ray_hit({300, 300, 500}, {0, 0, -1}), 500.0f, 0.1f);
    EXPECT_NEAR(ray_hit({0, 0, 500}, {0, 0, -1}), 500.0f - 102.0f, 0.1f);
    // Along x onto the crate's side, 20 cm up.
    EXPECT_NEAR(ray_hit({-400, 0, 22}, {1, 0, 0}), 350.0f, 0.1f);
}

} // namespace
