// The controller's small parts on their own: a button's threshold and edges,
// the trigger pool's ids, the name tables and the mouse filter.
#include "input/input_button.h"
#include "input/trigger_pool.h"
#include "input/win32_mouse.h"

#include <gtest/gtest.h>

namespace {

TEST(InputButtonTest, DownIsStrictlyAboveTheThreshold) {
    struct {
        float value;
        bool down;
    } const cases[] = {{0.71f, true}, {0.7f, false}, {1.0f, true}, {0.0f, false}};
    for (const auto& entry : cases) {
        InputButton button;
        button.set_value(entry.value);
        EXPECT_EQ(button.down, entry.down) << entry.value;
        EXPECT_EQ(button.pressed, entry.down) << entry.value;
    }
}

TEST(InputButtonTest, WithoutEdgesPressedAndReleasedStayAsSet) {
    InputButton button;
    button.edges = false;
    button.set_value(1.0f);
    EXPECT_TRUE(button.down);
    EXPECT_FALSE(button.pressed);
    button.previous_down = true;
    button.set_value(0.0f);
    EXPECT_FALSE(button.released);
}

TEST(TriggerPoolTest, FreedIdsComeBackAndClearingStartsAtZero) {
    TriggerPool pool;
    EXPECT_EQ(pool.add(InputTrigger{5, {}, true, -1}), 0);
    EXPECT_EQ(pool.add(InputTrigger{6, {}, true, -1}), 1);
    EXPECT_EQ(pool.add(InputTrigger{7, {}, false, -1}), 2);
    pool.remove(0);
    // The others keep their ids and triggers.
    EXPECT_FALSE(pool.valid(0));
    ASSERT_TRUE(pool.valid(1));
    ASSERT_TRUE(pool.valid(2));
    EXPECT_EQ(pool.at(1).button, 6);
    EXPECT_EQ(pool.at(2).button, 7);
    EXPECT_EQ(pool.triggers().size(), 2u);
    pool.remove(0); // no longer valid: nothing
    EXPECT_EQ(pool.triggers().size(), 2u);
    EXPECT_EQ(pool.add(InputTrigger{8, {}, true, -1}), 0);
    EXPECT_EQ(pool.at(0).button, 8);
    EXPECT_EQ(pool.add(InputTrigger{9, {}, true, -1}), 3);
    pool.clear();
    EXPECT_FALSE(pool.valid(1));
    EXPECT_EQ(pool.add(InputTrigger{1, {}, true, -1}), 0);
}

TEST(MouseFilterTest, SmallMovementsTrickleAndLargeOnesPassAtOnce) {
    // Three counts at 30 Hz with the default smoothing 3 pass in the frame.
    MouseFilter filter;
    filter.update(3.0f, 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(filter.output, 3.0f);
    EXPECT_FLOAT_EQ(filter.remainder, 0.0f);
    // One count: max(1 * 1 / 3, 1 / 3) = 1/3 a frame.
    MouseFilter small;
    small.update(-1.0f, 1.0f / 60.0f);
    EXPECT_FLOAT_EQ(small.output, -1.0f / 3.0f);
    EXPECT_FLOAT_EQ(small.remainder, -2.0f / 3.0f);
    // A longer frame lets more out: k = 0.1 * 30 = 3.
    MouseFilter slow;
    slow.update(2.0f, 0.1f);
    EXPECT_FLOAT_EQ(slow.output, 2.0f);
    // Smoothing 0: the raw movement.
    MouseFilter raw;
    raw.smoothing = 0.0f;
    raw.update(0.25f, 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(raw.output, 0.25f);
    EXPECT_FLOAT_EQ(raw.remainder, 0.0f);
}

} // namespace
