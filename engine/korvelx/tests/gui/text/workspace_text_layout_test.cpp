// Workspace text layout with a two-page ".fnt" font whose metrics are known
// (text_fixture_fnt.h): lines, wrapping, alignment and vertical placement,
// with every expected position worked out by hand from those metrics.
#include "korvelx/gui/text/workspace_text.h"
#include "korvelx/gui/workspace.h"

#include "../gui_test_support.h"
#include "text_fixture_fnt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace workspace_text_layout_test {

using kvl_gui::TextCell;
using kvl_gui::WorkspaceText;

class WorkspaceTextLayout : public ::testing::TestWithParam<bool> {
protected:
    // A text of the fixture font in the rectangle.
    WorkspaceText& make(const std::string& text, float width = 100.0f, float height = 50.0f) {
        auto& made = *_texts.emplace_back(std::make_unique<WorkspaceText>(&workspace));
        made.text_record().font = font.merged.get();
        made.text_record().text = text;
        made.mark_changed();
        made.set_rect(0.0f, 0.0f, width, height);
        mode.sync();
        return made;
    }
    // The glyph cells' x of each line.
    static std::vector<std::vector<float>> pens(WorkspaceText& text) {
        std::vector<std::vector<float>> out;
        for (const kvl_gui::TextLine& line : text.main_formatted().lines) {
            out.emplace_back();
            for (const kvl_gui::LaidGlyph& glyph : line.glyphs)
                out.back().push_back(glyph.cell.x);
        }
        return out;
    }
    static std::vector<int32_t> breaks(WorkspaceText& text) {
        std::vector<int32_t> out;
        text.line_breaks(out);
        return out;
    }

    kvl_gui_test::RenderMode mode{GetParam()};
    kvl_gui_test::TwoPageFont font;
    kvl_gui::Workspace workspace;

private:
    std::vector<std::unique_ptr<WorkspaceText>> _texts;
};

TEST_P(WorkspaceTextLayout, LineFeedsMakeLinesAndATrailingOneAddsNone) {
    const struct {
        const char* text;
        std::vector<std::vector<float>> pens;
        std::vector<int32_t> breaks;
    } cases[] = {
        {"a\n\nb", {{0}, {}, {0}}, {0, 2, 3}},
        {"a\n", {{0}}, {0}},
        {"ab\n", {{0, 6}}, {0}},
        {"a  \nb", {{0}, {0}}, {0, 4}},
    };
    for (const auto& c : cases) {
        WorkspaceText& text = make(c.text);
        EXPECT_EQ(pens(text), c.pens) << c.text;
        EXPECT_EQ(breaks(text), c.breaks) << c.text;
        EXPECT_EQ(text.main_formatted().height, 12.0f * float(c.pens.size())) << c.text;
    }
    EXPECT_EQ(make("a\n\nb").main_formatted().lines[1].width, 0.0f);
}

TEST_P(WorkspaceTextLayout, WrappingMovesWholeWordsOrTheOverflowingGlyph) {
    const struct {
        const char* text;
        float width;
        bool word_wrap;
        std::vector<std::vector<float>> pens;
        std::vector<int32_t> breaks;
    } cases[] = {
        // a a ' ' b = 6 + 6 + 4 + 7 = 23 > 20: "b" moves, the space goes.
        {"aa bb", 20, true, {{0, 6}, {0, 7}}, {0, 3}},
        // Two spaces before the word both go.
        {"aa  bb", 20, true, {{0, 6}, {0, 7}}, {0, 4}},
        // No space: the a that reached 24 > 20 moves alone.
        {"aaaa", 20, true, {{0, 6, 12}, {0}}, {0, 3}},
        // By character: only the b that overflowed.
        {"aa bb", 20, false, {{0, 6}, {0, 7}}, {0, 3}},
        // By character a space moves like any glyph and leads its line.
        {"ab ab", 10, false, {{0}, {0}, {0, 4}, {0}}, {0, 1, 2, 4}},
    };
    for (const auto& c : cases) {
        WorkspaceText& text = make(c.text, c.width);
        text.text_record().wrap = true;
        text.text_record().word_wrap = c.word_wrap;
        text.mark_changed();
        EXPECT_EQ(pens(text), c.pens) << c.text << " in " << c.width;
        EXPECT_EQ(breaks(text), c.breaks) << c.text << " in " << c.width;
    }
}

TEST_P(WorkspaceTextLayout, AlignmentAndJustification) {
    const struct {
        const char* text;
        float width;
        int32_t align;
        std::vector<std::vector<float>> pens;
    } cases[] = {
        {"ab", 20, kvl_gui::ALIGN_RIGHT, {{7, 13}}},
        // Free width 3 centres at 1, 2.5 at 1.25.
        {"a", 9, kvl_gui::ALIGN_CENTER, {{1}}},
        {"a", 8.5f, kvl_gui::ALIGN_CENTER, {{1.25f}}},
        // The wrapped "aa" gets 8 units: no space, so all between its two
        // glyphs; the unwrapped last line stays left.
        {"aa bb", 20, kvl_gui::ALIGN_JUSTIFIED, {{0, 14}, {0, 7}}},
        // "a b" wrapped before "bb": free 20 - 17 = 3 < one space x 10, so the
        // space takes all 3.
        {"a b bb", 20, kvl_gui::ALIGN_JUSTIFIED, {{0, 6, 13}, {0, 7}}},
        // A wrapped line of one glyph has no gap to divide the free width into.
        {"a bb", 14, kvl_gui::ALIGN_JUSTIFIED, {{0}, {0, 7}}},
    };
    for (const auto& c : cases) {
        WorkspaceText& text = make(c.text, c.width);
        text.text_record().wrap = true;
        text.text_record().align = c.align;
        text.mark_changed();
        EXPECT_EQ(pens(text), c.pens) << c.text << " align " << c.align;
    }
}

TEST_P(WorkspaceTextLayout, VerticalPlacement) {
    const struct {
        float height;
        int32_t vertical;
        float top;
    } cases[] = {
        {30, kvl_gui::VERTICAL_TOP, 0},
        {15, kvl_gui::VERTICAL_CENTER, 1},
        {14.5f, kvl_gui::VERTICAL_CENTER, 1.25f},
        {30, kvl_gui::VERTICAL_BOTTOM, 18},
    };
    for (const auto& c : cases) {
        WorkspaceText& text = make("a", 50, c.height);
        text.text_record().vertical = c.vertical;
        text.mark_changed();
        EXPECT_EQ(text.text_rect().y, c.top) << c.height << " vertical " << c.vertical;
    }
}

TEST_P(WorkspaceTextLayout, ScaleKernAndMonospaceSetTheAdvance) {
    WorkspaceText& text = make("ab");
    text.text_record().font_scale = 2.0f;
    text.text_record().kern = 1.0f;
    text.mark_changed();
    // (1 + 6) x 2, then b's drawing rectangle: offsets 0, 1 and 5 x 10 texels doubled.
    EXPECT_EQ(pens(text), (std::vector<std::vector<float>>{{0, 14}}));
    const kvl_gui::LaidGlyph& b = text.main_formatted().lines[0].glyphs[1];
    EXPECT_EQ(b.quad.x, 14.0f);
    EXPECT_EQ(b.quad.y, 2.0f);
    EXPECT_EQ(b.quad.width, 10.0f);
    EXPECT_EQ(b.quad.height, 20.0f);
    EXPECT_EQ(text.main_formatted().height, 24.0f);
    text.text_record().monospace = true;
    text.mark_changed();
    // The fixed advance is the font size, 10: (1 + 10) x 2.
    EXPECT_EQ(pens(text), (std::vector<std::vector<float>>{{0, 22}}));
}

TEST_P(WorkspaceTextLayout, IndexAndRectangleQueries) {
    WorkspaceText& text = make("ab\nba");
    text.set_rect(10, 20, 100, 50);
    const struct {
        float x, y;
        int32_t index;
    } points[] = {
        {11, 21, 0}, {17, 21, 1}, {50, 21, 2}, {10, 33, 3}, {50, 33, 5}, {10, 100, 5}, {10, 10, 0},
    };
    for (const auto& p : points)
        EXPECT_EQ(text.point_to_index(p.x, p.y), p.index) << p.x << ", " << p.y;

    const struct {
        int32_t index;
        TextCell cell;
    } cells[] = {
        {0, {10, 20, 6, 12}}, {1, {16, 20, 7, 12}}, {2, {23, 20, 1, 12}},
        {4, {17, 32, 6, 12}}, {9, {23, 32, 1, 12}},
    };
    for (const auto& c : cells) {
        const TextCell got = text.character_rect(c.index);
        EXPECT_EQ((std::vector<float>{got.x, got.y, got.width, got.height}),
                  (std::vector<float>{c.cell.x, c.cell.y, c.cell.width, c.cell.height}))
            << "character " << c.index;
    }

    const struct {
        int32_t start, end;
        TextCell rect;
    } selections[] = {
        {1, 2, {16, 20, 7, 12}},
        {0, 2, {10, 20, 13, 12}},
        {1, 4, {10, 20, 100, 24}},
        {4, 4, {17, 32, 1, 12}},
    };
    for (const auto& s : selections) {
        text.text_record().selection_start = s.start;
        text.text_record().selection_end = s.end;
        const TextCell got = text.selection_rect();
        EXPECT_EQ((std::vector<float>{got.x, got.y, got.width, got.height}),
                  (std::vector<float>{s.rect.x, s.rect.y, s.rect.width, s.rect.height}))
            << "selection " << s.start << ".." << s.end;
    }
    const TextCell all = text.text_rect();
    EXPECT_EQ((std::vector<float>{all.x, all.y, all.width, all.height}), (std::vector<float>{10, 20, 13, 24}));
    EXPECT_EQ(text.number_of_lines(), 2);
    EXPECT_EQ(breaks(text), (std::vector<int32_t>{0, 3}));
}

TEST_P(WorkspaceTextLayout, NoLinesGiveZeroRectanglesAndIndexZero) {
    WorkspaceText& text = make("");
    EXPECT_EQ(text.number_of_lines(), 0);
    EXPECT_EQ(text.point_to_index(5, 5), 0);
    EXPECT_EQ(text.character_rect(0).width, 0.0f);
    EXPECT_EQ(text.text_rect().height, 0.0f);
    EXPECT_EQ(text.main_formatted().height, 12.0f) << "one line's height";
}

INSTANTIATE_TEST_SUITE_P(Modes, WorkspaceTextLayout, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Threaded" : "Direct";
                         });

} // namespace workspace_text_layout_test
