#include "korvelx/empty_render_device.h"
#include "korvelx/merged_font.h"
#include "korvelx/model_render_context.h"
#include "korvelx/text.h"

#include "failure_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

using kvl::Glyph;
using kvl::Matrix4;
using kvl::Text;

// A font of a few glyphs; a missing character gets the substitute, whose
// advance is 255.
class FixtureFont : public kvl::Font {
public:
    FixtureFont(std::map<int32_t, Glyph> glyphs, int32_t pages) : _glyphs(std::move(glyphs)), _pages(pages) {}
    int32_t size() const override { return 1; }
    int32_t line_height() const override { return 1; }
    int32_t texture_height(int32_t) const override { return 1; }
    int32_t texture_width(int32_t) const override { return 1; }
    bool texture_color(int32_t, uint32_t&) const override { return false; }
    kvl::Texture* texture(int32_t) const override { return nullptr; }
    Glyph glyph(int32_t c) const override {
        const auto found = _glyphs.find(c);
        if (found != _glyphs.end())
            return found->second;
        Glyph substitute;
        substitute.xadvance = 255;
        return substitute;
    }
    bool has_glyph(int32_t c) const override { return _glyphs.count(c) != 0; }
    int32_t kerning(int32_t first, int32_t second) const override { return first == 'A' && second == 'V' ? -2 : 0; }
    int32_t num_textures() const override { return _pages; }

private:
    std::map<int32_t, Glyph> _glyphs;
    int32_t _pages;
};

Glyph glyph_on(uint8_t page, uint8_t advance) {
    Glyph g;
    g.page = page;
    g.xadvance = advance;
    return g;
}

class FixtureScreen : public kvl::TextScreen {
public:
    kvl::ShaderParameterSource* shader_parameters() override { return nullptr; }
    const Matrix4& world() const override { return world_matrix; }
    const Matrix4& view() const override { return Matrix4::identity(); }
    const Matrix4& projection() const override { return Matrix4::identity(); }
    float depth() const override { return screen_depth; }
    Matrix4 world_matrix = Matrix4::identity();
    float screen_depth = 0.5f;
};

class TextTest : public ::testing::Test {
protected:
    TextTest() : font({{'a', glyph_on(0, 1)}}, 1), text(screen, font) {
        text.text = "ab";
        text.layout.width = 4.0f;
        text.layout.glyph_count = 2;
        text.layout.lines.resize(1);
    }
    kvl::Vector3 anchor() {
        EXPECT_TRUE(text.prepare_draw());
        return text.transform().translation();
    }
    FixtureScreen screen;
    FixtureFont font;
    Text text;
};

TEST_F(TextTest, AnchorsByAlignment) {
    text.size[0] = 2.0f; // hw = 1 x layout width 4
    text.size[1] = 2.0f; // hh = 1 x one line
    text.position[0] = 10.0f;
    text.position[1] = 20.0f;
    struct Case {
        int32_t horizontal, vertical;
        float x, y;
    };
    const Case cases[] = {
        {0, 0, 10, -20}, {1, 0, 14, -20}, {5, 0, 14, -20}, {2, 0, 6, -20},
        {0, 3, 10, -21}, {0, 4, 10, -19}, {7, 9, 10, -20},
    };
    for (const Case& c : cases) {
        text.horizontal_alignment = c.horizontal;
        text.vertical_alignment = c.vertical;
        const kvl::Vector3 at = anchor();
        EXPECT_FLOAT_EQ(at.x, c.x) << c.horizontal << "/" << c.vertical;
        EXPECT_FLOAT_EQ(at.y, c.y) << c.horizontal << "/" << c.vertical;
    }
}

TEST_F(TextTest, ScaleFollowsTheLayoutUnlessAbsolute) {
    text.size[0] = 2.0f;
    text.size[1] = 3.0f;
    text.layout.lines.resize(2);
    ASSERT_TRUE(text.prepare_draw());
    EXPECT_FLOAT_EQ(text.transform().m[0][0], 4.0f);
    EXPECT_FLOAT_EQ(text.transform().m[1][1], 3.0f);
    text.layout.width = 8.0f;
    text.prepare_draw();
    EXPECT_FLOAT_EQ(text.transform().m[0][0], 8.0f) << "doubling the width doubles the scale";
    text.absolute_size = true;
    text.prepare_draw();
    EXPECT_FLOAT_EQ(text.transform().m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(text.transform().m[1][1], 1.5f);
    EXPECT_EQ(text.vertex_count(), 8u);
    EXPECT_EQ(text.primitive_count(), 4u);
}

TEST_F(TextTest, RotatesAboutZThenEntersTheScreensWorld) {
    text.absolute_size = true;
    text.size[0] = 2.0f;
    text.size[1] = 2.0f;
    text.rotation = static_cast<float>(M_PI / 2);
    screen.world_matrix.m[3][2] = 5.0f;
    ASSERT_TRUE(text.prepare_draw());
    // x of the glyph space turns into +-y; the screen moves it along z.
    EXPECT_NEAR(std::fabs(text.transform().m[0][1]), 1.0f, 1e-6f);
    EXPECT_NEAR(text.transform().m[0][0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(text.transform().m[3][2], 5.0f);
    EXPECT_EQ(&text.shader_parameters().world(), &text.transform());
}

TEST_F(TextTest, DepthBias) {
    EXPECT_FLOAT_EQ(kvl::text_depth_bias(0.5f, 0), 0.5f);
    EXPECT_FLOAT_EQ(kvl::text_depth_bias(0.0f, 3), 3e-10f);
    EXPECT_FLOAT_EQ(kvl::text_depth_bias(-2.0f, 1), -2.0f + 2e-5f);
    text.order = 4;
    screen.screen_depth = 0.0f;
    ASSERT_TRUE(text.prepare_draw());
    EXPECT_FLOAT_EQ(text.depth_bias(), 4e-10f);
}

TEST_F(TextTest, EmptyTextHasNothingToDraw) {
    text.text.clear();
    EXPECT_FALSE(text.prepare_draw());
    EXPECT_EQ(text.vertex_count(), 0u);
}

// Keeps the atoms it is handed.
class KeepingDevice : public kvl::EmptyRenderDevice {
public:
    const kvl::ImageFormat& frame_format() override { return format; }
    void submit_indexed_atom(const kvl::RenderAtom& atom) override { atoms.push_back(atom); }
    kvl::ImageFormat format{};
    std::vector<kvl::RenderAtom> atoms;
};

// Counts look-ups; the generation is set by the test.
class CountingTemplates : public kvl::ModelTemplateSource {
public:
    kvl::RenderTemplate* find(kvl::idstring) override {
        ++lookups;
        return nullptr;
    }
    uint32_t generation() const override { return current; }
    const std::vector<kvl::idstring>& technique_names() const override { return names; }
    uint32_t current = 1;
    int lookups = 0;
    std::vector<kvl::idstring> names;
};

TEST_F(TextTest, RenderHandsOneAtomUnlessEmpty) {
    KeepingDevice device;
    CountingTemplates templates;
    kvl::model_render_context().templates = &templates;
    text.text.clear();
    text.render(device);
    EXPECT_TRUE(device.atoms.empty()) << "an empty text hands nothing to the device";
    text.text = "ab";
    text.render(device);
    text.render(device);
    templates.current = 2;
    text.render(device);
    kvl::model_render_context().templates = nullptr;
    ASSERT_EQ(device.atoms.size(), 3u);
    EXPECT_EQ(templates.lookups, 2) << "looked up again only when the generation moved";
    const kvl::RenderAtom& atom = device.atoms.back();
    EXPECT_EQ(atom.vertex_count, 8u);
    EXPECT_EQ(atom.primitive_count, 4u);
    EXPECT_EQ(atom.indices, &text.indices());
    ASSERT_EQ(atom.geometry.size(), 1u);
    EXPECT_EQ(atom.geometry[0], &text.geometry());
    EXPECT_EQ(atom.parameters, &text.shader_parameters());
    EXPECT_FLOAT_EQ(atom.sort_depth, text.depth_bias());
}

TEST(TextIndices, QuadPatternFromTheFirstIndex) {
    struct Case {
        uint32_t first, count;
        std::vector<uint16_t> expected;
    };
    const Case cases[] = {
        {6, 12, {4, 5, 6, 6, 7, 4, 8, 9, 10, 10, 11, 8}},
        {0, 7, {0, 1, 2, 2, 3, 0, 4}}, // exactly the count asked for
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> out(c.count + 4, 0xDEAD);
        uint16_t* end = kvl::write_text_indices(out.data(), c.first, c.count);
        EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + c.count), c.expected);
        for (size_t i = c.count; i < out.size(); ++i)
            EXPECT_EQ(out[i], 0xDEAD) << "written past the count at " << i;
        EXPECT_EQ(end, c.count ? out.data() + c.count : nullptr);
    }
}

TEST_F(TextTest, ProducersDescribeTheGlyphs) {
    uint32_t type = 0, count = 0;
    text.indices().describe(type, count);
    EXPECT_EQ(count, 12u);
    EXPECT_EQ(text.indices().update_kind(), kvl::UPDATE_DYNAMIC);
    kvl::ChannelList channels;
    text.geometry().describe(channels, count);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(kvl::vertex_size(channels), 24u);
    EXPECT_TRUE(text.geometry().is_a(0x28C62C02));
    EXPECT_TRUE(text.geometry().is_a(0x5B504537));
    EXPECT_TRUE(text.indices().is_a(0x314956BB));
    EXPECT_TRUE(text.indices().is_a(0x7C0D26DD));
    EXPECT_TRUE(text.indices().is_a(0x2EB43C77));
    EXPECT_TRUE(text.indices().is_a(0x63BE3013));
    EXPECT_FALSE(text.indices().is_a(0x28C62C02));
}

TEST(MergedFont, GlyphsComeFromTheFirstFontThatHasThem) {
    FixtureFont a({{'a', glyph_on(1, 1)}, {'x', glyph_on(0, 2)}}, 3);
    FixtureFont b({{'b', glyph_on(1, 5)}, {'x', glyph_on(0, 9)}}, 2);
    kvl::MergedFont merged({&a, &b});
    EXPECT_EQ(merged.num_textures(), 5);
    EXPECT_EQ(merged.glyph('a').page, 1);
    EXPECT_EQ(merged.glyph('b').page, 1 + 3) << "B's page plus A's page count";
    EXPECT_EQ(merged.glyph('b').xadvance, 5);
    EXPECT_EQ(merged.glyph('x').xadvance, 2) << "A comes first";
    EXPECT_EQ(merged.glyph('?').xadvance, 255) << "the first font's substitute";
    EXPECT_TRUE(merged.has_glyph('b'));
    EXPECT_FALSE(merged.has_glyph('?'));
    EXPECT_EQ(merged.kerning('A', 'V'), -2);
    EXPECT_NE(kvl_test::failure_of([] { kvl::MergedFont none({}); }).find("Must have at least one font."),
              std::string::npos);
}

TEST_F(TextTest, MultiPageFontRefusesTheShaderSource) {
    FixtureFont two_pages({}, 2);
    Text other(screen, two_pages);
    const std::string failure = kvl_test::failure_of([&] { other.shader_parameters().custom_source(); });
    EXPECT_NE(failure.find("owner->_font->num_textures()==1"), std::string::npos) << failure;
    EXPECT_NE(failure.find("Multitextured fonts nut supported"), std::string::npos) << failure;
    EXPECT_EQ(text.shader_parameters().custom_source(), nullptr);
}

} // namespace
