// The sample's walker animations are compiled at the game's start: the data
// compiler finds their sources (db/animation/, written from the tests'
// description of the walker) and writes their blobs, which the walker's
// animation set then plays with the lengths the description gives. The
// walker tests check the poses and footsteps they give.
#include "sample_world_run.h"

#include "../../engine/application/tests/scene/sample_walker_data.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace sample_compiled_animations_test {

using sample_world_test::SampleWorld;

const char* const lengths = R"lua(
local lengths_update = update
function update(time, delta)
    lengths_update(time, delta)
    if test_frame == 5 then
        local set = AnimationManager:animation_set("walker")
        print(string.format("[test] lengths %.9g %.9g", set:animation_total_duration("idle"),
            set:animation_total_duration("walk")))
    end
end
)lua";

class SampleCompiledAnimations : public SampleWorld {};

TEST_F(SampleCompiledAnimations, TheStartUpCompilesTheWalkersAnimationsAndTheWalkerPlaysThem) {
    run_sample(10, "compiled", lengths);
    if (HasFatalFailure())
        return;
    for (const char* line : {"Compiling db\\animation\\walker_idle.korvel", "Compiling db\\animation\\walker_walk.korvel"})
        EXPECT_EQ(console->count("INF", line), 1) << line << "\n" << console->transcript();
    for (const char* blob : {"compiled/win32/db/animation/walker_idle.blb", "compiled/win32/db/animation/walker_walk.blb"})
        EXPECT_TRUE(std::filesystem::exists(game / blob)) << blob;
    const std::vector<double> found = kvl_test::test_line(console->lines(), "lengths");
    ASSERT_EQ(found.size(), 2u) << console->transcript();
    EXPECT_NEAR(found[0], kvl_test::sample_walker_idle_length, 1e-5);
    EXPECT_NEAR(found[1], kvl_test::sample_walker_walk_length, 1e-5);
    for (const auto& line : console->lines()) {
        if (line.channel.find("ERR") != std::string::npos) {
            EXPECT_EQ(line.text.find("nim"), std::string::npos) << line.text;
        }
    }
}

} // namespace sample_compiled_animations_test
