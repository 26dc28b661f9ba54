// Text layout, glyph quads and drawing, with a small font whose metrics make
// every position a whole number of ems.
#include "korvelx/render/empty_render_device.h"
#include "korvelx/scene/model_render_context.h"
#include "korvelx/geometry/primitive_type.h"
#include "korvelx/text/text.h"

#include "failure_text.h"
#include "text_fixture_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kvl::Matrix4;
using kvl::Text;
using kvl::TextVertex;
using kvl_test::fixture_glyph;
using kvl_test::TextFixtureFont;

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

// Size 10: letters are one em wide and advance one em, at texel (20, 10) of
// a 100 x 50 page; "W" advances five.
TextFixtureFont em_font(int32_t line_height = 10, int32_t pages = 1) {
    TextFixtureFont font(10, line_height, pages);
    for (char c = 'a'; c <= 'z'; ++c)
        font.add(c, fixture_glyph(10, 10, 10, 20, 10));
    font.add(' ', fixture_glyph(10, 0, 0));
    font.add('W', fixture_glyph(50, 50, 10));
    return font;
}

bool same_lines(const std::vector<Text::Line>& a, const std::vector<Text::Line>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].width != b[i].width || a[i].first != b[i].first || a[i].count != b[i].count)
            return false;
    return true;
}

std::string lines_text(const std::vector<Text::Line>& lines) {
    std::string out;
    for (const Text::Line& l : lines)
        out += "(" + std::to_string(l.width) + ", " + std::to_string(l.first) + ", " + std::to_string(l.count) + ") ";
    return out;
}

TEST(TextLayout, LinesByLineFeedsAndWrapping) {
    struct Case {
        const char* text;
        bool wrap;
        std::vector<Text::Line> lines; // width in em, first, count
    };
    const Case cases[] = {
        {"a\nb", false, {{1, 0, 1}, {1, 2, 1}}},
        {"a\n\nb", false, {{1, 0, 1}, {0, 2, 0}, {1, 3, 1}}},
        {"ab\n", false, {{2, 0, 2}}},
        {"abc def", false, {{7, 0, 7}}},
        // Broken at the space, which belongs to neither line.
        {"abc def", true, {{3, 0, 3}, {3, 4, 3}}},
        {"ab cd ef", true, {{2, 0, 2}, {2, 3, 2}, {2, 6, 2}}},
        // A word longer than the width breaks before the letter that overflows.
        {"abcdefg", true, {{4, 0, 4}, {3, 4, 3}}},
        // The overflowing character is the space itself.
        {"abcd efg", true, {{4, 0, 4}, {3, 5, 3}}},
        // A glyph wider than the width stays alone on its line.
        {"Wa", true, {{5, 0, 1}, {1, 1, 1}}},
        {"aW", true, {{1, 0, 1}, {5, 1, 1}}},
        {"", true, {}},
    };
    TextFixtureFont font = em_font();
    FixtureScreen screen;
    for (const Case& c : cases) {
        Text text(screen, &font);
        text.wrap = c.wrap;
        text.horizontal_scale = 0.25f; // the wrap width 1.0 holds four ems
        text.text = c.text;
        text.update();
        EXPECT_TRUE(same_lines(text.lines(), c.lines)) << '"' << c.text << "\" gives " << lines_text(text.lines());
        int32_t total = 0;
        float widest = 0;
        for (const Text::Line& l : c.lines) {
            total += l.count;
            widest = std::max(widest, l.width);
        }
        EXPECT_EQ(text.character_total(), total) << c.text;
        EXPECT_EQ(text.widest_line(), widest) << c.text;
    }
}

TEST(TextLayout, KeepsWholeLinesUpToTheCharacterCap) {
    TextFixtureFont font = em_font();
    FixtureScreen screen;
    Text text(screen, &font);
    const std::string line(100, 'a');
    for (int i = 0; i < 108; ++i)
        text.text += line + "\n";
    text.text += std::string(34, 'b');
    text.update();
    EXPECT_EQ(text.lines().size(), 108u);
    EXPECT_EQ(text.character_total(), 10800);
    ASSERT_EQ(text.wide_text().size(), 108u * 101u + 34u) << "the wide text stays whole";
    uint32_t count = 0;
    kvl::ChannelList channels;
    text.geometry().describe(channels, count);
    EXPECT_EQ(count, 43200u);
}

TEST(TextLayout, DecodesUtf8IntoOneUnitPerCharacter) {
    TextFixtureFont font = em_font();
    FixtureScreen screen;
    Text text(screen, &font);
    text.text = "a\xC3\xA9z"; // a, e acute, z
    text.update();
    EXPECT_EQ(text.wide_text(), std::u16string(u"a\u00E9z"));
    ASSERT_EQ(text.lines().size(), 1u);
    EXPECT_EQ(text.lines()[0].count, 3);
}

// The quads of "a" over "aaa": two lines of a box three ems wide and two
// lines high, so a quad corner at em (e, line) lands at x = 2e/3 - 1,
// y = 1 - line.
class TextQuads : public ::testing::Test {
protected:
    TextQuads() : font(em_font()), text(screen, &font) {
        text.text = "a\naaa";
        text.color[1] = 0.0f;
        text.color[2] = 0.0f;
        text.update();
    }
    std::vector<TextVertex> vertices(uint32_t first, uint32_t count) {
        std::vector<TextVertex> out(count + 1, TextVertex{-9, -9, -9, 0xDEADBEEF, -9, -9});
        text.geometry().produce(out.data(), first, count);
        EXPECT_EQ(out.back().color, 0xDEADBEEFu) << "written past the count";
        out.pop_back();
        return out;
    }
    // Left and right x of the quad of character q.
    std::pair<float, float> span(const std::vector<TextVertex>& v, size_t q) { return {v[4 * q + 1].x, v[4 * q].x}; }
    FixtureScreen screen;
    TextFixtureFont font;
    Text text;
};

TEST_F(TextQuads, CornersColourAndTextureCoordinates) {
    const std::vector<TextVertex> v = vertices(0, 16);
    const float third = 1.0f / 3.0f;
    // Alignment 0: the short line centred in the box.
    const TextVertex expected[4] = {
        {third, 1, 0, 0xFFFF0000, 0.3f, 0.2f},
        {-third, 1, 0, 0xFFFF0000, 0.2f, 0.2f},
        {-third, 0, 0, 0xFFFF0000, 0.2f, 0.4f},
        {third, 0, 0, 0xFFFF0000, 0.3f, 0.4f},
    };
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(v[k].x, expected[k].x, 1e-6f) << k;
        EXPECT_EQ(v[k].y, expected[k].y) << k;
        EXPECT_EQ(v[k].z, 0.0f) << k;
        EXPECT_EQ(v[k].color, expected[k].color) << k;
        EXPECT_FLOAT_EQ(v[k].u, expected[k].u) << k;
        EXPECT_FLOAT_EQ(v[k].v, expected[k].v) << k;
    }
    EXPECT_EQ(v[4].y, 0.0f) << "the second line starts where the first ends";
    EXPECT_EQ(v[6].y, -1.0f);
    const std::vector<TextVertex> tail = vertices(4, 4);
    EXPECT_EQ(std::memcmp(tail.data(), &v[4], sizeof(TextVertex) * 4), 0) << "vertex 4 on goes to the start";
}

TEST_F(TextQuads, AlignmentsPlaceTheCharactersOfEachLine) {
    struct Case {
        int32_t alignment;
        float first_line[2];  // left and right x of the short line's quad
        float last_quad[2];   // of the long line's last character
    };
    const float t = 1.0f / 3.0f;
    const Case cases[] = {
        {0, {-t, t}, {t, 1}},
        {1, {-1, -t}, {t, 1}},
        {2, {t, 1}, {t, 1}},
        // Cells of the wrap width: 6 ems over 1 and over 3 characters, each
        // character centred in its cell by its own width.
        {5, {2 * (2.5f / 3) - 1, 2 * (3.5f / 3) - 1}, {2 * (4.5f / 3) - 1, 2 * (5.5f / 3) - 1}},
    };
    text.horizontal_scale = 0.1f;
    text.wrap_width = 0.6f;
    for (const Case& c : cases) {
        text.horizontal_alignment = c.alignment;
        const std::vector<TextVertex> v = vertices(0, 16);
        EXPECT_NEAR(span(v, 0).first, c.first_line[0], 1e-5f) << c.alignment;
        EXPECT_NEAR(span(v, 0).second, c.first_line[1], 1e-5f) << c.alignment;
        EXPECT_NEAR(span(v, 3).first, c.last_quad[0], 1e-5f) << c.alignment;
        EXPECT_NEAR(span(v, 3).second, c.last_quad[1], 1e-5f) << c.alignment;
    }
}

TEST_F(TextQuads, MultiPageFontsAreRefused) {
    TextFixtureFont two_pages = em_font(10, 2);
    text.set_font(&two_pages);
    text.update();
    const std::string geometry = kvl_test::failure_of([&] { vertices(0, 4); });
    EXPECT_NE(geometry.find("owner->_font->num_textures() == 1"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Multitextured fonts not supported"), std::string::npos) << geometry;
    const std::string parameters = kvl_test::failure_of([&] { text.shader_parameters().texture(0); });
    EXPECT_NE(parameters.find("owner->_font->num_textures()==1"), std::string::npos) << parameters;
    EXPECT_NE(parameters.find("Multitextured fonts nut supported"), std::string::npos) << parameters;
    text.set_font(&font);
    EXPECT_EQ(text.shader_parameters().texture(7), font.texture(0)) << "every channel gives the page";
}

TEST(TextUpdate, RaisesTheProducersVersionsAndSetTextOnlyOnChange) {
    TextFixtureFont font = em_font();
    FixtureScreen screen;
    Text text(screen, &font);
    text.set_text("ab");
    EXPECT_EQ(text.character_total(), 2);
    const uint32_t geometry = text.geometry().version();
    const uint32_t indices = text.indices().version();
    text.set_text("ab");
    EXPECT_EQ(text.geometry().version(), geometry) << "the same text lays out nothing";
    text.set_text("abc");
    EXPECT_EQ(text.geometry().version(), geometry + 1);
    EXPECT_EQ(text.indices().version(), indices + 1);
    text.text = "a\nb";
    EXPECT_EQ(text.lines().size(), 1u) << "fields change nothing until update";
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
    kvl::RenderTemplate* find(kvl::idstring name) override {
        ++lookups;
        last = name;
        return nullptr;
    }
    uint32_t generation() const override { return current; }
    const std::vector<kvl::idstring>& technique_names() const override { return names; }
    uint32_t current = 1;
    int lookups = 0;
    kvl::idstring last;
    std::vector<kvl::idstring> names;
};

class TextDraw : public ::testing::Test {
protected:
    TextDraw() : font(em_font()), text(screen, &font) {
        text.text = "abcd";
        text.update();
    }
    kvl::Vector3 anchor() {
        EXPECT_TRUE(text.prepare_draw());
        return text.transform().translation();
    }
    FixtureScreen screen;
    TextFixtureFont font;
    Text text;
};

TEST_F(TextDraw, AnchorsByAlignment) {
    text.horizontal_scale = 2.0f; // hw = 1 x widest line 4
    text.line_scale = 2.0f;       // hh = 1 x one line
    text.x = 10.0f;
    text.y = 20.0f;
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

TEST_F(TextDraw, BoxGrowsWithTheTextUnlessFixed) {
    text.horizontal_scale = 2.0f;
    text.line_scale = 3.0f;
    text.text = "abcd\nab";
    text.update();
    ASSERT_TRUE(text.prepare_draw());
    EXPECT_FLOAT_EQ(text.transform().m[0][0], 4.0f);
    EXPECT_FLOAT_EQ(text.transform().m[1][1], 3.0f);
    text.fixed_box = true;
    text.prepare_draw();
    EXPECT_FLOAT_EQ(text.transform().m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(text.transform().m[1][1], 1.5f);
}

TEST_F(TextDraw, RotatesAboutZThenEntersTheScreensWorld) {
    text.fixed_box = true;
    text.horizontal_scale = 2.0f;
    text.line_scale = 2.0f;
    text.rotation = static_cast<float>(M_PI / 2);
    screen.world_matrix.m[3][2] = 5.0f;
    ASSERT_TRUE(text.prepare_draw());
    EXPECT_NEAR(std::fabs(text.transform().m[0][1]), 1.0f, 1e-6f);
    EXPECT_NEAR(text.transform().m[0][0], 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(text.transform().m[3][2], 5.0f);
    EXPECT_EQ(&text.shader_parameters().world(), &text.transform());
    EXPECT_EQ(text.shader_parameters().transform_source(), &text.shader_parameters());
}

TEST_F(TextDraw, DepthBias) {
    EXPECT_FLOAT_EQ(kvl::text_depth_bias(0.5f, 0), 0.5f);
    EXPECT_FLOAT_EQ(kvl::text_depth_bias(0.0f, 3), 3e-10f);
    EXPECT_FLOAT_EQ(kvl::text_depth_bias(-2.0f, 1), -2.0f + 2e-5f);
    text.depth_layer = 4;
    screen.screen_depth = 0.0f;
    ASSERT_TRUE(text.prepare_draw());
    EXPECT_FLOAT_EQ(text.depth_bias(), 4e-10f);
}

TEST_F(TextDraw, RenderHandsOneAtomAndLooksTheTemplateUpOnlyWhenItMoved) {
    KeepingDevice device;
    CountingTemplates templates;
    kvl::model_render_context().templates = &templates;
    text.render(device);
    text.render(device);
    templates.current = 2;
    text.render(device);
    kvl::model_render_context().templates = nullptr;
    ASSERT_EQ(device.atoms.size(), 3u);
    EXPECT_EQ(templates.lookups, 2);
    EXPECT_EQ(templates.last, kvl::idstring("Text"));
    const kvl::RenderAtom& atom = device.atoms.back();
    EXPECT_EQ(atom.vertex_count, 16u);
    EXPECT_EQ(atom.primitive_count, 8u);
    EXPECT_EQ(atom.indices, &text.indices());
    ASSERT_EQ(atom.geometry.size(), 1u);
    EXPECT_EQ(atom.geometry[0], &text.geometry());
    EXPECT_EQ(atom.parameters, &text.shader_parameters());
    EXPECT_FLOAT_EQ(atom.sort_depth, text.depth_bias());
}

TEST(TextSkippedDraw, NothingReachesTheDeviceWithoutABox) {
    // A line height below the size gives no height; a text of line feeds no
    // width; both would divide by zero when the quads are placed.
    struct Case {
        const char* text;
        int32_t line_height;
        bool font;
        bool drawn;
    };
    const Case cases[] = {
        {"ab", 10, true, true}, {"", 10, true, false},   {"ab", 9, true, false},
        {"\n", 10, true, false}, {"ab", 10, false, false},
    };
    FixtureScreen screen;
    for (const Case& c : cases) {
        TextFixtureFont font = em_font(c.line_height);
        Text text(screen, c.font ? &font : nullptr);
        text.text = c.text;
        text.update();
        KeepingDevice device;
        text.render(device);
        EXPECT_EQ(device.atoms.size(), c.drawn ? 1u : 0u) << '"' << c.text << "\" " << c.line_height;
    }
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

TEST_F(TextDraw, ProducersDescribeTheGlyphs) {
    uint32_t type = 0, count = 0;
    text.indices().describe(type, count);
    EXPECT_EQ(count, 24u);
    EXPECT_EQ(type, kvl::TRIANGLE_LIST);
    EXPECT_EQ(text.indices().update_kind(), kvl::UPDATE_DYNAMIC);
    kvl::ChannelList channels;
    text.geometry().describe(channels, count);
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(kvl::vertex_size(channels), 24u);
    EXPECT_EQ(text.geometry().update_kind(), kvl::UPDATE_DYNAMIC);
    EXPECT_TRUE(text.geometry().is_a(0x28C62C02));
    EXPECT_TRUE(text.geometry().is_a(0x5B504537));
    EXPECT_TRUE(text.indices().is_a(0x314956BB));
    EXPECT_TRUE(text.indices().is_a(0x7C0D26DD));
    EXPECT_TRUE(text.indices().is_a(0x2EB43C77));
    EXPECT_TRUE(text.indices().is_a(0x63BE3013));
    EXPECT_FALSE(text.indices().is_a(0x28C62C02));
}

} // namespace
