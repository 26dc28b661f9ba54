#include "korvelx/materials/texture_animation.h"

#include "../xml/xml_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// One expected frame: where the texture corners (0, 0) and (1, 0) land, and the alpha.
struct ExpectedUvFrame {
    float origin_u, origin_v, corner_u, corner_v, alpha;
};

void expect_uv_frames(const kvl::TextureAnimationFrames& animation, const std::vector<ExpectedUvFrame>& expected,
                      const std::array<float, 4>& start) {
    ASSERT_EQ(animation.frames.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& m = animation.frames[i].transform.m;
        // Row vector (x, y, 0, 1) times the matrix.
        EXPECT_NEAR(m[3][0], expected[i].origin_u, 1e-5f) << i;
        EXPECT_NEAR(m[3][1], expected[i].origin_v, 1e-5f) << i;
        EXPECT_NEAR(m[0][0] + m[3][0], expected[i].corner_u, 1e-5f) << i;
        EXPECT_NEAR(m[0][1] + m[3][1], expected[i].corner_v, 1e-5f) << i;
        EXPECT_EQ(m[2][2], 1.0f) << i;
        EXPECT_EQ(m[3][3], 1.0f) << i;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(animation.frames[i].colour[c], start[c]) << i;
        EXPECT_NEAR(animation.frames[i].colour[3], expected[i].alpha, 1e-6f) << i;
    }
}

TEST(TextureAnimationRead, KeysMakeFramesHeldBySkipAndInheritWhatTheyLack) {
    auto document = kvl_test::parse_text(R"(<uv_animation repeat="true">
        <key offset="0.25 0.5" size="0.5" alpha="0.5" skip="2"/>
        <note offset="9 9"/>
        <key offset="0.75 0.5" rotation="90"/>
        <key size="2 1" rotation="0" alpha="1"/>
    </uv_animation>)");
    const std::array<float, 4> start{0.2f, 0.4f, 0.6f, 0.8f};
    const auto animation = kvl::TextureAnimation::read(*document, start);
    ASSERT_NE(animation, nullptr);
    EXPECT_TRUE(animation->repeat);
    // The first key shows three times; a quarter turn sends (1, 0) to (0, size);
    // the last key keeps the second one's offset.
    expect_uv_frames(*animation,
                     {{0.25f, 0.5f, 0.75f, 0.5f, 0.4f},
                      {0.25f, 0.5f, 0.75f, 0.5f, 0.4f},
                      {0.25f, 0.5f, 0.75f, 0.5f, 0.4f},
                      {0.75f, 0.5f, 0.75f, 1.0f, 0.4f},
                      {0.75f, 0.5f, 2.75f, 0.5f, 0.8f}},
                     start);
    // A quarter turn moves the texture's v axis onto -u.
    const auto& turned = animation->frames[3].transform.m;
    EXPECT_NEAR(turned[1][0], -0.5f, 1e-5f);
    EXPECT_NEAR(turned[1][1], 0.0f, 1e-5f);
}

TEST(TextureAnimationRead, DefaultsAndBrokenSkips) {
    struct Case {
        std::string xml;
        bool repeat;
        size_t frames;
    };
    const Case cases[] = {
        {"<uv_animation/>", false, 0},
        {R"(<uv_animation repeat="false"><key/></uv_animation>)", false, 1},
        {R"(<uv_animation><key skip="-4"/><key skip="1"/></uv_animation>)", false, 3},
        {R"(<uv_animation repeat="yes"><key skip="99999999"/></uv_animation>)", false, 1},
    };
    const std::array<float, 4> white{1.0f, 1.0f, 1.0f, 1.0f};
    for (const Case& c : cases) {
        auto document = kvl_test::parse_text(c.xml);
        const auto animation = kvl::TextureAnimation::read(*document, white);
        EXPECT_EQ(animation->repeat, c.repeat) << c.xml;
        EXPECT_EQ(animation->frames.size(), c.frames) << c.xml;
    }
    // An empty key is the identity with the starting colour.
    auto document = kvl_test::parse_text("<uv_animation><key/></uv_animation>");
    const auto animation = kvl::TextureAnimation::read(*document, {0.5f, 0.5f, 0.5f, 0.25f});
    expect_uv_frames(*animation, {{0.0f, 0.0f, 1.0f, 0.0f, 0.25f}}, {0.5f, 0.5f, 0.5f, 0.25f});
}

} // namespace
