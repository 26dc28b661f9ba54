// Drawing the named debug outputs: their texts on the outputs' 2-D screen.
#include "korvelx/drawing/screen2d.h"
#include "korvelx/text/text.h"
#include "korvelx/utility/console/debug_outputs.h"

#include "debug_outputs_frame.h"
#include "recording_render_device.h"
#include "text_fixture_font.h"

#include <gtest/gtest.h>

namespace {

using kvl_test::fixture_glyph;
using kvl_test::frame;

kvl_test::TextFixtureFont letters_font() {
    kvl_test::TextFixtureFont font(10, 10);
    for (char c = ' '; c <= 'z'; ++c)
        font.add(c, fixture_glyph(10, 10, 10));
    return font;
}

TEST(DebugOutputsDraw, NothingIsDrawnBeforeAFontIsSet) {
    kvl::DebugOutputs outputs;
    outputs.get_stream("stats", 0.04f, -1, -1) << "fps 60" << std::endl;
    outputs.set_shown("stats", true);
    frame(outputs);
    kvl_test::RecordingRenderDevice device;
    outputs.draw(device);
    EXPECT_TRUE(device.submissions.empty());
    EXPECT_EQ(outputs.text_of("stats")->font(), nullptr);
}

TEST(DebugOutputsDraw, ShownOutputsDrawTheirTextHangingFromTheirPosition) {
    kvl_test::TextFixtureFont font = letters_font();
    kvl::DebugOutputs outputs;
    std::ostream& stats = outputs.get_stream("stats", 0.04f, -1, -0.5f);
    outputs.get_stream("hidden", 0.04f, -1, -1) << "never drawn" << std::endl;
    outputs.set_shown("stats", true);
    outputs.set_font(&font);
    kvl::Text& text = *outputs.text_of("stats");
    EXPECT_EQ(text.font(), &font) << "set_font reaches the texts made before it";
    EXPECT_EQ(text.horizontal_alignment, 1);
    EXPECT_EQ(text.vertical_alignment, 3);
    EXPECT_EQ(text.horizontal_scale, 0.04f);
    EXPECT_EQ(text.line_scale, 0.04f);

    stats << "fps 60" << std::endl;
    frame(outputs);
    kvl_test::RecordingRenderDevice device;
    outputs.draw(device);
    ASSERT_EQ(device.submissions.size(), 1u) << "the hidden output is not drawn";
    const kvl::RenderAtom& atom = device.submissions[0].atom;
    EXPECT_TRUE(device.submissions[0].indexed);
    EXPECT_EQ(text.text, "fps 60\n");
    EXPECT_EQ(atom.vertex_count, 4u * 6u) << "six characters on one line";
    EXPECT_EQ(atom.parameters, &text.shader_parameters());
    EXPECT_EQ(atom.parameters->rasterizer_source(), outputs.screen().rasterizer_source());
    // Box from x = -1, hanging down from y = 0.5 (screen y grows downwards).
    const float hw = 0.02f * 6.0f;
    const float hh = 0.02f * 1.0f;
    EXPECT_FLOAT_EQ(text.transform().translation().x, -1.0f + hw);
    EXPECT_FLOAT_EQ(text.transform().translation().y, 0.5f - hh);
    EXPECT_EQ(&text.shader_parameters().projection(), &outputs.screen().transform_source()->projection());

    const uint32_t version = text.geometry().version();
    stats << "fps 60" << std::endl;
    frame(outputs);
    outputs.draw(device);
    EXPECT_EQ(text.geometry().version(), version) << "the same text is not laid out again";
    EXPECT_EQ(device.submissions.size(), 2u);
}

TEST(DebugOutputsDraw, ANewFontLaysTheTextsOutAgain) {
    kvl_test::TextFixtureFont small = letters_font();
    kvl_test::TextFixtureFont wide(10, 10);
    for (char c = ' '; c <= 'z'; ++c)
        wide.add(c, fixture_glyph(20, 10, 10));
    kvl::DebugOutputs outputs;
    outputs.set_font(&small);
    outputs.get_stream("stats", 0.04f, -1, -1) << "ab" << std::endl;
    outputs.set_shown("stats", true);
    frame(outputs);
    kvl_test::RecordingRenderDevice device;
    outputs.draw(device);
    kvl::Text& text = *outputs.text_of("stats");
    EXPECT_EQ(text.font(), &small) << "an output made after set_font takes the current font";
    EXPECT_EQ(text.widest_line(), 2.0f);
    outputs.set_font(&wide);
    EXPECT_EQ(text.widest_line(), 4.0f);
}

} // namespace
