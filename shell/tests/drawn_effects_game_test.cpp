// Effects of the engine's own operators drawn by the running game, steered
// by its main program through the world's effect manager. One game draws a
// trail (a particle moving along x leaves a ribbon through its history),
// crates drawn as model instances at two particles (unlit, so dark on the
// grey clear colour), and sparks with a light visualizer that fall, bounce
// off a plane, are teleported back and tick: listeners collect the sparks'
// "tick", "collision" and "teleport" events.
// Another spawns a falling effect and a drifting one whose acceleration the
// program sets after the spawn. The screenshot's pixels of each colour lie
// in the screen box the program reports for where that effect can be, and
// the run ends 0 only when every assert held.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace drawn_effects_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

// Shared by both programs: a camera as the fluid game's, the world's effect
// manager, and "[drawn] NAME x y" lines for the screen corners of world boxes.
const char* const program_head = R"lua(
local sample_scene = require("sample_scene")
local camera, viewport, effects
local frames, shot_at = 0, nil

local function report_box(name, low, high)
    for _, x in ipairs({low.x, high.x}) do
        for _, y in ipairs({low.y, high.y}) do
            for _, z in ipairs({low.z, high.z}) do
                local s = camera:world_to_screen(Vector3(x, y, z))
                print(string.format("[drawn] %s %.9g %.9g", name, s.x, s.y))
            end
        end
    end
end

local function start_view()
    World:load("data/worlds/sample.xml")
    viewport = Application:create_world_viewport(0, 0, 1, 1)
    camera = sample_scene.make_view(World, viewport, Vector3(0, -300, 250), Vector3(0, 0, 0), 10)
    camera:set_far_range(5000)
    -- Grey: the crates are unlit and draw dark.
    Application:set_clear_color("world", Vector3(0.25, 0.25, 0.25))
    Application:set_forced_timestep(1 / 30)
    effects = World:effect_manager()
end

function render()
    Application:render("World", viewport)
    if shot_at == frames then
        Application:screenshot("drawn.tga")
    elseif shot_at and frames == shot_at + 3 then
        print("[drawn] every assert held")
        Application:quit()
    end
end
)lua";

const char* const trail_program = R"lua(
local counts = {}
function init()
    start_view()
    for _, name in ipairs({"streak", "crates", "sparks"}) do
        effects:load(name)
        assert(effects:has_effect(name), name)
    end
    local streak = effects:spawn({effect = "streak", position = Vector3(0, 0, 0)})
    local crates = effects:spawn({effect = "crates", position = Vector3(0, 0, 0)})
    local sparks = effects:spawn({effect = "sparks", position = Vector3(120, 0, 0)})
    assert(streak >= 0 and crates >= 0 and sparks >= 0)
    for _, event in ipairs({"tick", "collision", "teleport"}) do
        counts[event] = 0
        effects:register_listener(sparks, "s", event, function(e) counts[event] = counts[event] + 1 end)
    end
end
function update(time)
    frames = frames + 1
    if frames == 45 then
        -- 1.5 s: the head has gone 60 cm from -40; the ribbon behind it spans
        -- its last second, 10 cm wide, facing the camera.
        for _, event in ipairs({"tick", "collision", "teleport"}) do
            print(string.format("[drawn] events %s %d", event, counts[event]))
            assert(counts[event] > 0, event)
        end
        report_box("trail", Vector3(-45, -10, 30), Vector3(45, 10, 50))
        report_box("crates", Vector3(-160, -60, -60), Vector3(0, 60, 60))
                shot_at = frames
    end
end
)lua";

const char* const motion_program = R"lua(
function init()
    start_view()
    effects:load("fall")
    effects:load("drift")
    assert(effects:spawn({effect = "fall", position = Vector3(-60, 0, 60)}) >= 0)
    local drift = effects:spawn({effect = "drift", position = Vector3(0, 0, 0)})
    assert(drift >= 0)
    effects:set_simulator_var_all_vector3(drift, "push", "acceleration", Vector3(100, 0, 0))
end
function update(time)
    frames = frames + 1
    if frames == 30 then
        -- Accelerated by 100 cm/s² for at most 1.1 s: moved at most 61 cm,
        -- and at least 18 cm in the 0.6 s the frame lags can leave.
        report_box("fall", Vector3(-75, -5, 60 - 61 - 5), Vector3(-45, 5, 70 - 18 + 5))
        report_box("drift", Vector3(-10 + 18 - 5, -5, -5), Vector3(10 + 61 + 5, 5, 15))
        shot_at = frames
    end
end
)lua";

// Each effect's colour is its own: magenta, green, blue.
std::string effect(const std::string& atom_attributes, const std::string& initializers, const std::string& simulators,
                   const std::string& visualizers) {
    return "<effect><atom cull_policy=\"update_render\" " + atom_attributes + "><initializerstack>" + initializers +
           "</initializerstack><simulatorstack>" + simulators + "</simulatorstack><visualizerstack>" + visualizers +
           "</visualizerstack></atom></effect>";
}

const char* const still = R"(<boxrandomrotation min="0 0 1" max="0 0 1" min_rot="0" max_rot="0" relative="effect"/>)";

std::string square_billboards(const char* size) {
    return std::string(R"(<billboard texture="checker" render_template="LineObject" size_input="constant" size=")") +
           size +
           R"(" color_input="channel" opacity_input="constant" opacity="255" rotation_input="constant" )"
           R"(rotation="0" uv_size="1" uv_offset_input="constant" uv_offset="0"/>)";
}

std::string moving(const char* box_min, const char* box_max, const char* rgb, const std::string& simulator) {
    return effect(R"(name="a" lifetime="-1" min_size="8" max_size="8")",
                  std::string(R"(<boxrandomposition min=")") + box_min + R"(" max=")" + box_max +
                      R"(" relative="effect"/><boxrandomvelocity min="0 0 0" max="0 0 0" relative="world"/>)"
                      R"(<boxrandomcolor min=")" +
                      rgb + R"(" max=")" + rgb + R"("/>)",
                  simulator + R"(<velocityintegrator channel="world"/>)", square_billboards("6"));
}

// "[drawn] name x y" lines, in screen space (-1 to 1, y down).
std::vector<std::pair<double, double>> screen_points(const GameConsole& console, const std::string& name) {
    std::vector<std::pair<double, double>> points;
    const std::string prefix = "[drawn] " + name + " ";
    for (const auto& line : console.lines()) {
        const size_t at = line.text.find(prefix);
        if (at == std::string::npos)
            continue;
        std::istringstream in(line.text.substr(at + prefix.size()));
        double x = 0, y = 0;
        if (in >> x >> y)
            points.emplace_back(x, y);
    }
    return points;
}

class DrawnEffectsGame : public Executable {
protected:
    void add_entries(const std::string& entries) {
        std::string index = read_file(game / "db/index.xml");
        const size_t end = index.find("</database>");
        ASSERT_NE(end, std::string::npos);
        index.insert(end, entries);
        write_game_file("db/index.xml", index);
    }
    void add_effect(const std::string& name, const std::string& xml) {
        std::filesystem::create_directories(game / "db/effects");
        write_game_file("db/effects/" + name + ".xml", xml);
        add_entries("    <entry type=\"effect\" name=\"" + name + "\" extension=\"xml\" path=\"effects/" + name +
                    ".xml\"/>\n");
    }

    // Runs the program to its end and reads the screenshot.
    void run_program(const char* program, GameConsole& console, shell_test::Screenshot& shot) {
        write_main(std::string(program_head) + program);
        const GameProcess run = start(game_arguments(), "game");
        connect(console);
        console.read_to_end();
        ASSERT_EQ(wait_status(run), 0) << errors(run) << output(run) << console.transcript();
        ASSERT_GE(console.index_of("INF", "[drawn] every assert held"), 0) << console.transcript();
        ASSERT_TRUE(shot.read(shell_test::find_screenshot(root, "drawn.tga"))) << output(run);
        ASSERT_GT(shot.width, 64u);
        ASSERT_GT(shot.height, 64u);
        if (const char* keep = std::getenv("KVL_EFFECT_SHOT_DIR"))
            std::filesystem::copy_file(shell_test::find_screenshot(root, "drawn.tga"),
                                       std::filesystem::path(keep) /
                                           (testing::UnitTest::GetInstance()->current_test_info()->name() +
                                            std::string(".tga")),
                                       std::filesystem::copy_options::overwrite_existing);
    }

    // The pixels matching inside and outside the screen box of the corners
    // the program reported under name, one pixel of rounding around it.
    template <class Match>
    std::pair<long, long> count_in_box(const shell_test::Screenshot& shot, const GameConsole& console,
                                       const std::string& name, Match match) {
        const auto corners = screen_points(console, name);
        EXPECT_EQ(corners.size(), 8u) << name;
        double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
        for (const auto& [sx, sy] : corners) {
            const double x = (sx + 1.0) * 0.5 * shot.width, y = (sy + 1.0) * 0.5 * shot.height;
            left = std::min(left, x - 1);
            right = std::max(right, x + 1);
            top = std::min(top, y - 1);
            bottom = std::max(bottom, y + 1);
        }
        long inside = 0, outside = 0;
        for (uint32_t y = 0; y < shot.height; ++y)
            for (uint32_t x = 0; x < shot.width; ++x)
                if (match(x, y))
                    ++(x >= left && x <= right && y >= top && y <= bottom ? inside : outside);
        return {inside, outside};
    }
};

TEST_F(DrawnEffectsGame, TrailsAndModelInstancesAreDrawnAndSparksRaiseTheirEvents) {
    add_effect("streak",
               effect(R"(name="t" lifetime="-1" min_size="1" max_size="1")",
                      // Its z axis along the way it moves: the ribbon faces the camera.
                      R"(<boxrandomposition min="-40 0 40" max="-40 0 40" relative="effect"/>)"
                      R"(<boxrandomrotation min="1 0 0" max="1 0 0" min_rot="0" max_rot="0" )"
                      R"(relative="effect"/>)"
                          R"(<boxrandomvelocity min="40 0 0" max="40 0 0" relative="world"/><trail size="10"/>)",
                      R"(<velocityintegrator channel="world"/><trail size="10" mode="frequency" frequency="10"/>)",
                      R"(<trail size="10" texture="checker" render_template="LineObject" )"
                      R"(color_input="constant" color="255 0 255" opacity_input="constant" opacity="255" )"
                      R"(uv_size="1 1" uv_offset_input="constant" uv_offset="0 0" width_input="constant" width="10">)"
                      R"(<color_multiplier_keys><k t="0" v="1 1 1"/></color_multiplier_keys>)"
                      R"(<opacity_multiplier_keys><k t="0" v="1"/></opacity_multiplier_keys></trail>)"));
    add_effect("crates", effect(R"(name="c" lifetime="-1" min_size="2" max_size="2")",
                                std::string(R"(<boxevenposition min="-100 0 0" max="-60 0 0" relative="effect"/>)") +
                                    still + R"(<boxrandomvelocity min="0 0 0" max="0 0 0" relative="world"/>)",
                                R"(<velocityintegrator channel="world"/>)", R"(<model model="crate" object="crate" material_config="plain"/>)"));
    add_effect("sparks",
               effect(R"(name="s" lifetime="-1" min_size="4" max_size="4")",
                      std::string(R"(<boxrandomposition min="-10 -10 30" max="10 10 30" relative="effect"/>)") +
                          still + R"(<boxrandomvelocity min="0 0 -200" max="0 0 -200" relative="world"/>)"
                                  R"(<constantage age="0"/>)",
                      R"(<ager/><teleporter lifetime_input="constant" particle_lifetime="0.4" teleport_event="true">)"
                      R"(<circle radius="10"/><normal min_velocity="50" max_velocity="50"/></teleporter>)"
                      R"(<planecollision name="floor" normal="0 0 1" elasticity="0.5" relative="world" )"
                      R"(event_threshold_velocity="10"/><velocityintegrator channel="world"/>)"
                      R"(<eventtick frequency="10" use_velocity="false" use_rotation="false"/>)",
                      R"(<light specular="false" shadow_caster="false" per_particle_age="false" )"
                      R"(color_input="constant" color="255 255 255" multiplier_input="constant" multiplier="1" )"
                      R"(far_range_input="constant" far_range="300"/>)"));
    // The sample's crate as a model of the database, with a material
    // configuration that changes nothing.
    std::filesystem::create_directories(game / "db/models");
    std::ifstream crate(game / "data/objects/crate.korvel", std::ios::binary);
    write_game_file("db/models/crate.korvel",
                    std::string(std::istreambuf_iterator<char>(crate), std::istreambuf_iterator<char>()));
    write_game_file("db/models/plain.xml", "<materials/>\n");
    add_entries("    <entry type=\"model\" name=\"crate\" extension=\"korvel\" path=\"models/crate.korvel\"/>\n"
                "    <entry type=\"material_config\" name=\"plain\" extension=\"xml\" path=\"models/plain.xml\"/>\n");

    GameConsole console;
    shell_test::Screenshot shot;
    run_program(trail_program, console, shot);
    if (HasFatalFailure())
        return;
    const auto magenta = [&](uint32_t x, uint32_t y) {
        return shot.channel(x, y, 0) > 200 && shot.channel(x, y, 1) < 60 && shot.channel(x, y, 2) > 200;
    };
    const auto [trail_in, trail_out] = count_in_box(shot, console, "trail", magenta);
    EXPECT_GT(trail_in, 100) << "the ribbon";
    EXPECT_EQ(trail_out, 0) << "magenta away from the trail's path";
    // The crates: neither the grey clear colour nor the trail, left of it.
    const auto drawn = [&](uint32_t x, uint32_t y) {
        int off = 0;
        for (int c = 0; c < 3; ++c)
            off = std::max(off, std::abs(shot.channel(x, y, c) - 64));
        return !magenta(x, y) && off > 20;
    };
    const auto [crates_in, crates_out] = count_in_box(shot, console, "crates", drawn);
    EXPECT_GT(crates_in, 200) << "the crate instances";
    EXPECT_EQ(crates_out, 0) << "drawn away from the crates and the trail";
}

TEST_F(DrawnEffectsGame, AProgramSetsTheDriftOfParticlesThatAreDrawnWhereTheyMoved) {
    add_effect("fall", moving("-10 0 0", "10 0 10", "0 255 0",
                              R"(<constantacceleration acceleration="0 0 -100" relative="world"/>)"));
    add_effect("drift", moving("-10 0 0", "10 0 10", "0 0 255",
                               R"(<variableacceleration name="push" relative="world"/>)"));
    GameConsole console;
    shell_test::Screenshot shot;
    run_program(motion_program, console, shot);
    if (HasFatalFailure())
        return;
    const auto green = [&](uint32_t x, uint32_t y) {
        return shot.channel(x, y, 1) > 200 && shot.channel(x, y, 0) < 60 && shot.channel(x, y, 2) < 60;
    };
    const auto blue = [&](uint32_t x, uint32_t y) {
        return shot.channel(x, y, 2) > 200 && shot.channel(x, y, 0) < 60 && shot.channel(x, y, 1) < 60;
    };
    const auto [fall_in, fall_out] = count_in_box(shot, console, "fall", green);
    EXPECT_GT(fall_in, 20);
    EXPECT_EQ(fall_out, 0);
    const auto [drift_in, drift_out] = count_in_box(shot, console, "drift", blue);
    EXPECT_GT(drift_in, 20);
    EXPECT_EQ(drift_out, 0);
}

} // namespace drawn_effects_game_test
