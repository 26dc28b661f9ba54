// The SDK's validity test of shape descriptions, kind by kind.
#include "physics_test_support.h"

#include <limits>
#include <memory>

namespace {

TEST(ShapeDescValidity, EachKindChecksItsOwnSizes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    NxConvexMesh hull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {});
    const auto sphere = [](float r) {
        auto d = std::make_unique<NxSphereShapeDesc>();
        d->radius = r;
        return d;
    };
    const auto box = [](NxVec3 half) {
        auto d = std::make_unique<NxBoxShapeDesc>();
        d->dimensions = half;
        return d;
    };
    const auto capsule = [](float r, float h) {
        auto d = std::make_unique<NxCapsuleShapeDesc>();
        d->radius = r;
        d->height = h;
        return d;
    };
    auto grouped = sphere(1.0f);
    grouped->group = 32;
    auto skinned = sphere(1.0f);
    skinned->skinWidth = -0.5f;
    auto own_skin = sphere(1.0f);
    own_skin->skinWidth = 0.0f;
    auto moved = sphere(1.0f);
    moved->localPose.t.x = nan;
    auto convex = std::make_unique<NxConvexShapeDesc>();
    auto with_hull = std::make_unique<NxConvexShapeDesc>();
    with_hull->meshData = &hull;
    auto mesh = std::make_unique<NxTriangleMeshShapeDesc>();

    const struct {
        const char* what;
        std::unique_ptr<NxShapeDesc> desc;
        bool valid;
    } cases[] = {
        {"sphere", sphere(0.5f), true},
        {"sphere of radius 0", sphere(0.0f), false},
        {"sphere of radius NaN", sphere(nan), false},
        {"flat box", box({1, 1, 0}), true},
        {"box below 0", box({1, -0.01f, 1}), false},
        {"capsule", capsule(0.5f, 0.0002f), true},
        {"capsule without height", capsule(0.5f, 0.0f), false},
        {"group 32", std::move(grouped), false},
        {"skin -0.5", std::move(skinned), false},
        {"skin 0", std::move(own_skin), true},
        {"pose not finite", std::move(moved), false},
        {"convex without mesh", std::move(convex), false},
        {"convex with mesh", std::move(with_hull), true},
        {"mesh without mesh", std::move(mesh), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.desc->isValid(), c.valid) << c.what;
}

} // namespace
