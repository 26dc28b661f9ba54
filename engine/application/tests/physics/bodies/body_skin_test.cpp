// The skin lies inside the shapes: a crate or a ball at rest touches the
// ground where a player sees them meet, and rays, sweeps, overlaps and the
// shapes' own descriptions meet the models' surfaces.
#include "../body_fixture.h"

#include <cmath>

namespace {

using body_test::Body;
using body_test::BodyMesh;
using body_test::BodyModels;
using body_test::BodyWorldTest;
using body_test::box_mesh;

// A 1 m crate 2 cm above the ground's top (z = 0), a 40 cm cube held by a
// sphere 3 m away, and a 20 m by 20 m ground 1 m thick; the scene's skin is
// the settings' 2.5 cm.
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
    NxScene& scene() { return *world->physics_scene()->scene(); }
    // The nearest hit of a ray in centimetres, or a huge value.
    float ray_hit(const NxVec3& from_cm, const NxVec3& direction) {
        struct Nearest : NxUserRaycastReport {
            bool onHit(const NxRaycastHit& hit) override {
                distance = std::min(distance, hit.distance);
                return true;
            }
            NxReal distance = 1e30f;
        } nearest;
        scene().raycastAllShapes(NxRay(from_cm * 0.01f, direction), nearest, NX_ALL_SHAPES);
        return nearest.distance * 100.0f;
    }
    // How far (centimetres) a sphere of the radius (centimetres) moves along
    // the direction before it meets a shape, or a huge value.
    float sweep_hit(const NxVec3& from_cm, float radius_cm, const NxVec3& direction) {
        const float reach = 10.0f;
        NxSweepQueryHit hit;
        const NxCapsule sphere(from_cm * 0.01f, from_cm * 0.01f, radius_cm * 0.01f);
        if (scene().linearCapsuleSweep(sphere, direction * reach, NX_SF_STATICS | NX_SF_DYNAMICS, nullptr, 1, &hit,
                                       nullptr) == 0)
            return 1e30f;
        return hit.t * reach * 100.0f;
    }
    bool sphere_overlaps(const NxVec3& centre_cm, float radius_cm) {
        NxShape* found = nullptr;
        return scene().overlapSphereShapes(NxSphere(centre_cm * 0.01f, radius_cm * 0.01f), NX_ALL_SHAPES, 1, &found,
                                           nullptr) > 0;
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

TEST_F(BodySkinTest, ShapesAreDescribedByTheirModelsSurfaces) {
    Body& crate = enabled_body("crate", 0, ShapeType::BOX);
    Body& ball = enabled_body("ball", 0, ShapeType::SPHERE);
    ASSERT_NE(crate.actor(), nullptr);
    ASSERT_NE(ball.actor(), nullptr);
    NxBox box;
    static_cast<NxBoxShape*>(crate.actor()->getShapes()[0])->getWorldOBB(box);
    EXPECT_NEAR(box.extents.x, 0.5f, 1e-6f);
    EXPECT_NEAR(box.extents.z, 0.5f, 1e-6f);
    NxSphere sphere;
    static_cast<NxSphereShape*>(ball.actor()->getShapes()[0])->getWorldSphere(sphere);
    EXPECT_NEAR(sphere.radius, std::sqrt(3.0f) * 0.2f, 1e-5f);
}

TEST_F(BodySkinTest, RaysSweepsAndOverlapsMeetTheModelsOwnSurfaces) {
    enabled_body("ground", 0, ShapeType::BOX);
    Body& crate = enabled_body("crate", 0, ShapeType::BOX);
    ASSERT_NE(crate.actor(), nullptr);
    // The crate's top is at z = 102, its sides at x = +-50, the ground's top
    // at z = 0.
    const struct {
        NxVec3 from;
        NxVec3 direction;
        float distance;
    } rays[] = {
        {{300, 300, 500}, {0, 0, -1}, 500.0f}, // the ground beside the crate
        {{0, 0, 500}, {0, 0, -1}, 398.0f},     // the crate's top
        {{-400, 0, 22}, {1, 0, 0}, 350.0f},    // the crate's side, 20 cm up
        {{20, 400, 80}, {0, -1, 0}, 350.0f},   // the crate's other side
    };
    for (const auto& ray : rays) {
        EXPECT_NEAR(ray_hit(ray.from, ray.direction), ray.distance, 0.1f) << ray.from.x << " " << ray.from.y;
        // A 10 cm sphere along the same line stops 10 cm earlier.
        EXPECT_NEAR(sweep_hit(ray.from, 10.0f, ray.direction), ray.distance - 10.0f, 0.1f) << ray.from.x;
    }
    // A 10 cm sphere 1 cm clear of the crate's top or side overlaps nothing;
    // 1 cm into it, it does.
    EXPECT_FALSE(sphere_overlaps({0, 0, 113}, 10.0f));
    EXPECT_TRUE(sphere_overlaps({0, 0, 111}, 10.0f));
    EXPECT_FALSE(sphere_overlaps({61, 0, 40}, 10.0f));
    EXPECT_TRUE(sphere_overlaps({59, 0, 40}, 10.0f));
}

} // namespace
