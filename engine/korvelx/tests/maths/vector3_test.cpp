#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/error.h"
#include "maths_expect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using kvl::Vector3;
using kvl_test::near;

TEST(Vector3, NegationFlipsTheSignOfZero) {
    const Vector3 n = -Vector3(0.0f, -0.0f, 2.0f);
    EXPECT_TRUE(std::signbit(n.x));
    EXPECT_FALSE(std::signbit(n.y));
    EXPECT_EQ(n.z, -2.0f);
}

TEST(Vector3, EqualityIsExactAndFalseForNaN) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Vector3(1, 2, 3), Vector3(1, 2, 3));
    EXPECT_NE(Vector3(nan, 0, 0), Vector3(nan, 0, 0));
}

TEST(Vector3, NormalizedComparesTheSquaredLengthInSinglePrecision) {
    EXPECT_EQ(kvl::normalized(Vector3(0.0011f, 0, 0)), Vector3(1, 0, 0));
    try {
        kvl::normalized(Vector3(0.0009f, 0, 0));
        FAIL();
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find(" V.lensqr()>0.000001f "), std::string::npos) << e.what();
    }
}

TEST(Vector3, ShortVectorsNormaliseToZero) {
    EXPECT_EQ(kvl::normalized_or_zero(Vector3(0.00009f, 0, 0)), Vector3());
    EXPECT_TRUE(near(kvl::normalized_or_zero(Vector3(0, 3, 4)), Vector3(0, 0.6f, 0.8f)));
}

TEST(Vector3, TriangleNormalFollowsTheWindingAndDegeneratesToZero) {
    // (c - a) x (b - a) for a counter-clockwise triangle seen from +z points down.
    EXPECT_TRUE(near(kvl::triangle_normal(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)), Vector3(0, 0, -1)));
    EXPECT_EQ(kvl::triangle_normal(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0)), Vector3());
}

TEST(Vector3, TextFormHasBlanksBeforeCommas) {
    std::ostringstream out;
    out << Vector3(1, 2.5f, -3);
    EXPECT_EQ(out.str(), "(1 ,2.5 ,-3)");
}

TEST(Nice, RejectsInfinityAndNaNInEveryComponent) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(kvl::nice(Vector3(1, 2, 3)));
    EXPECT_FALSE(kvl::nice(Vector3(1, inf, 3)));
    EXPECT_FALSE(kvl::nice(Vector3(1, 2, nan)));
    EXPECT_FALSE(kvl::nice(-inf));
}

} // namespace
