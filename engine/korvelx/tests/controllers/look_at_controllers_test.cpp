#include "korvelx/geometry/affine_product.h"
#include "korvelx/controllers/const_controllers.h"
#include "korvelx/controllers/look_at_controllers.h"
#include "korvelx/scene/object3d.h"
#include "../scene/transform_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace kvl;

using kvl::test::HALF_PI;

// The rotation rows, and no translation.
void expect_rows_at_origin(const Matrix4& m, const Vector3& r0, const Vector3& r1, const Vector3& r2) {
    const Vector3 rows[3] = {r0, r1, r2};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(m.m[r][c], rows[r][c], 1e-5f) << "row " << r << " column " << c;
    EXPECT_EQ(m.translation(), Vector3());
}

float determinant(const Matrix4& m) { return dot(m.row(0), cross(m.row(1), m.row(2))); }

struct LookAt : ::testing::Test {
    LookAt() {
        place(object, {0, -100, 0});
        place(target, {0, 0, 0});
        look.target = &target;
        look.object = &object;
        constrained.target = &target;
        constrained.object = &object;
    }
    static void place(Object3D& node, const Vector3& position) {
        node.set_local_position(position);
        node.update_world_transform();
    }
    Matrix4 look_matrix() {
        Matrix4 m;
        m.m[0][3] = 42.0f; // every call writes the whole matrix
        look.evaluate_matrix(0.0f, m);
        return m;
    }
    Matrix4 constrained_matrix(uint32_t flags) {
        constrained.flags = flags;
        Matrix4 m;
        constrained.evaluate_matrix(0.0f, m);
        return m;
    }
    Object3D object, target;
    LookAtRotationController look;
    LookAtConstrRotationController constrained;
};

TEST_F(LookAt, ZPointsAwayFromTheTargetWithXLevel) {
    expect_rows_at_origin(look_matrix(), {1, 0, 0}, {0, 0, 1}, {0, -1, 0});
    // The quaternion is that of the matrix.
    GQuat q;
    look.evaluate(0.0f, q);
    expect_rows_at_origin(q.to_matrix(), {1, 0, 0}, {0, 0, 1}, {0, -1, 0});
    EXPECT_EQ(look.type_id(), 571633088u);
    EXPECT_EQ(constrained.type_id(), 1738369371u);
}

TEST_F(LookAt, RollTurnsXAndYAboutZ) {
    ConstFloatController roll;
    roll.value = HALF_PI;
    look.roll = &roll;
    // Row 0 becomes the former row 1, row 1 the negated former row 0.
    expect_rows_at_origin(look_matrix(), {0, 0, 1}, {-1, 0, 0}, {0, -1, 0});
}

TEST_F(LookAt, NoDirectionOrADirectionAlongUpGivesTheIdentity) {
    for (const Vector3 position : {Vector3(0, 0, 0), Vector3(0, 0, 50), Vector3(0, 0, -50), Vector3(0, 0.00005f, 0)}) {
        place(object, position);
        expect_rows_at_origin(look_matrix(), {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    }
}

TEST_F(LookAt, AParentsTurnIsTakenOut) {
    Object3D parent;
    parent.set_local_rotation(GQuat(0, 0, std::sin(HALF_PI / 2), std::cos(HALF_PI / 2)));
    parent.update_world_transform();
    object.link(&parent);
    // Under the parent's quarter turn this lies at (0, -100, 0) in the world.
    place(object, {-100, 0, 0});
    ASSERT_NEAR(object.position().y, -100.0f, 1e-4f);
    const Matrix4 local = look_matrix();
    expect_rows_at_origin(affine_product(local, parent.world_transform()), {1, 0, 0}, {0, 0, 1}, {0, -1, 0});
    object.unlink();
}

TEST_F(LookAt, WithoutTargetOrObjectTheOutputsStay) {
    for (int missing = 0; missing < 2; ++missing) {
        LookAtRotationController partial = look;
        LookAtConstrRotationController partial_constrained = constrained;
        (missing ? partial.object : partial.target) = nullptr;
        (missing ? partial_constrained.object : partial_constrained.target) = nullptr;
        Matrix4 m;
        m.m[1][2] = 3.0f;
        const Matrix4 before = m;
        GQuat q{1, 2, 3, 4};
        partial.evaluate_matrix(0.0f, m);
        partial.evaluate(0.0f, q);
        partial_constrained.evaluate_matrix(0.0f, m);
        partial_constrained.evaluate(0.0f, q);
        EXPECT_EQ(m, before);
        EXPECT_EQ(q, GQuat(1, 2, 3, 4));
    }
}

TEST_F(LookAt, ConstrainedZAtTheTargetKeepsYUpOrTurnsItDown) {
    // Look axis z towards the target, up from world z, y follows up.
    expect_rows_at_origin(constrained_matrix(0x2A), {-1, 0, 0}, {0, 0, 1}, {0, 1, 0});
    expect_rows_at_origin(constrained_matrix(0x2A | 0x80), {1, 0, 0}, {0, 0, -1}, {0, 1, 0});
    // Raised above the target, y leans up as far as the look direction allows.
    place(object, {0, -100, 100});
    const Matrix4 raised = constrained_matrix(0x2A);
    EXPECT_NEAR(dot(raised.row(1), raised.row(2)), 0.0f, 1e-6f);
    EXPECT_GT(raised.row(1).z, 0.7f);
}

TEST_F(LookAt, ConstrainedWithoutUpOrLookAxisGivesTheIdentity) {
    expect_rows_at_origin(constrained_matrix(0x2B), {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    expect_rows_at_origin(constrained_matrix(0x0E), {1, 0, 0}, {0, 1, 0}, {0, 0, 1});
}

TEST_F(LookAt, EveryLookAndFollowingAxisMakesARightHandedFrame) {
    place(object, {30, -100, 20});
    const Vector3 towards = normalized_or_zero(target.position() - object.position());
    const struct {
        uint32_t look_axis;
        uint32_t follower_bits;
        int follower;
    } cases[] = {{0, 2, 2}, {0, 1, 1}, {1, 0, 0}, {1, 2, 2}, {2, 0, 0}, {2, 1, 1}};
    for (const auto& c : cases) {
        for (uint32_t away : {0u, 0x10u}) {
            for (uint32_t down : {0u, 0x80u}) {
                SCOPED_TRACE(testing::Message() << "axis " << c.look_axis << " follower " << c.follower << " away "
                                                << away << " down " << down);
                const Matrix4 m = constrained_matrix(2 | c.look_axis << 2 | away | c.follower_bits << 5 | down);
                const Vector3 look = m.row(static_cast<int>(c.look_axis));
                const Vector3 expected_look = away ? -towards : towards;
                EXPECT_NEAR((look - expected_look).length(), 0.0f, 1e-5f);
                EXPECT_NEAR(determinant(m), 1.0f, 1e-4f);
                const float lean = m.row(c.follower).z;
                EXPECT_TRUE(down ? lean < 0.0f : lean > 0.0f) << lean;
            }
        }
    }
}

TEST_F(LookAt, UpComesFromTheUpObjectsAxis) {
    Object3D up;
    // A quarter turn about y: its x axis points down the world z.
    up.set_local_rotation(GQuat(0, std::sin(HALF_PI / 2), 0, std::cos(HALF_PI / 2)));
    up.update_world_transform();
    ASSERT_NEAR(up.world_transform().m[0][2], -1.0f, 1e-6f);
    constrained.up_object = &up;
    // Up source x of the up object (down), y follows: y points down.
    expect_rows_at_origin(constrained_matrix(0x28), {1, 0, 0}, {0, 0, -1}, {0, 1, 0});
    std::vector<Object3D*> dependencies;
    constrained.collect_dependencies(dependencies);
    EXPECT_EQ(dependencies, (std::vector<Object3D*>{&target, &up}));
}

} // namespace
