// Rays, capsule sweeps and overlaps on known layouts; the expected numbers
// are the layouts' own geometry.
#include "physics_test_support.h"

#include <cmath>
#include <string>

namespace {

struct CollectHits : NxUserRaycastReport {
    bool onHit(const NxRaycastHit& hit) override {
        hits.push_back(hit);
        return true;
    }
    std::vector<NxRaycastHit> hits;
};

class Queries : public physics_test::PhysicsFixture {
protected:
    std::vector<NxRaycastHit> ray(const NxVec3& from, NxVec3 dir, NxShapesType types = NX_ALL_SHAPES,
                                  NxReal maxDist = NX_MAX_REAL, NxU32 groups = 0xFFFFFFFFu) {
        dir.normalize();
        CollectHits report;
        const NxU32 count = scene->raycastAllShapes(NxRay(from, dir), report, types, groups, maxDist);
        EXPECT_EQ(count, report.hits.size());
        return report.hits;
    }
};

TEST_F(Queries, RaysOnBoxesAndSpheres) {
    NxActor* cube = box({0, 0, 0}, {1, 1, 1}, 0);
    NxActor* ball = sphere({5, 0, 0}, 0.5f, 1);
    scene->setGravity({0, 0, 0});
    const struct {
        NxVec3 from, dir;
        std::vector<std::pair<NxActor*, NxReal>> hits; // actor, distance
        std::vector<NxVec3> normals;
    } cases[] = {
        {{-5, 0, 0}, {1, 0, 0}, {{cube, 4.0f}, {ball, 9.5f}}, {{-1, 0, 0}, {-1, 0, 0}}},
        {{0, 0, 10}, {0, 0, -1}, {{cube, 9.0f}}, {{0, 0, 1}}},
        {{5, 0, 10}, {0, 0, -1}, {{ball, 9.5f}}, {{0, 0, 1}}},
        // Off the sphere's centre by 0.3: it meets the surface 0.4 above the centre.
        {{5, 0.3f, 10}, {0, 0, -1}, {{ball, 9.6f}}, {{0, 0.6f, 0.8f}}},
        // Along a diagonal onto the cube's corner region: the +x face at y = z = 0.5.
        {{4, 0.5f, 0.5f}, {-1, 0, 0}, {{cube, 3.0f}}, {{1, 0, 0}}},
        {{0, 5, 0}, {0, 1, 0}, {}, {}},
    };
    for (const auto& c : cases) {
        const auto hits = ray(c.from, c.dir);
        ASSERT_EQ(hits.size(), c.hits.size()) << c.from.x << "," << c.from.y << "," << c.from.z;
        for (size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(&hits[i].shape->getActor(), c.hits[i].first);
            EXPECT_NEAR(hits[i].distance, c.hits[i].second, 1e-3f);
            const NxVec3 impact = c.from + c.dir * c.hits[i].second;
            EXPECT_NEAR((hits[i].worldImpact - impact).magnitude(), 0.0f, 1e-3f);
            EXPECT_NEAR((hits[i].worldNormal - c.normals[i]).magnitude(), 0.0f, 1e-3f);
        }
    }
    // Limits: distance, static or dynamic shapes, collision groups.
    EXPECT_EQ(ray({-5, 0, 0}, {1, 0, 0}, NX_ALL_SHAPES, 3.9f).size(), 0u);
    EXPECT_EQ(ray({-5, 0, 0}, {1, 0, 0}, NX_ALL_SHAPES, 4.1f).size(), 1u);
    ASSERT_EQ(ray({-5, 0, 0}, {1, 0, 0}, NX_DYNAMIC_SHAPES).size(), 1u);
    EXPECT_EQ(&ray({-5, 0, 0}, {1, 0, 0}, NX_DYNAMIC_SHAPES)[0].shape->getActor(), ball);
    ball->getShapes()[0]->setGroup(3);
    EXPECT_EQ(ray({-5, 0, 0}, {1, 0, 0}, NX_ALL_SHAPES, NX_MAX_REAL, ~(1u << 3)).size(), 1u);
    EXPECT_EQ(ray({-5, 0, 0}, {1, 0, 0}, NX_ALL_SHAPES, NX_MAX_REAL, 1u << 3).size(), 1u);
}

// A body gliding 5 cm a fetch, six metres in all: far past the room its
// query leaf was given ahead, many fetches within it. Each fetch's rays find
// it where constant velocity puts it.
TEST_F(Queries, RaysFindAGlidingBodyWhereEachFetchLeftIt) {
    scene->setGravity({0, 0, 0});
    NxActor* glider = box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 1);
    glider->setLinearVelocity({3, 0, 0});
    for (int frame = 1; frame <= 120; ++frame) {
        step();
        const NxReal x = 3.0f * static_cast<NxReal>(frame) / 60.0f;
        const auto down = ray({x + 0.45f, 0, 10}, {0, 0, -1});
        ASSERT_EQ(down.size(), 1u) << "frame " << frame;
        EXPECT_NEAR(down[0].distance, 9.5f, 1e-3f) << "frame " << frame;
        EXPECT_TRUE(ray({x - 0.55f, 0, 10}, {0, 0, -1}).empty()) << "frame " << frame;
        EXPECT_TRUE(ray({x + 0.55f, 0, 10}, {0, 0, -1}).empty()) << "frame " << frame;
        const auto back = ray({10, 0, 0}, {-1, 0, 0});
        ASSERT_EQ(back.size(), 1u) << "frame " << frame;
        EXPECT_NEAR(back[0].distance, 10.0f - (x + 0.5f), 1e-3f) << "frame " << frame;
    }
}

// Gliding bodies queried only now and then, after one to thirty fetches
// without a query: each query finds the slow body (5 cm a fetch) where
// constant velocity puts it, nothing where it was, and nothing of a fast one
// (50 cm a fetch) released between the fetches and the query.
TEST_F(Queries, QueriesAfterQuietFetchesFindBodiesWhereTheLastFetchLeftThem) {
    scene->setGravity({0, 0, 0});
    NxActor* glider = box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 1);
    glider->setLinearVelocity({3, 0, 0});
    int frame = 0;
    for (const int quiet : {1, 7, 30, 2}) {
        NxActor* fast = box({0, 0, -3}, {0.5f, 0.5f, 0.5f}, 1);
        fast->setLinearVelocity({30, 0, 0});
        step(quiet);
        frame += quiet;
        scene->releaseActor(*fast);
        const NxReal x = 3.0f * static_cast<NxReal>(frame) / 60.0f;
        const std::string when = "frame " + std::to_string(frame);
        const auto down = ray({x + 0.45f, 0, 10}, {0, 0, -1});
        ASSERT_EQ(down.size(), 1u) << when;
        EXPECT_NEAR(down[0].distance, 9.5f, 1e-3f) << when;
        EXPECT_TRUE(ray({x - 0.55f, 0, 10}, {0, 0, -1}).empty()) << when;
        // Along the fast body's line, from where it started to far ahead.
        EXPECT_TRUE(ray({-1, 0, -3}, {1, 0, 0}, NX_ALL_SHAPES, 40).empty()) << when;
        NxShape* shapes[4];
        NxBounds3 around;
        around.set({x - 0.4f, -0.4f, -0.4f}, {x + 0.4f, 0.4f, 0.4f});
        ASSERT_EQ(scene->overlapAABBShapes(around, NX_ALL_SHAPES, 4, shapes, nullptr), 1u) << when;
        EXPECT_EQ(&shapes[0]->getActor(), glider) << when;
        NxBounds3 behind;
        behind.set({x - 1.4f, -0.4f, -0.4f}, {x - 0.6f, 0.4f, 0.4f});
        EXPECT_EQ(scene->overlapAABBShapes(behind, NX_ALL_SHAPES, 4, shapes, nullptr), 0u) << when;
        // A ball of radius 0.1 dropped from 10 m onto the box's top at 0.5.
        const NxCapsule ball({x, 0, 10}, {x, 0, 10}, 0.1f);
        NxSweepQueryHit hits[2];
        ASSERT_EQ(scene->linearCapsuleSweep(ball, {0, 0, -20}, NX_SF_DYNAMICS, nullptr, 2, hits, nullptr), 1u)
            << when;
        EXPECT_NEAR(hits[0].t, (10.0f - 0.1f - 0.5f) / 20.0f, 1e-3f) << when;
    }
}

// Unlimited rays down and up across a floating box and ball, 5 cm apart, the
// pair set down at twenty places in turn: each ray meets what its line
// meets, where the geometry puts it, and nothing where it passes beside both.
TEST_F(Queries, UnlimitedRaysMeetOnlyWhatTheirLineMeets) {
    scene->setGravity({0, 0, 0});
    int hitsChecked = 0, missesChecked = 0;
    for (int place = 0; place < 20; ++place) {
        const NxReal c = 0.05f * static_cast<NxReal>(place);
        NxActor* cube = box({c, 0, 0}, {0.5f, 0.5f, 0.5f}, 1);
        const NxVec3 centre(c + 3, 0, 0);
        NxActor* ball = sphere(centre, 0.5f, 1);
        step();
        for (int i = -20; i <= 80; ++i) {
            for (const NxReal y : {0.0f, 0.3f}) {
                const NxReal x = c + 0.05f * static_cast<NxReal>(i);
                const NxReal rho = std::hypot(x - centre.x, y);
                // Within 2 mm of an outline the answer is the margin's rounding.
                if (std::fabs(std::fabs(x - c) - 0.5f) < 2e-3f || std::fabs(rho - 0.5f) < 2e-3f)
                    continue;
                const NxActor* expected = std::fabs(x - c) < 0.5f ? cube : rho < 0.5f ? ball : nullptr;
                for (const NxReal up : {1.0f, -1.0f}) {
                    const NxVec3 from(x, y, 10 * up);
                    const auto hits = ray(from, {0, 0, -up});
                    const std::string where = "x " + std::to_string(x) + " y " + std::to_string(y) +
                                              (up > 0 ? " down" : " up");
                    ASSERT_EQ(hits.size(), expected ? 1u : 0u) << where;
                    if (!expected) {
                        ++missesChecked;
                        continue;
                    }
                    ++hitsChecked;
                    EXPECT_EQ(&hits[0].shape->getActor(), expected) << where;
                    if (expected == cube) {
                        EXPECT_NEAR(hits[0].distance, 9.5f, 1e-3f) << where;
                        continue;
                    }
                    // Bullet's ray cast stops within a centimetre of a round
                    // surface (its tolerance: a squared distance of 1e-4).
                    const NxVec3 impact = from + NxVec3(0, 0, -up) * hits[0].distance;
                    const NxReal outside = (impact - centre).magnitude() - 0.5f;
                    EXPECT_GT(outside, -1e-3f) << where;
                    EXPECT_LT(outside, 1e-2f) << where;
                }
            }
        }
        scene->releaseActor(*cube);
        scene->releaseActor(*ball);
    }
    EXPECT_GT(hitsChecked, 20 * 40);
    EXPECT_GT(missesChecked, 20 * 200);
}

TEST_F(Queries, RayNamesTheCompoundChildItHits) {
    NxBoxShapeDesc left, right;
    left.dimensions = right.dimensions = {0.5f, 0.5f, 0.5f};
    left.localPose.t = {-2, 0, 0};
    right.localPose.t = {2, 0, 0};
    NxActorDesc desc;
    desc.shapes = {&left, &right};
    NxActor* pair = scene->createActor(desc);
    const auto hits = ray({2, 0, 5}, {0, 0, -1});
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].shape, pair->getShapes()[1]);
    EXPECT_NEAR(hits[0].distance, 4.5f, 1e-3f);
}

TEST_F(Queries, CapsuleSweepAtABoxEdge) {
    box({0, 0, 0}, {1, 1, 1}, 0);
    // An upright capsule whose axis passes 0.2 beside the box's vertical edge
    // at (-1, 1): it touches the edge when its axis is 0.5 from it.
    const NxCapsule capsule({-5, 1.2f, -0.5f}, {-5, 1.2f, 0.5f}, 0.5f);
    NxSweepQueryHit hits[4];
    const NxU32 count =
        scene->linearCapsuleSweep(capsule, {10, 0, 0}, NX_SF_STATICS | NX_SF_DYNAMICS | NX_SF_ALL_HITS, nullptr, 4,
                                  hits, nullptr);
    ASSERT_EQ(count, 1u);
    const NxReal axisX = -1 - std::sqrt(0.25f - 0.04f);
    EXPECT_NEAR(hits[0].t, (axisX + 5) / 10, 2e-3f);
    // The normal is the cast's own estimate, good to a few hundredths.
    EXPECT_NEAR(hits[0].normal.x, (axisX + 1) / 0.5f, 0.05f);
    EXPECT_NEAR(hits[0].normal.y, 0.2f / 0.5f, 0.05f);
    // Past the edge by more than the radius it misses.
    const NxCapsule wide({-5, 1.6f, -0.5f}, {-5, 1.6f, 0.5f}, 0.5f);
    EXPECT_EQ(scene->linearCapsuleSweep(wide, {10, 0, 0}, 11, nullptr, 4, hits, nullptr), 0u);
}

TEST_F(Queries, SweepKeepsUpToTheGivenNumberOfHitsNearestFirst) {
    for (int i = 0; i < 5; ++i)
        box({2.0f + 2 * i, 0, 0}, {0.5f, 0.5f, 0.5f}, 0);
    const NxCapsule capsule({0, 0, -0.2f}, {0, 0, 0.2f}, 0.25f);
    NxSweepQueryHit hits[3];
    ASSERT_EQ(scene->linearCapsuleSweep(capsule, {20, 0, 0}, 11, nullptr, 3, hits, nullptr), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(hits[i].t, (2.0f + 2 * i - 0.5f - 0.25f) / 20, 1e-3f) << i;
    // Without all hits, the nearest only.
    EXPECT_EQ(scene->linearCapsuleSweep(capsule, {20, 0, 0}, NX_SF_STATICS, nullptr, 3, hits, nullptr), 1u);
}

TEST_F(Queries, OverlapsOfAKnownLayout) {
    // Boxes of half size 0.5 at x = 0, 3, 6; a ball at (0, 3, 0).
    NxActor* b0 = box({0, 0, 0}, {0.5f, 0.5f, 0.5f}, 0);
    NxActor* b3 = box({3, 0, 0}, {0.5f, 0.5f, 0.5f}, 0);
    NxActor* b6 = box({6, 0, 0}, {0.5f, 0.5f, 0.5f}, 0);
    scene->setGravity({0, 0, 0});
    NxActor* ball = sphere({0, 3, 0}, 0.5f, 1);
    auto actors = [](NxShape** shapes, NxU32 n) {
        std::set<NxActor*> out;
        for (NxU32 i = 0; i < n; ++i)
            out.insert(&shapes[i]->getActor());
        return out;
    };
    NxShape* shapes[8];
    using Set = std::set<NxActor*>;
    NxU32 n = scene->overlapSphereShapes(NxSphere({3, 0, 0}, 1.0f), NX_ALL_SHAPES, 8, shapes, nullptr);
    EXPECT_EQ(actors(shapes, n), Set{b3});
    n = scene->overlapSphereShapes(NxSphere({3, 0, 0}, 2.6f), NX_ALL_SHAPES, 8, shapes, nullptr);
    EXPECT_EQ(actors(shapes, n), (Set{b0, b3, b6}));
    n = scene->overlapSphereShapes(NxSphere({3, 0, 0}, 2.4f), NX_ALL_SHAPES, 8, shapes, nullptr);
    EXPECT_EQ(actors(shapes, n), Set{b3});
    n = scene->overlapSphereShapes(NxSphere({0, 1.5f, 0}, 1.1f), NX_DYNAMIC_SHAPES, 8, shapes, nullptr);
    EXPECT_EQ(actors(shapes, n), Set{ball});
    NxBounds3 bounds;
    bounds.set({-0.2f, -0.2f, -0.2f}, {3.2f, 3.2f, 0.2f});
    n = scene->overlapAABBShapes(bounds, NX_ALL_SHAPES, 8, shapes, nullptr);
    EXPECT_EQ(actors(shapes, n), (Set{b0, b3, ball}));
    // A thin box turned 45 degrees about z from (1.5, 1.5) reaches neither
    // axis-aligned neighbour, but its ends reach the ball and b3's corner line.
    const NxBox diagonal({1.5f, 1.5f, 0}, {2.2f, 0.05f, 0.05f}, NxMat33::rotation({0, 0, 1}, -float(M_PI) / 4));
    n = scene->overlapOBBShapes(diagonal, NX_ALL_SHAPES, 8, shapes, nullptr);
    EXPECT_EQ(actors(shapes, n), (Set{b3, ball}));
    // The boxes' near faces are 1.5 from the capsule's axis.
    const NxCapsule capsule({0, -2, 0}, {6, -2, 0}, 1.55f);
    n = scene->overlapCapsuleShapes(capsule, NX_ALL_SHAPES, 8, shapes, nullptr);
    EXPECT_EQ(actors(shapes, n), (Set{b0, b3, b6}));
    EXPECT_FALSE(scene->checkOverlapCapsule(NxCapsule({0, -2, 0}, {6, -2, 0}, 1.45f)));
    // Only as many as the buffer holds, but the count of all.
    EXPECT_EQ(scene->overlapSphereShapes(NxSphere({3, 0, 0}, 2.6f), NX_ALL_SHAPES, 1, shapes, nullptr), 3u);
}

TEST_F(Queries, ShapeOverlapTests) {
    NxActor* cube = box({0, 0, 0}, {1, 1, 1}, 0);
    NxShape& shape = *cube->getShapes()[0];
    const struct {
        const char* name;
        bool expected;
        bool got;
    } cases[] = {
        {"sphere touching the face", true, shape.checkOverlapSphere(NxSphere({1.4f, 0, 0}, 0.5f))},
        {"sphere off the corner", false, shape.checkOverlapSphere(NxSphere({1.4f, 1.4f, 1.4f}, 0.6f))},
        {"box inside", true, shape.checkOverlapOBB(NxBox({0, 0, 0}, {0.1f, 0.1f, 0.1f}, NxMat33()))},
        {"turned box beside the corner", false,
         shape.checkOverlapOBB(NxBox({1.5f, 1.5f, 0}, {1.3f, 0.1f, 0.1f}, NxMat33::rotation({0, 0, 1}, -float(M_PI) / 4)))},
        {"turned box across the corner", true,
         shape.checkOverlapOBB(NxBox({1.5f, 1.5f, 0}, {1.3f, 0.1f, 0.1f}, NxMat33::rotation({0, 0, 1}, float(M_PI) / 4)))},
        {"box bounds apart", false, [&] {
             NxBounds3 b;
             b.set({1.1f, -1, -1}, {2, 1, 1});
             return shape.checkOverlapAABB(b);
         }()},
        {"capsule along the top", true, shape.checkOverlapCapsule(NxCapsule({-3, 0, 1.3f}, {3, 0, 1.3f}, 0.35f))},
        {"capsule above the top", false, shape.checkOverlapCapsule(NxCapsule({-3, 0, 1.4f}, {3, 0, 1.4f}, 0.35f))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST_F(Queries, ActorEnumerationFollowsCreationAndRelease) {
    NxActor* a = box({0, 0, 0}, {1, 1, 1}, 0);
    NxActor* b = sphere({3, 0, 0}, 1, 1);
    NxActor* c = sphere({6, 0, 0}, 1, 1);
    ASSERT_EQ(scene->getNbActors(), 3u);
    EXPECT_EQ(std::vector<NxActor*>(scene->getActors(), scene->getActors() + 3), (std::vector<NxActor*>{a, b, c}));
    scene->releaseActor(*b);
    ASSERT_EQ(scene->getNbActors(), 2u);
    EXPECT_EQ(std::vector<NxActor*>(scene->getActors(), scene->getActors() + 2), (std::vector<NxActor*>{a, c}));
    // A released actor is gone from the queries too.
    EXPECT_EQ(ray({3, 0, 5}, {0, 0, -1}).size(), 0u);
}

} // namespace
