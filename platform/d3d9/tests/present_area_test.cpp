// Where a presented frame lands in a window or screen of another size.
#include "platform/d3d9/d3d9_gl_context.h"

#include <gtest/gtest.h>

namespace {

TEST(PresentAreaTest, TheFrameKeepsItsShapeCentredWithBarsAround) {
    struct Case {
        int frame_width, frame_height, drawable_width, drawable_height;
        int x, y, width, height;
    };
    const Case cases[] = {
        // The same size: the whole drawable.
        {1280, 720, 1280, 720, 0, 0, 1280, 720},
        // A wide frame on a taller screen: unscaled, bars of 152 rows above and below.
        {1280, 720, 1280, 1024, 0, 152, 1280, 720},
        // Larger screens scale it up, smaller ones down.
        {1280, 720, 1920, 1200, 0, 60, 1920, 1080},
        {1280, 720, 800, 600, 0, 75, 800, 450},
        // A narrower frame on a wide screen: bars left and right.
        {1024, 768, 1920, 1080, 240, 0, 1440, 1080},
        // Odd space left over puts the extra row or column after the frame.
        {100, 100, 101, 100, 0, 0, 100, 100},
        {640, 480, 641, 481, 0, 0, 641, 481},
        {16, 9, 16, 10, 0, 0, 16, 9},
        // Nothing to show or nowhere to show it.
        {0, 720, 1280, 1024, 0, 0, 0, 0},
        {1280, 720, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame_width << "x" << c.frame_height << " in " << c.drawable_width
                                        << "x" << c.drawable_height);
        const d3d9::gl::PresentArea area =
            d3d9::gl::present_area(c.frame_width, c.frame_height, c.drawable_width, c.drawable_height);
        EXPECT_EQ(area.x, c.x);
        EXPECT_EQ(area.y, c.y);
        EXPECT_EQ(area.width, c.width);
        EXPECT_EQ(area.height, c.height);
    }
}

} // namespace
