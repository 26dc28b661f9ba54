// The sample's colour grade through the real executable headless at a
// forced time step of 1/60 s: a recording presses C twice once the reloaded
// world rests. Screenshots before the first press, after it and after the
// second: the graded frame's mean colour is the mean of the plain frame's
// pixels each times the grade's gains (clamped, rounded as a frame buffer
// stores them), and the second press gives the plain frame's mean back. The
// waving flag is hidden from the first shot on, so that only the grade
// changes the picture.
#include "sample_screenshot.h"
#include "sample_shot_camera.h"
#include "sample_world_run.h"

#include "engine/application/tests/input/input_file_writer.h"
#include "sample_data.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace sample_grade_test {

using sample_world_test::SampleWorld;

// C is the keyboard's button 46.
constexpr int first_press = 400, second_press = 420;
const char* const recording_file = "grade.kin";

const char* const shot_lines = R"lua(
local grade_update, grade_render = update, render
function update(time, delta)
    grade_update(time, delta)
    if test_frame == 390 then require("sample_flag").unit:set_visible(false) end
end
function render()
    grade_render()
    if test_frame == 399 then Application:screenshot("plain.tga") end
    if test_frame == 402 then Application:screenshot("graded.tga") end
    if test_frame == 422 then Application:screenshot("again.tga") end
    if test_frame == 425 then Application:quit() end
end
)lua";

using Mean = std::array<double, 3>;

Mean mean_of(const shell_test::Screenshot& shot, const std::array<float, 3>& gain) {
    Mean sum{};
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += std::fmin(255.0, std::round(shot.channel(x, y, c) * double(gain[c])));
    for (double& s : sum)
        s /= double(shot.width) * shot.height;
    return sum;
}

class SampleGrade : public SampleWorld {};

TEST_F(SampleGrade, CGradesTheWorldsColoursByTheGradesGainsAndAgainTakesThemOff) {
    input_file_test::KeyRecording recording;
    recording.frames = second_press + 10;
    recording.holds = {{"c", 46, first_press, first_press + 2}, {"c", 46, second_press, second_press + 2}};
    write_game_file(recording_file, input_file_test::write_key_recording(recording));
    run_arguments = {"-replay", recording_file};
    run_sample(1000, "grade", shot_lines);
    if (HasFatalFailure())
        return;
    EXPECT_EQ(console->count("INF", "[grade] on"), 1) << console->transcript();
    EXPECT_EQ(console->count("INF", "[grade] off"), 1);
    for (const auto& line : console->lines())
        EXPECT_EQ(line.channel.find("ERR"), std::string::npos) << line.text;

    shell_test::Screenshot plain, graded, again;
    ASSERT_TRUE(plain.read(shell_test::find_screenshot(root, "plain.tga"))) << last_output;
    ASSERT_TRUE(graded.read(shell_test::find_screenshot(root, "graded.tga")));
    ASSERT_TRUE(again.read(shell_test::find_screenshot(root, "again.tga")));
    sample_shot_camera::keep_for_viewing({shell_test::find_screenshot(root, "plain.tga"),
                                          shell_test::find_screenshot(root, "graded.tga"),
                                          shell_test::find_screenshot(root, "again.tga")});
    const std::array<float, 3> none{1, 1, 1};
    const std::array<float, 3> gain{kvl_test::sample_grade_gain[0], kvl_test::sample_grade_gain[1],
                                    kvl_test::sample_grade_gain[2]};
    const Mean before = mean_of(plain, none), expected = mean_of(plain, gain);
    const Mean got = mean_of(graded, none), back = mean_of(again, none);
    for (int c = 0; c < 3; ++c) {
        // The walker's idle sway moves a few pixels between the shots.
        EXPECT_NEAR(got[c], expected[c], 0.5) << "channel " << c;
        EXPECT_NEAR(back[c], before[c], 0.5) << "channel " << c;
    }
    // The grade shows: red up, blue down by more than the tolerance.
    EXPECT_GT(got[0], before[0] + 5);
    EXPECT_LT(got[2], before[2] - 5);
}

} // namespace sample_grade_test
