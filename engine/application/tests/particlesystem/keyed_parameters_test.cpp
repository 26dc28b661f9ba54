// Keyed curves read from operator elements, input modes, and flipbooks of
// texture-coordinate offsets.
#include "particlesystem/keyed_parameters.h"

#include "failure_text.h"

#include "korvelx/config/node.h"
#include "korvelx/config/xmlparse.h"
#include "korvelx/controllers/keyed_controllers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace effects_tng {
namespace {

using testing::HasSubstr;

kvl::Node operator_element(const std::string& xml) {
    kvl::Node node;
    kvl::parse_xml_into(node, xml);
    return node;
}

// An operator element with its curves as an effect file gives them.
const char* const keyed_operator = R"(<variablesize name="grow">
  <size_keys loop="true">
    <key t="1" v="4 5"/>
    <anything t="0" v="3"/>
    <key t="0.5" v=""/>
  </size_keys>
  <opacity_keys>
    <k t="2" v="0.25"/>
  </opacity_keys>
  <opacity_keys><k t="9" v="9"/></opacity_keys>
  <color_keys loop="false">
    <k t="0" v="1 2"/>
    <k t="3" v="0.5 0.25 0.125"/>
  </color_keys>
  <rotation_keys loop="yes"><k t="1" v="1"/><k t="0" v="2"/><k t="0" v="3"/></rotation_keys>
</variablesize>)";

TEST(KeyedParameters, CurvesAreReadSortedAndPadded) {
    const kvl::Node element = operator_element(keyed_operator);

    // Sorted by time, the third key's empty value 0 for both axes, the single
    // number 3 for both, the fourth slot repeating the last key.
    Vector2LinearController size;
    read_vector2_keys(size, element, "size_keys");
    EXPECT_TRUE(size.loop);
    const float times[] = {0.0f, 0.5f, 1.0f, 1.0f};
    const kvl::Vector2 values[] = {{3, 3}, {0, 0}, {4, 5}, {4, 5}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(size.key(i).time, times[i]) << i;
        EXPECT_EQ(size.key(i).value, values[i]) << i;
    }

    // The first element of the name wins; a lone key fills all four slots.
    FloatLinearController opacity;
    opacity.loop = true;
    read_keys(opacity, element, "opacity_keys");
    EXPECT_TRUE(opacity.loop) << "no loop parameter: the flag stays";
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(opacity.key(i).time, 2.0f);
        EXPECT_EQ(opacity.key(i).value, 0.25f);
    }

    Vector3LinearController color;
    color.loop = true;
    read_vector3_keys(color, element, "color_keys");
    EXPECT_FALSE(color.loop);
    EXPECT_EQ(color.key(0).value.x, 1.0f);
    EXPECT_EQ(color.key(0).value.y, 2.0f);
    EXPECT_EQ(color.key(0).value.z, 0.0f);
    EXPECT_EQ(color.key(1).value.z, 0.125f);
    EXPECT_EQ(color.key(3).time, 3.0f);

    // Equal times keep their document order; "yes" is not "true".
    FloatLinearController rotation;
    rotation.loop = true;
    read_keys(rotation, element, "rotation_keys");
    EXPECT_FALSE(rotation.loop);
    const float rotation_values[] = {2.0f, 3.0f, 1.0f, 1.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rotation.key(i).value, rotation_values[i]) << i;
}

TEST(KeyedParameters, BrokenCurvesFailWithTheirTexts) {
    struct Row {
        const char* children;
        const char* message;
    };
    const Row rows[] = {
        {"<size_keys><k t=\"0\" v=\"1\"/><k t=\"1\" v=\"1\"/><k t=\"2\" v=\"1\"/><k t=\"3\" v=\"1\"/><k t=\"4\" v=\"1\"/></size_keys>",
         "keys.size() <= S Too many keys for simple linear controller"},
        {"<size_keys/>", "keys.size() != 0 No keys supplied for simple linear controller"},
        {"<size_keys><k t=\"1\"/></size_keys>", "had Missing value for key"},
        // The time is looked for first.
        {"<size_keys><k/></size_keys>", "had Missing time for key"},
        {"<size_keys><k v=\"1\"/></size_keys>", "had Missing time for key"},
        {"<other_keys><k t=\"0\" v=\"1\"/></other_keys>", "root Failed finding keys for name size_keys"},
        // Only the operator\"s own children are searched.
        {"<wrapper><size_keys><k t=\"0\" v=\"1\"/></size_keys></wrapper>", "root Failed finding keys for name size_keys"},
        {"<size_keys><k t=\"nan\" v=\"1\"/></size_keys>", "Key of size_keys is not a finite number"},
        {"<size_keys><k t=\"0\" v=\"1e39\"/></size_keys>", "Key of size_keys is not a finite number"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.children);
        const kvl::Node element = operator_element(std::string("<op>") + row.children + "</op>");
        FloatLinearController curve;
        EXPECT_THAT(kvl_test::error_text([&] { read_keys(curve, element, "size_keys"); }), HasSubstr(row.message));
    }
    const kvl::Node inf_vector = operator_element(R"(<op><v><k t="0" v="1 inf 2"/></v></op>)");
    Vector3LinearController curve;
    EXPECT_THAT(kvl_test::error_text([&] { read_vector3_keys(curve, inf_vector, "v"); }),
                HasSubstr("Key of v is not a finite number"));
}

TEST(KeyedParameters, InputModesByExactName) {
    EXPECT_EQ(parse_input_mode("channel"), INPUT_CHANNEL);
    EXPECT_EQ(parse_input_mode("scaled_channel"), INPUT_SCALED_CHANNEL);
    EXPECT_EQ(parse_input_mode("constant"), INPUT_CONSTANT);
    EXPECT_EQ(parse_input_mode("keys"), INPUT_KEYS);
    EXPECT_EQ(static_cast<int>(INPUT_KEYS), 3);
    // A missing mode parameter reads as the empty name.
    const kvl::Node element = operator_element(R"(<billboard size_input="channel"/>)");
    EXPECT_THAT(kvl_test::error_text([&] { parse_input_mode(element.parameter_id("opacity_input")); }),
                testing::EndsWith("false Unrecognized input mode "));
    EXPECT_THAT(kvl_test::error_text([] { parse_input_mode("Keys"); }),
                testing::EndsWith("false Unrecognized input mode Keys"));
}

std::vector<kvl::Vector2Key> flipbook_keys(kvl::Vector2 tile, kvl::Vector2 first, kvl::Vector2 step,
                                           kvl::Vector2 wrap, uint32_t frames, float fps, bool loop,
                                           bool* looped = nullptr) {
    kvl::StepVector2Controller flipbook;
    make_flipbook_keys(tile, first, step, wrap, frames, fps, loop, flipbook);
    if (looped)
        *looped = flipbook.track.loop;
    return flipbook.track.keys();
}

// A 4 × 4 atlas stepped along its rows, wrapping to the next row.
TEST(Flipbook, EightFramesThroughTwoRowsOfFour) {
    bool looped = false;
    const auto keys = flipbook_keys({0.25f, 0.25f}, {0, 0}, {1, 0}, {0, 1}, 8, 10.0f, true, &looped);
    const kvl::Vector2 offsets[] = {{0, 0},     {0.25f, 0},     {0.5f, 0},     {0.75f, 0},
                                    {0, 0.25f}, {0.25f, 0.25f}, {0.5f, 0.25f}, {0.75f, 0.25f}};
    ASSERT_EQ(keys.size(), 8u);
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_NEAR(keys[i].time, 0.1 * double(i), 1e-6) << i;
        EXPECT_EQ(keys[i].value, offsets[i]) << i;
    }
    EXPECT_TRUE(looped);

    // The flipbook then shows the frame of the latest key at or before a time.
    kvl::StepVector2Controller flipbook;
    make_flipbook_keys({0.25f, 0.25f}, {0, 0}, {1, 0}, {0, 1}, 8, 10.0f, false, flipbook);
    kvl::Vector2 shown;
    flipbook.evaluate(0.45f, shown);
    EXPECT_EQ(shown, kvl::Vector2(0, 0.25f));
}

TEST(Flipbook, TilesPerAxisFromTheTileSize) {
    struct Row {
        float tile_size;
        float tiles;
    };
    // 1 / (s - 1/2048) by hand: 0.3 -> 3.34, 0.25 -> 4.01, 1/3 -> 3.004, 0.1 -> 10.05;
    // 0 counts as 1 -> 1.0005; sizes whose count would be infinite, negative,
    // zero or not a number give one tile.
    const Row rows[] = {
        {0.3f, 3},    {0.25f, 4},         {1.0f / 3.0f, 3}, {0.1f, 10},         {0.0f, 1},
        {1.0f, 1},    {0.0001f, 1},       {-1.0f, 1},       {1.0f / 2048.0f, 1}, {2.0f, 1},
        {NAN, 1},     {INFINITY, 1},      {0.5f, 2},        {0.001f, 1954},
    };
    for (const Row& row : rows)
        EXPECT_EQ(flipbook_tile_count(row.tile_size), row.tiles) << row.tile_size;

    // The step is in tiles: with three tiles across, one step is a third.
    const auto keys = flipbook_keys({0.3f, 1.0f}, {0, 0}, {1, 0}, {0, 0}, 3, 1.0f, false);
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_FLOAT_EQ(keys[1].value.x, 1.0f / 3.0f);
    EXPECT_FLOAT_EQ(keys[2].value.x, 2.0f / 3.0f);
    // A tile size at which the old count went negative steps by whole textures.
    const auto negative = flipbook_keys({-1.0f, 1.0f}, {0, 0}, {1, 0}, {0, 0}, 2, 1.0f, false);
    EXPECT_EQ(negative[1].value, kvl::Vector2(0, 0));
}

TEST(Flipbook, NoFramesPerSecondPutsEveryKeyAtTimeZeroAndNothingFails) {
    for (float fps : {0.0f, -5.0f, NAN, 1e-40f}) {
        SCOPED_TRACE(fps);
        // Keys of one time replace each other: the track keeps the last frame.
        const auto keys = flipbook_keys({0.5f, 0.5f}, {0, 0}, {1, 0}, {0, 1}, 3, fps, true);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(keys[0].time, 0.0f);
        EXPECT_EQ(keys[0].value, kvl::Vector2(0, 0.5f));
    }
    bool looped = false;
    EXPECT_TRUE(flipbook_keys({0.5f, 0.5f}, {0, 0}, {1, 0}, {0, 1}, 0, 10.0f, true, &looped).empty());
    EXPECT_TRUE(looped);
}

} // namespace
} // namespace effects_tng
