#include "korvelx/geometry/affine_product.h"
#include "korvelx/controllers/ik_chain.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"
#include "failure_text.h"
#include "../scene/transform_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace {

using namespace kvl;

using kvl::test::HALF_PI;

using kvl_test::failure_of;

void expect_rows(const Matrix4& m, const Vector3& r0, const Vector3& r1, const Vector3& r2, float tolerance = 1e-5f) {
    const Vector3 rows[3] = {r0, r1, r2};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m.m[r][c], rows[r][c], tolerance) << "row " << r << " column " << c;
}

void place(Object3D& node, const Vector3& position) {
    node.set_local_position(position);
    node.update_world_transform();
}

// A root, a middle joint and an end, each under the one before; the goal and
// the plane target stand free.
struct Rig {
    void build(const Vector3& middle_at, const Vector3& end_at) {
        root.set_name(idstring("root"));
        middle.set_name(idstring("middle"));
        end.set_name(idstring("end"));
        middle.link(&root);
        end.link(&middle);
        place(root, {0, 0, 0});
        place(middle, middle_at);
        place(end, end_at);
        chain.set_nodes({&root, &middle, &end});
        chain.goal = &goal;
        chain.plane_target = &plane;
        joint.joint = &middle;
        joint.chain = &chain;
    }
    ~Rig() {
        end.unlink();
        middle.unlink();
    }
    // Poses the joints with the solved rotations and answers where the end is.
    Vector3 posed_end() {
        const Vector3 middle_at = middle.local_position();
        const Vector3 end_at = end.local_position();
        root.set_local_rotation(GQuat::from_matrix(chain.rotations()[0]));
        root.update_world_transform();
        middle.set_local_rotation(GQuat::from_matrix(chain.rotations()[1]));
        middle.set_local_position(middle_at);
        middle.update_world_transform();
        end.set_local_position(end_at);
        end.update_world_transform();
        return end.position();
    }
    // A new timer update: the next question solves again.
    static void next_update() { TimerManager::instance()->update(); }

    Object3D root, middle, end, goal, plane;
    IKChainTarget chain;
    IKChainRotationController joint;
};

struct Chain : ::testing::Test, Rig {};

TEST_F(Chain, BonesAlongTheirParentsXGetIdentityBinds) {
    build({10, 0, 0}, {10, 0, 0});
    place(goal, {0, 12, 0});
    place(plane, {-10, 0, 0});
    EXPECT_EQ(chain.solved_stamp(), -1);
    chain.rotation_for(&middle);
    ASSERT_EQ(chain.bind().size(), 2u);
    EXPECT_EQ(chain.bind()[0], Matrix4::identity());
    EXPECT_EQ(chain.bind()[1], Matrix4::identity());
    EXPECT_EQ(chain.lengths(), (std::vector<float>{10, 10}));
    EXPECT_EQ(chain.total_length(), 20.0f);
    EXPECT_EQ(chain.solved_stamp(), TimerManager::instance()->frame_count());
}

TEST_F(Chain, TheEndReachesAGoalWithinReach) {
    const struct {
        const char* what;
        Vector3 middle_at, end_at;
        Vector3 goal_at;
    } cases[] = {
        {"bones along x", {10, 0, 0}, {10, 0, 0}, {6, 12, 3}},
        {"bones along y", {0, 10, 0}, {0, 10, 0}, {-4, 9, 8}},
        {"a bent rest pose", {8, 6, 0}, {3, 0, 4}, {5, 5, -5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig fixture;
        fixture.build(c.middle_at, c.end_at);
        place(fixture.goal, c.goal_at);
        place(fixture.plane, {0, 0, 30});
        fixture.chain.rotation_for(&fixture.middle);
        const Vector3 reached = fixture.posed_end();
        EXPECT_NEAR((reached - c.goal_at).length(), 0.0f, 1e-3f) << to_text(reached);
        // The limb bends in the plane through root, goal and plane target.
        const Vector3 normal = normalized_or_zero(cross(fixture.plane.position() - c.goal_at, -c.goal_at));
        EXPECT_NEAR(dot(fixture.middle.position(), normal), 0.0f, 1e-3f);
    }
}

// Random limbs, rest poses, goals within reach and plane targets, with the
// bones along their parents' x (identity binds) and in bent rest poses.
TEST(ChainRandom, TheEndReachesEveryReachableGoal) {
    std::mt19937 rng(82);
    std::uniform_real_distribution<float> length(5.0f, 25.0f);
    std::uniform_real_distribution<float> unit_interval(0.0f, 1.0f);
    std::normal_distribution<float> normal;
    const auto direction = [&] {
        for (;;) {
            // Drawn one at a time, in g++'s order: the order in which a call's
            // arguments are evaluated is the compiler's.
            const float z = normal(rng), y = normal(rng), x = normal(rng);
            const Vector3 v(x, y, z);
            if (v.length() > 0.1f)
                return v / v.length();
        }
    };
    for (const bool bent : {false, true}) {
        SCOPED_TRACE(bent ? "bent rest poses" : "bones along x");
        int misses = 0;
        for (int i = 0; i < 20000 && misses < 5; ++i) {
            const float a = length(rng), b = length(rng);
            // Clear of the straight and the folded limb, where the bend
            // angle is ill-conditioned.
            const float near_limit = std::fabs(a - b) + 0.05f * (a + b);
            const float far_limit = 0.95f * (a + b);
            const float reach = near_limit + unit_interval(rng) * (far_limit - near_limit);
            const Vector3 goal_at = direction() * reach;
            Vector3 plane_at = direction() * 30.0f;
            if (cross(plane_at - goal_at, -goal_at).length() < 1.0f)
                continue;
            Rig fixture;
            if (bent) {
                const Vector3 second = direction() * b;
                const Vector3 first = direction() * a;
                fixture.build(first, second);
            } else {
                fixture.build({a, 0, 0}, {b, 0, 0});
            }
            place(fixture.goal, goal_at);
            place(fixture.plane, plane_at);
            fixture.chain.rotation_for(&fixture.middle);
            const Vector3 reached = fixture.posed_end();
            // A thousandth of the limb's length.
            if ((reached - goal_at).length() > 1e-3f * (a + b)) {
                ++misses;
                ADD_FAILURE() << "chain " << i << " of bones " << a << " and " << b << " reaches " << to_text(reached)
                              << " for the goal " << to_text(goal_at);
            }
        }
    }
}

TEST_F(Chain, AGoalBeyondReachStretchesTheLimbTowardsIt) {
    build({10, 0, 0}, {10, 0, 0});
    place(goal, {0, 30, 0});
    place(plane, {-10, 0, 0});
    chain.rotation_for(&root);
    // Shoulder 0: the upper bone points at the goal; no bend at the middle.
    expect_rows(chain.rotations()[0], {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    expect_rows(chain.rotations()[1], chain.bind()[1].row(0), chain.bind()[1].row(1), chain.bind()[1].row(2));
}

TEST_F(Chain, CosinesOutsideTheirRangeGiveStraightOrFoldedLimbs) {
    const struct {
        const char* what;
        float upper, lower;
        Vector3 middle_row0;
    } cases[] = {
        // A long upper bone and a goal closer than the difference: straight.
        {"cosine above 1", 10, 4, {1, 0, 0}},
        // A short upper bone: folded back on itself.
        {"cosine below -1", 4, 10, {-1, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rig fixture;
        fixture.build({c.upper, 0, 0}, {c.lower, 0, 0});
        place(fixture.goal, {0, 3, 0});
        place(fixture.plane, {-10, 0, 0});
        fixture.chain.rotation_for(&fixture.middle);
        expect_rows(fixture.chain.rotations()[0], {0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
        EXPECT_NEAR((fixture.chain.rotations()[1].row(0) - c.middle_row0).length(), 0.0f, 1e-5f);
    }
}

TEST_F(Chain, AGoalOnTheRootLeavesFiniteRotations) {
    build({10, 0, 0}, {10, 0, 0});
    place(goal, {0, 0, 0});
    place(plane, {0, 10, 0});
    chain.rotation_for(&middle);
    // Root, goal and plane give no plane: both rotations stay at their binds.
    expect_rows(chain.rotations()[0], {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    expect_rows(chain.rotations()[1], {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
}

TEST_F(Chain, OneSolvePerTimerUpdate) {
    build({10, 0, 0}, {10, 0, 0});
    place(goal, {0, 30, 0});
    place(plane, {-10, 0, 0});
    const Matrix4 first = chain.rotation_for(&root);
    place(goal, {30, 0, 0});
    // The middle joint asks in the same update: the chain is not solved again.
    chain.rotation_for(&middle);
    EXPECT_EQ(chain.rotation_for(&root), first);
    next_update();
    expect_rows(chain.rotation_for(&middle), {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    expect_rows(chain.rotations()[0], {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    EXPECT_EQ(chain.solved_stamp(), TimerManager::instance()->frame_count());
}

TEST_F(Chain, AParentOfTheRootIsTakenOut) {
    Object3D body;
    body.set_local_rotation(GQuat(0, 0, std::sin(HALF_PI / 2), std::cos(HALF_PI / 2)));
    place(body, {5, 5, 0});
    root.link(&body);
    build({10, 0, 0}, {10, 0, 0});
    place(root, {1, 0, 0});
    place(middle, {10, 0, 0});
    place(end, {10, 0, 0});
    const Vector3 root_at = root.position();
    const Vector3 goal_at = root_at + Vector3(3, 12, -4);
    place(goal, goal_at);
    place(plane, {0, 0, 40});
    chain.rotation_for(&root);
    root.set_local_rotation(GQuat::from_matrix(chain.rotations()[0]));
    root.update_world_transform();
    middle.set_local_rotation(GQuat::from_matrix(chain.rotations()[1]));
    middle.update_world_transform();
    end.update_world_transform();
    EXPECT_NEAR((end.position() - goal_at).length(), 0.0f, 1e-3f) << to_text(end.position());
    root.unlink();
}

TEST_F(Chain, TheControllerHandsOnTheJointsRotation) {
    build({10, 0, 0}, {10, 0, 0});
    place(goal, {0, 12, 0});
    place(plane, {-10, 0, 0});
    GQuat q;
    joint.evaluate(0.0f, q);
    const Matrix4 solved = chain.rotations()[1];
    expect_rows(q.to_matrix(), solved.row(0), solved.row(1), solved.row(2));
    Matrix4 m;
    joint.evaluate_matrix(0.0f, m);
    expect_rows(m, solved.row(0), solved.row(1), solved.row(2));
    std::vector<Object3D*> dependencies;
    joint.collect_dependencies(dependencies);
    EXPECT_EQ(dependencies, (std::vector<Object3D*>{&goal, &plane}));
    EXPECT_EQ(joint.type_id(), 4139904759u);
    EXPECT_EQ(chain.type_id(), 1031106060u);
}

TEST_F(Chain, AControllerWithoutJointOrChainLeavesItsOutputs) {
    build({10, 0, 0}, {10, 0, 0});
    for (int missing = 0; missing < 2; ++missing) {
        IKChainRotationController partial = joint;
        if (missing)
            partial.joint = nullptr;
        else
            partial.chain = nullptr;
        GQuat q{1, 2, 3, 4};
        Matrix4 m;
        m.m[0][3] = 5.0f;
        const Matrix4 before = m;
        partial.evaluate(0.0f, q);
        partial.evaluate_matrix(0.0f, m);
        EXPECT_EQ(q, GQuat(1, 2, 3, 4));
        EXPECT_EQ(m, before);
    }
}

TEST_F(Chain, ErrorsOfTheSolver) {
    build({10, 0, 0}, {10, 0, 0});
    place(goal, {0, 12, 0});

    chain.plane_target = nullptr;
    EXPECT_EQ(failure_of([&] { chain.rotation_for(&middle); }),
              "IK solver plane without plane target has not been implemented yet.");
    chain.plane_target = &plane;

    Object3D stray;
    stray.set_name(idstring("stray"));
    LogCapture log;
    EXPECT_EQ(failure_of([&] { chain.rotation_for(&stray); }), "Bone not found in ik chain.");
    EXPECT_TRUE(log.contains("ERR", "Bone stray not found in ik chain.")) << log.lines().size();

    chain.rotations().pop_back();
    EXPECT_NE(failure_of([&] { chain.rotation_for(&middle); })
                  .find("blobs/../Controller:1308 _nodes.size() == _rotations.size() Number of ik bones and rotations "
                        "must be equal!"),
              std::string::npos);
    chain.rotations().pop_back();
    EXPECT_NE(failure_of([&] { chain.solve(); })
                  .find("blobs/../Controller:1523 _rotations.size() >= 2 Rotation vector in ik chain is too small."),
              std::string::npos);
}

TEST_F(Chain, AChainShortOfThreeJointsOrAGoalFailsItsCheck) {
    build({10, 0, 0}, {10, 0, 0});
    place(goal, {0, 12, 0});
    IKChainTarget two;
    two.set_nodes({&root, &middle});
    two.goal = &goal;
    two.plane_target = &plane;
    EXPECT_NE(failure_of([&] { two.rotation_for(&root); }).find("three joints"), std::string::npos);
    two.set_nodes({&root, nullptr, &end});
    EXPECT_NE(failure_of([&] { two.rotation_for(&root); }).find("lacks a joint"), std::string::npos);
    chain.goal = nullptr;
    EXPECT_NE(failure_of([&] { chain.rotation_for(&root); }).find("lacks its goal"), std::string::npos);
}

} // namespace
