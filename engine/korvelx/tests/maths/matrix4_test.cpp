#include "korvelx/utility/maths/angles.h"
#include "korvelx/utility/maths/matrix4.h"
#include "maths_expect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using kvl::Matrix4;
using kvl::Vector3;
using kvl_test::near;

// Reference inverse in double precision by Gauss-Jordan elimination.
Matrix4 reference_inverse(const Matrix4& matrix) {
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j)
            a[i][j] = j < 4 ? matrix.m[i][j] : (j - 4 == i ? 1.0 : 0.0);
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c]))
                pivot = r;
        std::swap(a[c], a[pivot]);
        const double inv = 1.0 / a[c][c];
        for (double& v : a[c])
            v *= inv;
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                const double f = a[r][c];
                for (int j = 0; j < 8; ++j)
                    a[r][j] -= f * a[c][j];
            }
    }
    Matrix4 result;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            result.m[i][j] = static_cast<float>(a[i][j + 4]);
    return result;
}

TEST(Matrix4, InvertMatchesAReferenceInverse) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    for (int n = 0; n < 50; ++n) {
        Matrix4 matrix;
        for (auto& row : matrix.m)
            for (float& v : row)
                v = value(random);
        for (int i = 0; i < 4; ++i)
            matrix.m[i][i] += 4.0f; // well conditioned
        Matrix4 inverse = matrix;
        inverse.invert();
        EXPECT_TRUE(near(inverse, reference_inverse(matrix), 1e-4f));
        EXPECT_TRUE(near(matrix * inverse, Matrix4::identity(), 1e-4f));
    }
}

TEST(Matrix4, InvertOfATransformUndoesIt) {
    Matrix4 transform;
    transform.set_rotation_euler(0.3f, -1.1f, 2.0f);
    transform.set_row(3, Vector3(10, -20, 30));
    Matrix4 inverse = transform;
    inverse.invert();
    const Vector3 p(1, 2, 3);
    EXPECT_TRUE(near(inverse.transform_point(transform.transform_point(p)), p, 1e-4f));
}

TEST(Matrix4, SingularInverseIsNotNice) {
    Matrix4 singular; // all zero
    singular.invert();
    EXPECT_FALSE(kvl::nice(singular));
}

TEST(Matrix4, ProductAppliesTheLeftMatrixFirst) {
    Matrix4 turn;
    turn.set_rotation_euler(0, 0, kvl::PI / 2); // x -> y
    Matrix4 move = Matrix4::identity();
    move.set_row(3, Vector3(5, 0, 0));
    EXPECT_TRUE(near((turn * move).transform_point(Vector3(1, 0, 0)), Vector3(5, 1, 0)));
    EXPECT_TRUE(near((move * turn).transform_point(Vector3(1, 0, 0)), Vector3(0, 6, 0)));
}

TEST(Matrix4, EulerYawAloneTurnsAboutX) {
    Matrix4 matrix;
    matrix.set_rotation_euler(kvl::PI / 2, 0, 0);
    EXPECT_TRUE(near(matrix.row(0), Vector3(1, 0, 0)));
    EXPECT_TRUE(near(matrix.row(1), Vector3(0, 0, 1)));
    EXPECT_TRUE(near(matrix.row(2), Vector3(0, -1, 0)));
    EXPECT_EQ(matrix.translation(), Vector3());
    EXPECT_EQ(matrix.m[3][3], 1.0f);
}

TEST(Matrix4, EulerRoundTripsAwayFromThePoles) {
    const float cases[][3] = {{0.1f, 0.2f, 0.3f}, {-2.0f, 1.2f, 3.0f}, {1.0f, -0.7f, -2.5f}};
    for (const auto& c : cases) {
        Matrix4 matrix;
        matrix.set_rotation_euler(c[0], c[1], c[2]);
        float a1, a2, a3;
        matrix.to_yaw_pitch_roll(a1, a2, a3);
        EXPECT_NEAR(a1, c[0], 1e-5f);
        EXPECT_NEAR(a2, c[1], 1e-5f);
        EXPECT_NEAR(a3, c[2], 1e-5f);
    }
}

TEST(Matrix4, EulerAtThePolePutsEverythingInRoll) {
    Matrix4 matrix = Matrix4::identity();
    matrix.m[0][2] = -1.0f;
    float a1, a2, a3;
    matrix.to_yaw_pitch_roll(a1, a2, a3);
    EXPECT_EQ(a2, 1.5707964f);
    EXPECT_EQ(a1, 0.0f);

    // At the pole yaw and roll turn about one axis; the angles found rebuild
    // the same rotation.
    Matrix4 rotated;
    rotated.set_rotation_euler(0.7f, kvl::PI / 2, 0.4f);
    rotated.to_yaw_pitch_roll(a1, a2, a3);
    EXPECT_EQ(a2, 1.5707964f);
    EXPECT_EQ(a1, 0.0f);
    Matrix4 rebuilt;
    rebuilt.set_rotation_euler(a1, a2, a3);
    EXPECT_TRUE(near(rebuilt, rotated, 1e-5f));
}

TEST(Matrix4, OrthonormalizeMakesRowsOrthonormalAndDropsTinyRows) {
    Matrix4 matrix = Matrix4::identity();
    matrix.set_row(0, Vector3(2, 0, 0));
    matrix.set_row(1, Vector3(1, 3, 0));
    matrix.set_row(2, Vector3(5, 5, 5));
    matrix.set_row(3, Vector3(7, 8, 9));
    matrix.orthonormalize();
    EXPECT_TRUE(near(matrix.row(0), Vector3(1, 0, 0)));
    EXPECT_TRUE(near(matrix.row(1), Vector3(0, 1, 0)));
    EXPECT_TRUE(near(matrix.row(2), Vector3(0, 0, 1)));
    EXPECT_EQ(matrix.row(3), Vector3(7, 8, 9));

    Matrix4 tiny = Matrix4::identity();
    tiny.set_row(0, Vector3(0.00009f, 0, 0));
    tiny.orthonormalize();
    EXPECT_EQ(tiny.row(0), Vector3());
}

TEST(Matrix4, NiceIgnoresTheFourthColumn) {
    Matrix4 matrix = Matrix4::identity();
    matrix.m[2][3] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(kvl::nice(matrix));
    matrix.m[3][1] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(kvl::nice(matrix));
}

TEST(Angles, ConvertInSinglePrecision) {
    EXPECT_EQ(kvl::degrees_to_radians(180.0f), 180.0f * 0.0055555557f * 3.1415927f);
    EXPECT_NEAR(kvl::radians_to_degrees(kvl::PI), 180.0f, 1e-4f);
}

} // namespace
