// The IK modifier on the sample walker's own left leg, through the real
// executable at 1/60 s frames: the walker's animation file gains a modifier
// that turns thigh_l and shin_l (30 iterations) to bring shin_l_box, the
// shin's box, to a script's goal. The goals are placed by the test around
// the hip joint from the bone lengths of the test's own description of the
// walker, and each is met.
#include "sample_world_run.h"

#include "../../engine/application/tests/scene/sample_walker_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace sample_walker_ik_game_test {

using sample_world_test::SampleWorld;
namespace fs = std::filesystem;

const kvl_test::SceneNode& bone(const std::string& name) {
    static const std::vector<kvl_test::SceneNode> bones = kvl_test::sample_walker_bones();
    for (const kvl_test::SceneNode& b : bones)
        if (b.name == name)
            return b;
    throw std::runtime_error("no bone " + name);
}

kvl::Vector3 box_offset(const std::string& name) {
    for (const kvl_test::SceneMesh& mesh : kvl_test::sample_walker_objects().meshes)
        if (mesh.name == name)
            return mesh.position;
    throw std::runtime_error("no mesh " + name);
}

TEST_F(SampleWorld, TheWalkersLegReachesEveryReachableGoal) {
    // The walker stands unturned where the sample spawns it; its left hip
    // joint (the thigh's origin) in the idle pose, and its two lengths.
    const kvl::Vector3 joint =
        kvl::Vector3(-350, -350, 0) + bone("root").position + bone("hips").position + bone("thigh_l").position;
    const float thigh = bone("shin_l").position.length();
    const float shin = box_offset("shin_l_box").length();
    const struct {
        kvl::Vector3 direction;
        float share;  // of the way from the fold to the full stretch
    } goals[] = {{{0.2f, 1, -1}, 0.5f},  {{1, 0.3f, -0.8f}, 0.8f}, {{-0.5f, -0.2f, -1}, 0.1f}, {{0, 0, -1}, 0.7f},
                 {{0.4f, 1, 0.3f}, 0.6f}, {{-1, 0.5f, -0.3f}, 0.3f}, {{0.1f, -1, -0.4f}, 0.9f}};
    std::vector<kvl::Vector3> targets;
    std::ostringstream table;
    table << "local goals = {";
    for (const auto& goal : goals) {
        const float distance = std::fabs(thigh - shin) + 2.0f + goal.share * (thigh + shin - std::fabs(thigh - shin) - 6.0f);
        targets.push_back(joint + kvl::normalized_or_zero(goal.direction) * distance);
        table << "{" << targets.back().x << ", " << targets.back().y << ", " << targets.back().z << "}, ";
    }
    table << "}\n";

    std::string anims = read_file(fs::path(KVL_SAMPLE_DIR) / "data/walker/walker_anims.xml");
    const size_t end = anims.rfind("</anim_def>");
    ASSERT_NE(end, std::string::npos);
    anims.insert(end, R"(<modifier type="ik" name="leg_reach" animatable_set="walker_bones" iterations="30">
        <target name="shin_l_box"/><position type="script"/>
        <bone name="thigh_l" rotate="1"/><bone name="shin_l" rotate="1"/>
    </modifier>
)");
    write_game_file("data/walker/walker_anims.xml", anims);
    // A goal every 6 frames from frame 24 on, read back 5 frames later.
    run_sample(24 + 6 * static_cast<int>(targets.size()) + 6, "walker_ik", table.str() + R"lua(
local world_update = update
local function at(name) return sample_walker.unit:get_objects(name)[1]:position() end
function update(time, delta)
    world_update(time, delta)
    local machine = sample_walker.machine
    if test_frame == 20 then machine:force_modifier("leg_reach") end
    local i, within = math.floor((test_frame - 24) / 6) + 1, (test_frame - 24) % 6
    if test_frame >= 24 and i <= #goals then
        if within == 0 then
            machine:get_modifier("leg_reach"):set_target_position(Vector3(goals[i][1], goals[i][2], goals[i][3]))
        elseif within == 5 then
            local hip, knee, foot = at("thigh_l"), at("shin_l"), at("shin_l_box")
            print(string.format("[test] goal_%d %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f %.5f", i, hip.x, hip.y, hip.z,
                knee.x, knee.y, knee.z, foot.x, foot.y, foot.z))
        end
    end
end
)lua");
    for (size_t i = 0; i < targets.size(); ++i) {
        const std::vector<double> seen = kvl_test::test_line(console->lines(), "goal_" + std::to_string(i + 1));
        ASSERT_EQ(seen.size(), 9u) << last_output;
        const auto point = [&seen](size_t k) {
            return kvl::Vector3(static_cast<float>(seen[k]), static_cast<float>(seen[k + 1]),
                                static_cast<float>(seen[k + 2]));
        };
        const kvl::Vector3 hip = point(0), knee = point(3), foot = point(6);
        EXPECT_LT((hip - joint).length(), 1e-3f) << i;
        EXPECT_LT((foot - targets[i]).length(), 0.1f) << "goal " << i + 1 << " at " << targets[i] << ", the box at " << foot;
        EXPECT_NEAR((knee - hip).length(), thigh, 1e-3f) << i;
        EXPECT_NEAR((foot - knee).length(), shin, 1e-3f) << i;
    }
}

} // namespace sample_walker_ik_game_test
