#pragma once
// The sample's own main program with a test's lines around it: the test's
// `init` sets the forced time step of 1/60 s before the sample's, and its
// `update` runs the sample's, counts `test_frame` and then runs the test's
// lines for that frame. Shared by the in-process and the executable tests.
#include <sstream>
#include <string>
#include <vector>

namespace kvl_test {

// The numbers after the first "[test] NAME " line the test's lines printed,
// from a log's or a console's lines (each with a `text`); empty when absent.
template <class Lines>
std::vector<double> test_line(const Lines& lines, const std::string& name) {
    const std::string head = "[test] " + name + " ";
    for (const auto& line : lines) {
        const size_t at = line.text.find(head);
        if (at == std::string::npos)
            continue;
        std::istringstream in(line.text.substr(at + head.size()));
        std::vector<double> values;
        for (double v = 0; in >> v;)
            values.push_back(v);
        return values;
    }
    return {};
}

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
