// The sample's walker finding its way round the crate stack over the level's
// navigation graph, through the real executable headless at a forced time
// step of 1/60 s. A recording presses G once the reloaded world has come to
// rest; in the frame the walker takes its path the test's lines list every
// open link of the graph (each node's neighbours, kept where the graph
// validates the link) and where each crate stands, then where the walker
// stands in every frame until it arrives. The test finds the shortest way
// over those links itself (Dijkstra), and checks the walked path against
// it, each position against the crates' boxes, and the arrival against the
// time the path's length takes at the walk's speed. Two runs of a walk
// with the colour grade switched on halfway agree byte for byte.
#include "sample_screenshot.h"
#include "sample_world_run.h"

#include "engine/application/tests/input/input_file_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <queue>
#include <sstream>
#include <string>
#include <vector>

namespace sample_navigation_test {

using sample_world_test::Pose;
using sample_world_test::SampleWorld;
using Point = std::array<double, 3>;

// G (the keyboard's button 34) pressed in update 360, after the reload of
// frame 300 and once the world rests.
constexpr int press_frame = 360;
const char* const recording_file = "walk_round.kin";
// The walk's stride: the walker covers 100 cm a second (sample_walker.lua's
// top speed, the walk animation's pace).
constexpr double walk_speed = 100.0;
// Half the walker's torso: its middle keeps this far from a crate at least.
constexpr double walker_half_width = 20.0;
constexpr double crate_half_side = 50.0;

const char* const walk_lines = R"lua(
local walk_update, walk_frame, arrived, walk_ends = update, nil, nil, nil
local function text(p) return string.format("%.9g %.9g %.9g", p.x, p.y, p.z) end
-- Every open link of the part of the graph the node lies in.
local function list_links(start)
    local nav = require("sample_navigation").graph
    local seen, queue, head = {[text(start)] = true}, {start}, 1
    while head <= #queue do
        local p = queue[head]
        head = head + 1
        for _, q in ipairs(nav:neighbors(p)) do
            if nav:validate_path({p, q}) then print("[nav] link " .. text(p) .. " " .. text(q)) end
            if not seen[text(q)] then
                seen[text(q)] = true
                queue[#queue + 1] = q
            end
        end
    end
end
function update(time, delta)
    walk_update(time, delta)
    if sample_walker.path ~= nil and walk_frame == nil then
        walk_frame = test_frame
        walk_ends = {sample_walker.path[1], sample_walker.path[#sample_walker.path]}
        print("[test] walk " .. test_frame)
        list_links(sample_walker.path[2])
        sample_world.log_bodies(test_frame)
    end
    -- Half a second on, the graph built again gives the same path.
    if walk_frame ~= nil and test_frame == walk_frame + 30 then
        local again, points = require("sample_navigation").path(walk_ends[1], walk_ends[2]), {}
        for _, p in ipairs(again) do points[#points + 1] = text(p) end
        print(string.format("[test] again %d %s", #again, table.concat(points, " ")))
    end
    if walk_frame ~= nil then
        local p = sample_walker.position()
        print(string.format("[test] at %d %.9g %.9g", test_frame, p.x, p.y))
        if sample_walker.path == nil and arrived == nil then arrived = test_frame end
        if arrived ~= nil and test_frame == arrived + 5 then Application:quit() end
    end
end
)lua";

double distance(const Point& a, const Point& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// The graph as the game listed it: nodes by their printed place.
struct Graph {
    std::map<std::string, size_t> index;
    std::vector<Point> nodes;
    std::vector<std::vector<size_t>> links;

    size_t node(const std::string& key, const Point& p) {
        const auto [at, added] = index.emplace(key, nodes.size());
        if (added) {
            nodes.push_back(p);
            links.emplace_back();
        }
        return at->second;
    }
    size_t nearest(const Point& p) const {
        size_t best = 0;
        for (size_t i = 1; i < nodes.size(); ++i)
            if (distance(nodes[i], p) < distance(nodes[best], p))
                best = i;
        return best;
    }
    bool linked(const Point& a, const Point& b) const {
        for (size_t i = 0; i < nodes.size(); ++i)
            if (distance(nodes[i], a) < 1e-3)
                for (const size_t j : links[i])
                    if (distance(nodes[j], b) < 1e-3)
                        return true;
        return false;
    }
    // Dijkstra over the links, by their length.
    double shortest(size_t from, size_t to) const {
        std::vector<double> best(nodes.size(), std::numeric_limits<double>::infinity());
        using Entry = std::pair<double, size_t>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> open;
        best[from] = 0;
        open.push({0, from});
        while (!open.empty()) {
            const auto [d, n] = open.top();
            open.pop();
            if (d > best[n])
                continue;
            if (n == to)
                return d;
            for (const size_t m : links[n])
                if (d + distance(nodes[n], nodes[m]) < best[m]) {
                    best[m] = d + distance(nodes[n], nodes[m]);
                    open.push({best[m], m});
                }
        }
        return best[to];
    }
};

Graph listed_graph(const shell_test::GameConsole& console) {
    Graph graph;
    const std::string head = "[nav] link ";
    for (const auto& line : console.lines()) {
        if (line.text.rfind(head, 0) != 0)
            continue;
        std::istringstream in(line.text.substr(head.size()));
        std::string words[6];
        Point a{}, b{};
        for (int i = 0; i < 6; ++i)
            in >> words[i];
        for (int i = 0; i < 3; ++i) {
            a[i] = std::stod(words[i]);
            b[i] = std::stod(words[i + 3]);
        }
        const size_t ia = graph.node(words[0] + " " + words[1] + " " + words[2], a);
        const size_t ib = graph.node(words[3] + " " + words[4] + " " + words[5], b);
        graph.links[ia].push_back(ib);
    }
    return graph;
}

// "[walker] path N x y z ...": from the walker's place through the nodes to the goal.
std::vector<Point> walked_path(const shell_test::GameConsole& console) {
    std::vector<Point> path;
    for (const auto& line : console.lines()) {
        if (line.text.rfind("[walker] path ", 0) != 0)
            continue;
        std::istringstream in(line.text.substr(14));
        size_t n = 0;
        in >> n;
        for (size_t i = 0; i < n; ++i) {
            Point p{};
            in >> p[0] >> p[1] >> p[2];
            path.push_back(p);
        }
        return in.fail() ? std::vector<Point>{} : path;
    }
    return path;
}

struct Crate {
    double x = 0, y = 0;
    // Its two axes that lie along the ground, flattened.
    std::array<double, 2> u{}, v{};
};

// The crates' boxes in plan, from their logged places and axes: of the x, y
// and z axes the two most level span the footprint.
std::vector<Crate> crates(const std::vector<Pose>& bodies) {
    std::vector<Crate> found;
    for (const Pose& pose : bodies) {
        if (sample_world_test::type_of(pose.name) != "crate")
            continue;
        const Point x{pose.rotation[0], pose.rotation[1], pose.rotation[2]};
        const Point z{pose.rotation[3], pose.rotation[4], pose.rotation[5]};
        const Point y{z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
        std::vector<Point> axes{x, y, z};
        std::sort(axes.begin(), axes.end(), [](const Point& a, const Point& b) { return std::fabs(a[2]) < std::fabs(b[2]); });
        auto flat = [](const Point& a) {
            const double length = std::hypot(a[0], a[1]);
            return std::array<double, 2>{a[0] / length, a[1] / length};
        };
        found.push_back({pose.position[0], pose.position[1], flat(axes[0]), flat(axes[1])});
    }
    return found;
}

bool inside(const Crate& crate, double x, double y, double grown) {
    const double dx = x - crate.x, dy = y - crate.y;
    return std::fabs(dx * crate.u[0] + dy * crate.u[1]) < crate_half_side + grown &&
           std::fabs(dx * crate.v[0] + dy * crate.v[1]) < crate_half_side + grown;
}

class SampleNavigation : public SampleWorld {};

TEST_F(SampleNavigation, GSendsTheWalkerRoundTheStackOnAShortestPathAtTheWalksSpeed) {
    input_file_test::KeyRecording recording;
    recording.frames = press_frame + 20;
    recording.holds = {{"g", 34, press_frame, press_frame + 2}};
    write_game_file(recording_file, input_file_test::write_key_recording(recording));
    run_arguments = {"-replay", recording_file};
    run_sample(2000, "navigation", walk_lines);
    if (HasFatalFailure())
        return;
    const shell_test::GameConsole& log = *console;

    const std::vector<double> walk = kvl_test::test_line(log.lines(), "walk");
    ASSERT_EQ(walk.size(), 1u) << log.transcript();
    const int walk_frame = int(walk[0]);
    EXPECT_GE(walk_frame, press_frame);
    EXPECT_LE(walk_frame, press_frame + 1);
    const std::vector<Point> path = walked_path(log);
    ASSERT_GE(path.size(), 3u) << log.transcript();
    const Point from = path.front(), goal = path.back();
    // The graph does not change under the walk: built and searched again
    // half a second later, it gives the same path.
    size_t path_line = log.lines().size(), again_line = log.lines().size();
    for (size_t i = 0; i < log.lines().size(); ++i) {
        if (log.lines()[i].text.rfind("[walker] path ", 0) == 0)
            path_line = i;
        if (log.lines()[i].text.rfind("[test] again ", 0) == 0)
            again_line = i;
    }
    ASSERT_LT(again_line, log.lines().size()) << log.transcript();
    EXPECT_EQ(log.lines()[again_line].text.substr(13), log.lines()[path_line].text.substr(14));
    // The far side: opposite the walker's place across the stack's centre.
    EXPECT_NEAR(goal[0], -from[0], 1e-3);
    EXPECT_NEAR(goal[1], -from[1], 1e-3);

    const std::vector<Crate> boxes = crates(sample_world_test::poses(log, walk_frame, "body"));
    ASSERT_EQ(boxes.size(), 11u) << log.transcript();
    // The straight way goes through the stack.
    bool straight_blocked = false;
    for (int i = 0; i <= 100; ++i)
        for (const Crate& crate : boxes)
            straight_blocked |= inside(crate, from[0] + (goal[0] - from[0]) * i / 100.0,
                                       from[1] + (goal[1] - from[1]) * i / 100.0, 0.0);
    EXPECT_TRUE(straight_blocked);

    // The path runs over open links of the listed graph, and is within 10 %
    // of the shortest way over them.
    const Graph graph = listed_graph(log);
    // Most of the lattice's 441 points are open; the crates the ball's blast
    // scattered close some.
    ASSERT_GT(graph.nodes.size(), 300u) << log.transcript();
    double length = 0;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        length += distance(path[i], path[i + 1]);
        if (i >= 1 && i + 2 < path.size()) {
            EXPECT_TRUE(graph.linked(path[i], path[i + 1])) << "step " << i;
        }
    }
    const size_t start = graph.nearest(from), end = graph.nearest(goal);
    const double shortest =
        distance(from, graph.nodes[start]) + graph.shortest(start, end) + distance(graph.nodes[end], goal);
    ASSERT_TRUE(std::isfinite(shortest));
    EXPECT_GE(length, shortest - 1e-3);
    EXPECT_LE(length, 1.1 * shortest) << "shortest " << shortest;

    // Every frame of the walk outside every crate, by the walker's half
    // width. It arrives in the time the path takes at the walk's speed,
    // counted from its first step in the frame of the press to the update
    // that reports it at the goal (whose "[test] at" line follows); a frame
    // more for the sums of the steps in single precision. Its bones show it
    // standing there from then on.
    int reached = -1, frames_logged = 0;
    bool reached_seen = false;
    double last_x = 0, last_y = 0;
    for (const auto& line : log.lines()) {
        if (line.text.rfind("[walker] reached ", 0) == 0)
            reached_seen = true;
        if (line.text.rfind("[test] at ", 0) != 0)
            continue;
        std::istringstream in(line.text.substr(10));
        int frame = 0;
        in >> frame >> last_x >> last_y;
        ++frames_logged;
        for (size_t c = 0; c < boxes.size(); ++c)
            EXPECT_FALSE(inside(boxes[c], last_x, last_y, walker_half_width)) << "frame " << frame << " crate " << c;
        if (reached_seen && reached < 0)
            reached = frame;
    }
    ASSERT_GE(reached, 0) << log.transcript();
    EXPECT_EQ(log.count_holding("INF", {"[walker] reached"}), 1u);
    EXPECT_GT(frames_logged, 60);
    EXPECT_LT(std::hypot(last_x - goal[0], last_y - goal[1]), 0.01);
    const int allowed = int(std::ceil(length / walk_speed * 60.0)) + 1;
    EXPECT_LE(reached - walk_frame + 1, allowed) << "length " << length;
}

// Two runs of the same recording: G, then C to grade the world while the
// walker is on its way; the frame 600 shows it mid-walk. Both runs log the
// same path and places and end in the same screenshot, byte for byte.
const char* const last_shot = R"lua(
local shot_render = render
function render()
    shot_render()
    if test_frame == 600 then Application:screenshot("walk600.tga") end
end
)lua";

TEST_F(SampleNavigation, TwoRunsOfAWalkRoundTheStackUnderTheGradeEndInByteEqualScreenshots) {
    input_file_test::KeyRecording recording;
    recording.frames = 620;
    recording.holds = {{"g", 34, press_frame, press_frame + 2}, {"c", 46, press_frame + 60, press_frame + 62}};
    write_game_file(recording_file, input_file_test::write_key_recording(recording));
    run_arguments = {"-replay", recording_file};
    std::vector<std::string> shots, walks;
    for (const char* name : {"first", "second"}) {
        run_sample(602, name, std::string(walk_lines) + last_shot);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(console->count("INF", "[grade] on"), 1) << name;
        std::string walked;
        for (const auto& line : console->lines())
            if (line.text.rfind("[walker] ", 0) == 0 || line.text.rfind("[test] at ", 0) == 0)
                walked += line.text + "\n";
        walks.push_back(walked);
        const std::filesystem::path shot = shell_test::find_screenshot(root, "walk600.tga");
        ASSERT_FALSE(shot.empty()) << name;
        shell_test::Screenshot picture;
        EXPECT_TRUE(picture.read(shot)) << name;
        shots.push_back(picture.bytes);
        std::filesystem::remove(shot);
    }
    EXPECT_NE(walks[0].find("[walker] path "), std::string::npos);
    EXPECT_EQ(walks[0], walks[1]);
    ASSERT_EQ(shots[0].size(), shots[1].size());
    EXPECT_TRUE(shots[0] == shots[1]) << "the frames 600 differ";
}

} // namespace sample_navigation_test
