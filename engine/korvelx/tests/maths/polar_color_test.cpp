#include "korvelx/utility/maths/color.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/polar.h"
#include "maths_expect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using kvl::Polar;
using kvl::Vector3;

TEST(Polar, RoundTripsThroughRectangular) {
    const Vector3 origin(10, 20, 30);
    const Vector3 point(13, 24, 30 + 5);
    Polar polar;
    kvl::rect_to_polar(polar, point, origin);
    EXPECT_NEAR(polar.r, std::sqrt(50.0f), 1e-5f);
    EXPECT_NEAR(polar.pitch, std::asin(5.0f / std::sqrt(50.0f)), 1e-6f);
    EXPECT_NEAR(polar.spin, std::atan2(4.0f, 3.0f), 1e-6f);
    Vector3 back;
    kvl::polar_to_rect(back, polar, origin);
    EXPECT_TRUE(kvl_test::near(back, point, 1e-4f));
}

TEST(Polar, OriginItselfIsAllZero) {
    Polar polar(1, 2, 3);
    kvl::rect_to_polar(polar, Vector3(4, 5, 6), Vector3(4, 5, 6));
    EXPECT_EQ(polar, Polar(0, 0, 0));
}

TEST(Polar, NonFiniteInputsRaiseWithTheValueInTheText) {
    const float inf = std::numeric_limits<float>::infinity();
    Polar polar;
    try {
        kvl::rect_to_polar(polar, Vector3(inf, 0, 0), Vector3());
        FAIL();
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find(" nice(v) rect_to_polar (inf ,0 ,0)"), std::string::npos) << e.what();
    }
    Vector3 v;
    try {
        kvl::polar_to_rect(v, Polar(1, std::nanf(""), 0), Vector3());
        FAIL();
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find(" nice(p) polar_to_rect Polar {1, "), std::string::npos) << e.what();
    }
}

TEST(Polar, TextForm) {
    std::ostringstream out;
    out << Polar(1, 0.5f, -2);
    EXPECT_EQ(out.str(), "Polar {1, 0.5, -2}");
}

TEST(Color, PacksClampedTruncatedChannelsAsArgb) {
    EXPECT_EQ(kvl::Color(1, 0.5f, 0, 2).to_argb32(), 0xFFFF7F00u);
    EXPECT_EQ(kvl::Color(-1, 0.999f, 0.25f, 0).to_argb32(), 0x0000FE3Fu);
    EXPECT_EQ(kvl::Color::to_argb32(0, 0, 1, 0.5f), 0x7F0000FFu);
    EXPECT_EQ(kvl::Color(std::nanf(""), 0, 0, 1).to_argb32(), 0xFF000000u);
}

} // namespace
