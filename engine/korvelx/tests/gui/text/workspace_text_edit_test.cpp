// Workspace text editing and drawing: colour ranges split and merged, the
// selection counted in characters (a four-byte character is one), replace_text
// with its range adjustment, and the vertices of each font page.
#include "korvelx/gui/draw_helper.h"
#include "korvelx/gui/text/workspace_text.h"
#include "korvelx/gui/workspace.h"
#include "korvelx/utility/log.h"

#include "../gui_test_support.h"
#include "text_fixture_fnt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace workspace_text_edit_test {

using kvl_gui::TextColorRange;
using kvl_gui::WorkspaceText;

const char* const grin = "\xF0\x9F\x98\x80"; // U+1F600, four bytes, page 1
const char* const e_acute = "\xC3\xA9";     // U+00E9, two bytes, page 1

constexpr float red[4] = {1, 0, 0, 1};
constexpr float green[4] = {0, 1, 0, 1};

struct Span {
    int32_t begin, end;
    char color; // 'r', 'g' or '-' (no colour)
    bool operator==(const Span&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Span& s) {
    return out << "[" << s.begin << "," << s.end << " " << s.color << "]";
}

std::vector<Span> spans(const std::vector<TextColorRange>& ranges) {
    std::vector<Span> out;
    for (const TextColorRange& r : ranges)
        out.push_back({r.begin, r.end, !r.has_color ? '-' : r.color[0] == 1.0f ? 'r' : 'g'});
    return out;
}

TextColorRange range(int32_t begin, int32_t end, const float* color) {
    TextColorRange r;
    r.begin = begin;
    r.end = end;
    r.has_color = color != nullptr;
    for (int i = 0; color && i < 4; ++i)
        r.color[i] = color[i];
    return r;
}

class WorkspaceTextEdit : public ::testing::TestWithParam<bool> {
protected:
    WorkspaceTextEdit() {
        text.text_record().font = font.merged.get();
        text.mark_changed();
        text.set_rect(0, 0, 100, 50);
    }
    void set(const std::string& bytes, int32_t start, int32_t end) {
        text.text_record().text = bytes;
        text.text_record().selection_start = start;
        text.text_record().selection_end = end;
        text.mark_changed();
        mode.sync();
    }
    // The part's vertices as written on the render side.
    std::vector<kvl_gui_test::Vertex> vertices(int32_t part) {
        mode.sync();
        const size_t count = size_t(text.triangle_count(part)) * 3;
        std::vector<uint8_t> bytes(count * 24 + 24, kvl_gui_test::GUARD);
        text.write_vertices(bytes.data(), part);
        EXPECT_EQ(bytes[count * 24], kvl_gui_test::GUARD);
        return kvl_gui_test::parse_vertices(bytes.data(), count, 1);
    }

    kvl_gui_test::RenderMode mode{GetParam()};
    kvl_gui_test::TwoPageFont font;
    kvl_gui::Workspace workspace;
    WorkspaceText text{&workspace};
};

TEST_P(WorkspaceTextEdit, RangeColoursSplitFillAndMerge) {
    const struct {
        std::vector<TextColorRange> before;
        int32_t begin, end;
        const float* color; // null clears
        std::vector<Span> after;
    } cases[] = {
        {{}, 2, 5, red, {{2, 5, 'r'}}},
        {{range(2, 5, red)}, 4, 7, red, {{2, 7, 'r'}}},
        {{range(2, 5, red)}, 3, 4, green, {{2, 3, 'r'}, {3, 4, 'g'}, {4, 5, 'r'}}},
        {{range(2, 5, red)}, 0, 10, nullptr, {{0, 10, '-'}}},
        {{range(2, 5, red)}, 5, 5, green, {{2, 5, 'r'}}},
        {{range(2, 5, red)}, 7, 3, nullptr, {{2, 5, 'r'}}},
        {{range(0, 2, red), range(4, 6, red)}, 1, 5, green, {{0, 1, 'r'}, {1, 5, 'g'}, {5, 6, 'r'}}},
    };
    for (const auto& c : cases) {
        text.text_record().color_ranges = c.before;
        const int32_t version = text.text().version;
        if (c.color)
            text.set_range_color(c.begin, c.end, c.color);
        else
            text.clear_range_color(c.begin, c.end);
        EXPECT_EQ(spans(text.text().color_ranges), c.after) << c.begin << ".." << c.end;
        EXPECT_EQ(text.text().version, version + (c.begin < c.end ? 1 : 0)) << c.begin << ".." << c.end;
    }
}

TEST_P(WorkspaceTextEdit, ReplaceTextMovesTheRanges) {
    // "abababab" with (4, 6) replaced by one character: d = 2, n = 1.
    const struct {
        TextColorRange before;
        std::vector<Span> after;
    } cases[] = {
        {range(0, 2, red), {{0, 2, 'r'}}}, // ends before the selection
        {range(3, 5, red), {{3, 5, 'r'}}}, // reaches into it: end max(4, 3) + 1
        {range(5, 6, red), {}},            // inside it
        {range(4, 6, red), {{4, 5, 'r'}}}, // starts at it: covers the new character
        {range(6, 8, red), {{4, 7, 'r'}}}, // begin max(4, 4) stays 4
        {range(7, 8, red), {{6, 7, 'r'}}}, // after it: shifted by n - d
    };
    for (const auto& c : cases) {
        set("abababab", 4, 6);
        text.text_record().color_ranges = {c.before};
        const int32_t version = text.text().version;
        text.replace_text("H");
        EXPECT_EQ(text.text().text, "ababHab");
        EXPECT_EQ(spans(text.text().color_ranges), c.after) << c.before.begin << ".." << c.before.end;
        EXPECT_EQ(text.text().selection_start, 5);
        EXPECT_EQ(text.text().selection_end, 5);
        EXPECT_EQ(text.text().version, version + 1);
    }
}

TEST_P(WorkspaceTextEdit, AFourByteCharacterIsOneCharacter) {
    set(std::string("a") + grin + "b", 1, 2);
    EXPECT_EQ(text.selected_text(), grin);
    text.replace_text(std::string(e_acute) + e_acute);
    EXPECT_EQ(text.text().text, std::string("a") + e_acute + e_acute + "b");
    EXPECT_EQ(text.text().selection_start, 3);
    EXPECT_EQ(text.text().selection_end, 3);

    // Clamped to three characters, not four UTF-16 units.
    set(std::string("a") + grin + "b", 0, 10);
    EXPECT_EQ(text.selected_text(), std::string("a") + grin + "b");
    EXPECT_EQ(text.text().selection_end, 3);
    set(std::string("a") + grin + "b", 2, 10);
    text.replace_text("");
    EXPECT_EQ(text.text().text, std::string("a") + grin);
    set(std::string("a") + grin + "b", -4, -1);
    EXPECT_EQ(text.selected_text(), "");
    EXPECT_EQ(text.text().selection_start, 0);
    EXPECT_EQ(text.text().selection_end, 0);
    EXPECT_EQ(text.point_to_index(15.5f, 1), 2) << "b follows the wide character at index 2";
}

TEST_P(WorkspaceTextEdit, EachFontPageDrawsItsGlyphsWithItsTexture) {
    set(std::string("a") + grin, 0, 0);
    text.invalidate();
    ASSERT_EQ(text.parts().size(), 2u);
    EXPECT_EQ(text.triangle_count(0), 2u);
    EXPECT_EQ(text.triangle_count(1), 2u);
    const int32_t diffuse = kvl_gui::gui_diffuse_texture_index();
    EXPECT_EQ(text.texture(diffuse, 0), font.textures.key("latin_page"));
    EXPECT_EQ(text.texture(diffuse, 1), font.textures.key("extra_page"));
    // The grin: pen 6 plus offset (1, 2), 8 x 8; texels (4, 2) to (12, 10) of 32 x 16.
    const auto page1 = vertices(1);
    ASSERT_EQ(page1.size(), 6u);
    const float corners[4][4] = {{7, 2, 0.125f, 0.125f}, {15, 2, 0.375f, 0.125f},
                                 {7, 10, 0.125f, 0.625f}, {15, 10, 0.375f, 0.625f}};
    const int order[6] = {0, 2, 1, 1, 2, 3};
    for (size_t i = 0; i < 6; ++i) {
        const float* c = corners[order[i]];
        EXPECT_EQ((std::vector<float>{page1[i].x, page1[i].y, page1[i].t[0], page1[i].t[1]}),
                  (std::vector<float>{c[0], c[1], c[2], c[3]}))
            << "vertex " << i;
    }
    // a: pen 0 plus offset (1, 2), 5 x 8; texels (8, 0) of 64 x 32.
    const auto page0 = vertices(0);
    ASSERT_EQ(page0.size(), 6u);
    EXPECT_EQ(page0[0].x, 1.0f);
    EXPECT_EQ(page0[0].y, 2.0f);
    EXPECT_EQ(page0[0].t[0], 0.125f);
    EXPECT_EQ(page0[5].x, 6.0f);
    EXPECT_EQ(page0[5].y, 10.0f);
    EXPECT_EQ(page0[5].t[1], 0.25f);
}

TEST_P(WorkspaceTextEdit, SelectionRangeAndObjectColours) {
    set(std::string("ab") + grin, 0, 1);
    text.set_color(0, 0, 1, 1);
    text.set_range_color(1, 3, green);
    const int32_t laid = text.main_formatted().version;
    EXPECT_EQ(vertices(0)[0].color, 0xFFFFFF00u) << "selected a";
    EXPECT_EQ(vertices(0)[6].color, 0xFF00FF00u) << "b in its range";
    // A new selection needs no new layout: colours are chosen when writing.
    text.text_record().selection_start = 2;
    text.text_record().selection_end = 3;
    text.publish_text();
    EXPECT_EQ(vertices(0)[0].color, 0xFF0000FFu) << "a in the object colour";
    EXPECT_EQ(vertices(1)[0].color, 0xFFFFFF00u) << "the selected grin";
    EXPECT_EQ(text.main_formatted().version, laid);
}

// A text left without a font is asked every frame: its line comes once per
// object, with the owner's name, and again only after a font came and went.
TEST_P(WorkspaceTextEdit, WithoutAFontNothingIsDrawnAndTheObjectIsReportedOnce) {
    WorkspaceText bare(&workspace);
    bare.text_record().text = "ab";
    bare.text_record().name = "title";
    bare.set_rect(0, 0, 100, 50);
    bare.mark_changed();
    mode.sync();
    const auto reports = [](const kvl::LogCapture& log) {
        std::vector<std::string> texts;
        for (const auto& line : log.lines())
            if (line.channel == "ERR" && line.text.find("[Text] Cannot render text without font") != std::string::npos)
                texts.push_back(line.text);
        return texts;
    };
    {
        kvl::LogCapture log;
        for (int frame = 0; frame < 5; ++frame)
            EXPECT_EQ(bare.triangle_count(0), 0u);
        const std::vector<std::string> lines = reports(log);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("\"title\""), std::string::npos) << lines[0];
    }
    EXPECT_EQ(bare.parts().size(), 1u) << "one part from construction";

    bare.text_record().font = font.merged.get();
    bare.mark_changed();
    mode.sync();
    EXPECT_GT(bare.triangle_count(0), 0u);
    bare.text_record().font = nullptr;
    bare.mark_changed();
    mode.sync();
    kvl::LogCapture log;
    EXPECT_EQ(bare.triangle_count(0), 0u);
    EXPECT_EQ(bare.triangle_count(0), 0u);
    EXPECT_EQ(reports(log).size(), 1u) << "lost again";
}

INSTANTIATE_TEST_SUITE_P(Modes, WorkspaceTextEdit, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Threaded" : "Direct";
                         });

} // namespace workspace_text_edit_test
