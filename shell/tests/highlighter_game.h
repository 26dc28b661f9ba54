#pragma once
// What the highlighter game tests share: the scene their programs draw (Lua:
// `load_highlight_scene()` loads the sample's world without gravity under the
// sample's light and gives the view of its camera 9 m in front of the origin,
// on black; `render_highlight_shots` draws it and takes the program's
// screenshots), and their pictures by thirds, left to right: how many pixels are
// plainly red, green or blue (one channel 60 over both others), with the check
// that a colour shows plentifully in the thirds where it is expected and not
// at all elsewhere.
#include "sample_screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace highlighter_game {

inline const char* const highlight_scene = R"lua(
local sample_scene = require("sample_scene")
local function load_highlight_scene()
    World:load("data/worlds/sample.xml")
    World:set_gravity(Vector3(0, 0, 0))
    sample_scene.light(World)
    Application:set_clear_color("world", Vector3(0, 0, 0))
    local view = Application:create_world_viewport(0, 0, 1, 1)
    sample_scene.make_view(World, view, Vector3(0, -900, 300), Vector3(0, 0, 100), 10)
    return view
end
-- Draws the view; in a frame `shots` names takes that screenshot, and in the
-- frame `last` says `closing` and quits.
local function render_highlight_shots(view, frame, shots, last, closing)
    Application:render("World", view)
    if shots[frame] then Application:screenshot(shots[frame])
    elseif frame == last then
        print(closing)
        Application:quit()
    end
end
)lua";

struct Thirds {
    std::array<size_t, 3> red{};
    std::array<size_t, 3> green{};
    std::array<size_t, 3> blue{};
};

inline Thirds count_thirds(const shell_test::Screenshot& shot) {
    Thirds thirds;
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x) {
            const int r = shot.channel(x, y, 0), g = shot.channel(x, y, 1), b = shot.channel(x, y, 2);
            const size_t third = std::min<size_t>(2, size_t{x} * 3 / shot.width);
            if (r > g + 60 && r > b + 60)
                ++thirds.red[third];
            if (g > r + 60 && g > b + 60)
                ++thirds.green[third];
            if (b > r + 60 && b > g + 60)
                ++thirds.blue[third];
        }
    return thirds;
}

// More than `plenty` pixels of the colour in each third where it is
// expected, none in the others.
inline void expect_in_thirds(const std::array<size_t, 3>& counts, const std::array<bool, 3>& expected, size_t plenty,
                             const char* colour) {
    for (size_t third = 0; third < 3; ++third) {
        if (expected[third])
            EXPECT_GT(counts[third], plenty) << colour << " in third " << third;
        else
            EXPECT_EQ(counts[third], 0u) << colour << " in third " << third;
    }
}

} // namespace highlighter_game
