#pragma once
// The sample's own main program with a test's lines around it: the test's
// `init` sets the forced time step of 1/60 s before the sample's, and its
// `update` runs the sample's, counts `test_frame` and then runs the test's
// lines for that frame. Shared by the in-process and the executable tests.
#include <string>

namespace kvl_test {

// `locals` come after the sample's program (helpers the frame lines call);
// `frame_lines` are the body that runs after each sample update.
inline std::string sample_test_program(const std::string& main, const std::string& locals,
                                       const std::string& frame_lines) {
    return main + R"lua(
local sample_init, sample_update = init, update
local test_frame = 0
)lua" + locals + R"lua(
function init()
    Application:set_forced_timestep(1 / 60)
    sample_init()
end
function update(time, delta)
    sample_update(time, delta)
    test_frame = test_frame + 1
)lua" + frame_lines + R"lua(
end
)lua";
}

} // namespace kvl_test
