#pragma once
// The walker's footsteps as the sample logs them ("[sample] footstep CLOCK
// PHASE X Y"), and what a walk at the walk's beat gives: each step at a
// footstep event of the walk cycle, half a cycle after the one before.
#include "game_console.h"

#include "../../engine/application/tests/scene/sample_walker_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace sample_walker_steps {

// The walker's clock and the walk cycle's phase of each logged footstep.
inline std::vector<std::array<double, 2>> footsteps(const shell_test::GameConsole& console) {
    std::vector<std::array<double, 2>> found;
    const std::string head = "[sample] footstep ";
    for (const auto& line : console.lines()) {
        const size_t at = line.text.find(head);
        if (at == std::string::npos)
            continue;
        std::istringstream in(line.text.substr(at + head.size()));
        std::array<double, 2> step{};
        if (in >> step[0] >> step[1])
            found.push_back(step);
    }
    return found;
}

// Steps of one walk without a stop: each within two frames of a footstep
// event, each half a cycle after the one before, at a step of 1/60 s.
inline void expect_at_the_beat(const std::vector<std::array<double, 2>>& steps) {
    const double frame = 1.0 / 60.0;
    for (const auto& step : steps) {
        double nearest = 1;
        for (float event : kvl_test::sample_walker_steps)
            nearest = std::min(nearest, std::fabs(step[1] - event));
        EXPECT_LT(nearest, 2 * frame) << "phase " << step[1];
    }
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_NEAR(steps[i][0] - steps[i - 1][0], 0.5 * kvl_test::sample_walker_walk_length, 1.5 * frame);
}

} // namespace sample_walker_steps
