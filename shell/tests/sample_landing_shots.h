#pragma once
// The sample run of the tests that look at where its crates land: the test's
// Lua listener hears each contact a crate reports (it sets `heard_at` to the
// first landing's frame and may read `start_z`, each unit's height as the
// level put it); a screenshot "before.tga" is taken in every frame before
// the first landing and "after.tga" a set number of frames after it, which
// logs the camera and "[test] after FRAME".
#include "sample_screenshot.h"
#include "sample_shot_camera.h"
#include "sample_world_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sample_landing_shots {

// The listener's lines, then the start heights and the two shots.
inline std::string landing_shots(const std::string& listener, int frames_after) {
    return "local heard_at, start_z = nil, {}\n" + listener + R"lua(
local test_init = init
function init()
    test_init()
    for _, unit in ipairs(sample_world.units) do start_z[unit:key()] = unit:get_objects("*")[1]:position().z end
end
local world_render = render
function render()
    world_render()
    if heard_at == nil then
        Application:screenshot("before.tga")
    elseif test_frame == heard_at + )lua" +
           std::to_string(frames_after) + R"lua( then
        Application:screenshot("after.tga"))lua" +
           sample_shot_camera::camera_lines + R"lua(        print(string.format("[test] after %d", test_frame))
    end
end
)lua";
}

// The rest of each console line that holds `head`, in order.
inline std::vector<std::string> lines_after(const shell_test::GameConsole& console, const std::string& head) {
    std::vector<std::string> found;
    for (const auto& line : console.lines()) {
        const size_t at = line.text.find(head);
        if (at != std::string::npos)
            found.push_back(line.text.substr(at + head.size()));
    }
    return found;
}

class LandingShots : public sample_world_test::SampleWorld {
protected:
    // Runs the sample (90 frames) with the listener; gives the two screenshots.
    void run_and_read(const std::string& name, const std::string& listener, int frames_after,
                      shell_test::Screenshot& before, shell_test::Screenshot& after) {
        run_sample(90, name, landing_shots(listener, frames_after));
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(before.read(shell_test::find_screenshot(root, "before.tga"))) << last_output;
        ASSERT_TRUE(after.read(shell_test::find_screenshot(root, "after.tga"))) << console->transcript();
        sample_shot_camera::keep_for_viewing(
            {shell_test::find_screenshot(root, "before.tga"), shell_test::find_screenshot(root, "after.tga")});
    }
};

} // namespace sample_landing_shots
