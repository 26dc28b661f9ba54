// The sample's pawn: a 60 cm block with no body that its mover moves. Every
// frame the test's lines give where the block's bottom is. Spawned 70 cm
// above the ground, it falls under the mover's own gravity of 982 cm/s²:
// from one frame to the next of its fall the drop grows by 982 / 60² cm;
// it lands on the ground (its bottom less than 1.5 cm above the ground's
// top, where the mover's sweeps stop it) and stays there; from the game's
// first second it walks along +x at 100 cm/s for two seconds, which is
// 200 cm, on its line and on the ground, and then stands.
#include "sample_world_run.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace sample_pawn_test {

using sample_world_test::SampleWorld;

const char* const pawn_lines = R"lua(
local pawn = require("sample_pawn")
local test_update = update
function update(time, delta)
    test_update(time, delta)
    local p = pawn.position()
    print(string.format("[test] pawn%d %.9g %.9g %.9g %.9g", test_frame, time, p.x, p.y, p.z))
end
)lua";

constexpr double start_x = 150, start_y = 450, start_z = 70;
constexpr double gravity = 982, step = 1.0 / 60.0;
constexpr double speed = 100, walk_from = 1, walk_for = 2;

class SamplePawn : public SampleWorld {};

TEST_F(SamplePawn, ItFallsOntoTheGroundAndWalksItsPaceOnIt) {
    const int frames = 240;
    run_sample(frames, "pawn", pawn_lines);
    if (HasFatalFailure())
        return;
    struct Frame {
        double time, x, y, z;
    };
    std::vector<Frame> seen;
    for (int f = 1; f < frames; ++f) {
        const std::vector<double> v = kvl_test::test_line(console->lines(), "pawn" + std::to_string(f));
        ASSERT_EQ(v.size(), 4u) << f << last_output;
        seen.push_back({v[0], v[1], v[2], v[3]});
    }
    EXPECT_NEAR(seen.front().z, start_z, 1.0);
    // The fall: every frame of it drops by g dt² more than the one before.
    size_t landed = 0;
    while (landed < seen.size() && seen[landed].z > 1.5)
        ++landed;
    ASSERT_LT(landed, 60u) << "it never landed";
    int falling = 0;
    for (size_t i = 2; i < landed; ++i) {
        const double before = seen[i - 2].z - seen[i - 1].z, now = seen[i - 1].z - seen[i].z;
        // A new mover stands for a few frames on nothing and leaves at the
        // standing mover's sinking speed: the free fall starts after that.
        if (before <= 0 || ++falling <= 2)
            continue;
        EXPECT_NEAR(now - before, gravity * step * step, 0.05 * gravity * step * step) << "frame " << i + 1;
    }
    EXPECT_GT(falling, 15) << "no free fall";
    // On the ground from there on, on its line.
    for (size_t i = landed; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].z, 0.0) << "frame " << i + 1;
        EXPECT_LT(seen[i].z, 1.5) << "frame " << i + 1;
        EXPECT_NEAR(seen[i].y, start_y, 0.01) << "frame " << i + 1;
    }
    // The walk, by the game's clock from the first frame.
    const double first = seen.front().time;
    double walked = 0;
    int walking = 0;
    for (size_t i = 1; i < seen.size(); ++i) {
        // The place asked for in a frame's script is reached in that frame's
        // world step, after the lines print: it shows in the next frame's.
        const double t = seen[i - 1].time - first;
        const double dx = seen[i].x - seen[i - 1].x;
        if (t >= walk_from && t < walk_from + walk_for) {
            walked += dx;
            ++walking;
        } else {
            EXPECT_NEAR(dx, 0.0, 1e-3) << "moving outside its walk, frame " << i + 1;
        }
    }
    EXPECT_NEAR(walking, walk_for / step, 2);
    EXPECT_NEAR(walked, speed * walk_for, 0.02 * speed * walk_for);
    EXPECT_NEAR(seen.back().x, start_x + walked, 0.01);
}

} // namespace sample_pawn_test
