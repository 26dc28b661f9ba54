// The ball's blast. The sample runs twice, alike but for the blast, which
// the second run's lines switch off; every frame up to 60 the test's lines
// give each body's place and velocity, and every contact the ball hears
// with its place. The impact is the first contact of the ball in a frame
// over which the ball moved faster than 3 m/s (the test's own speed from
// the logged places); from there on the two runs differ by the blast
// alone. Two frames after the impact each body but the ball (the blast's
// source) whose middle lies within 1.3 m of the impact point moves faster
// away from it than without the blast, nearly straight away (at least two
// by more than 1 m/s: the crates beside the ball; the one under it, pushed
// into the crate below, hardly); those further than 3 m away move as they
// do without it.
#include "sample_world_run.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace sample_ball_test {

using sample_world_test::SampleWorld;

const char* const ball_lines = R"lua(
local function vec(v) return string.format("%.9g %.9g %.9g", v.x, v.y, v.z) end
table.insert(require("sample_ball").contact_listeners, function(ball, other, point, normal)
    print(string.format("[test] ball contact %d %s", test_frame, vec(point)))
end)
local test_update = update
function update(time, delta)
    test_update(time, delta)
    if test_frame > 60 then return end
    for _, body in ipairs(sample_world.logged_bodies()) do
        print(string.format("[test] body %d %s %s %s", test_frame, sample_world.name_of(body:unit()),
            vec(body:position()), vec(body:velocity())))
    end
end
)lua";

using V = std::array<double, 3>;

struct BallRun {
    // frame -> body name -> place, velocity
    std::map<int, std::map<std::string, std::pair<V, V>>> bodies;
    // (frame, point) of each ball contact
    std::vector<std::pair<int, V>> contacts;
};

double distance(const V& a, const V& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

class SampleBall : public SampleWorld {
protected:
    BallRun run(const std::string& name, const std::string& extra) {
        run_sample(62, name, extra + ball_lines);
        BallRun seen;
        for (const auto& line : console->lines()) {
            std::istringstream in(line.text);
            std::string tag, kind;
            if (!(in >> tag >> kind) || tag != "[test]")
                continue;
            if (kind == "body") {
                int frame = 0;
                std::string body;
                V p{}, v{};
                if (in >> frame >> body >> p[0] >> p[1] >> p[2] >> v[0] >> v[1] >> v[2])
                    seen.bodies[frame][body] = {p, v};
            } else if (kind == "ball") {
                std::string word;
                int frame = 0;
                V p{};
                if (in >> word >> frame >> p[0] >> p[1] >> p[2])
                    seen.contacts.push_back({frame, p});
            }
        }
        return seen;
    }
};

TEST_F(SampleBall, ItsFirstHardLandingPushesTheBodiesAroundAwayAndNoneFarOff) {
    const BallRun blast = run("blast", "");
    if (HasFatalFailure())
        return;
    const BallRun plain = run("plain", "require(\"sample_ball\").blast_speed = math.huge\n");
    if (HasFatalFailure())
        return;
    ASSERT_FALSE(blast.contacts.empty()) << last_output;
    // The ball's name is the level's: the same in both runs.
    std::string ball;
    for (const auto& [name, state] : blast.bodies.begin()->second)
        if (name.rfind("ball", 0) == 0)
            ball = name;
    ASSERT_FALSE(ball.empty());
    int impact = -1;
    V point{};
    for (const auto& [frame, at] : blast.contacts) {
        const auto now = blast.bodies.find(frame), before = blast.bodies.find(frame - 1);
        if (now == blast.bodies.end() || before == blast.bodies.end())
            continue;
        const double speed = distance(now->second.at(ball).first, before->second.at(ball).first) * 60.0;
        if (speed > 300.0) {
            impact = frame;
            point = at;
            break;
        }
    }
    ASSERT_GT(impact, 0) << "the ball never landed hard";
    const int after = impact + 2;
    ASSERT_TRUE(blast.bodies.count(after) && plain.bodies.count(after));
    EXPECT_EQ(blast.bodies.at(impact - 1), plain.bodies.at(impact - 1)) << "the runs differ before the impact";
    int near = 0, far = 0, strong = 0;
    for (const auto& [name, state] : blast.bodies.at(impact)) {
        const double d = distance(state.first, point);
        const V& pushed = blast.bodies.at(after).at(name).second;
        const V& unpushed = plain.bodies.at(after).at(name).second;
        const V change{pushed[0] - unpushed[0], pushed[1] - unpushed[1], pushed[2] - unpushed[2]};
        if (name == ball) {
            continue;
        } else if (d < 130.0) {
            ++near;
            const V away{(state.first[0] - point[0]) / d, (state.first[1] - point[1]) / d,
                         (state.first[2] - point[2]) / d};
            const double along = change[0] * away[0] + change[1] * away[1] + change[2] * away[2];
            const double size = std::hypot(change[0], change[1], change[2]);
            EXPECT_GT(along, 10.0) << name;
            EXPECT_GT(along, 0.9 * size) << name << " pushed aside";
            strong += along > 100.0;
        } else if (d > 300.0) {
            ++far;
            EXPECT_LT(std::hypot(change[0], change[1], change[2]), 1.0) << name;
        }
    }
    EXPECT_GE(near, 3);
    EXPECT_GE(strong, 2);
    EXPECT_GE(far, 2);
}

} // namespace sample_ball_test
