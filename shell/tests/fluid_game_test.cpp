// A fluid in the running game: with "physx_fluids" set, a Lua program loads
// a "fluid" entry of the project database (a rectangle emitter, two texture
// frames, drawn by a billboard visualizer with a fixture texture, only once a
// particle has rested), spawns its emitter above the sample's ground and an
// emitter no fluid has. The unknown one is reported on ERR at the next
// update and the game goes on; the particles fall onto the ground, and the
// screenshot shows their white billboards (the vertex colour; the template
// draws no texels) where the game's camera puts the emitter's footprint on
// the ground, and nowhere else.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const fluid_game = R"lua(
local sample_scene = require("sample_scene")
local frames, spawned_at, shot_at = 0, nil, nil
local camera, viewport, floor_z

local function report(name, point)
    local s = camera:world_to_screen(point)
    print(string.format("[fluid] %s %.9g %.9g", name, s.x, s.y))
end

function init()
    World:load("data/worlds/sample.xml")
    World:spawn_unit("ground", Vector3(0, 0, 0), Rotation(0, 0, 0))
    viewport = Application:create_world_viewport(0, 0, 1, 1)
    camera = sample_scene.make_view(World, viewport, Vector3(0, -300, 250), Vector3(0, 0, 0), 10)
    camera:set_far_range(5000)
    Application:set_clear_color("world", Vector3(0, 0, 0))
    local fluids = World:physx_fluid_manager()
    assert(fluids.type_name == "PhysxFluidManager")
end

function update(time)
    frames = frames + 1
    assert(frames < 3000, "the particles never came to rest in the picture")
    if frames == 2 then
        -- The ground's top under the emitter.
        local hit = World:raycast(Vector3(0, 0, 500), Vector3(0, 0, -500))
        assert(hit, "no ground")
        floor_z = hit.position.z
        local fluids = World:physx_fluid_manager()
        fluids:load("rain")
        fluids:spawn_emitter("drip", Vector3(0, 0, floor_z + 30), Rotation(0, 0, 0))
        fluids:spawn_emitter("nowhere", Vector3(0, 0, 0), Rotation(0, 0, 0))
        spawned_at = time
    elseif spawned_at and not shot_at and time > spawned_at + 2.5 then
        shot_at = frames
        for _, corner in ipairs({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}) do
            report("corner", Vector3(18 * corner[1], 18 * corner[2], floor_z))
        end
        report("above", Vector3(0, 0, floor_z + 3))
        report("away", Vector3(150, 0, floor_z + 3))
    end
end

function render()
    Application:render("World", viewport)
    if shot_at == frames then
        Application:screenshot("fluid.tga")
    elseif shot_at and frames == shot_at + 5 then
        print("[fluid] every assert held")
        Application:quit()
    end
end
)lua";

// "[fluid] name x y" lines in screen space (-1 to 1, y down), in order.
std::vector<std::pair<double, double>> screen_points(const GameConsole& console, const std::string& name) {
    std::vector<std::pair<double, double>> points;
    const std::string prefix = "[fluid] " + name + " ";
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

// A solid red 4 x 4 texture.
std::string red_targa() {
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = 4;
    bytes[14] = 4;
    bytes[16] = 32;
    bytes[17] = 8;
    for (int i = 0; i < 16; ++i)
        bytes += std::string{char(0), char(0), char(255), char(255)};
    return bytes;
}

class FluidGame : public Executable {
protected:
    void write_fluid_game() {
        // The sample's context has fluids on, for its own pool.
        ASSERT_NE(read_file(game / "context.xml").find("physx_fluids=\"true\""), std::string::npos);
        std::string index = read_file(game / "db/index.xml");
        const size_t end = index.find("</database>");
        ASSERT_NE(end, std::string::npos);
        index.insert(end, "    <entry type=\"fluid\" name=\"rain\" extension=\"xml\" path=\"fluids/rain.xml\"/>\n"
                          "    <entry type=\"texture\" name=\"drop\" extension=\"tga\" path=\"textures/drop.tga\"/>\n");
        write_game_file("db/index.xml", index);
        std::filesystem::create_directories(game / "db/fluids");
        // Falling straight down with nothing to bounce or slide them, the
        // particles stop where they land.
        write_game_file("db/fluids/rain.xml",
                        R"(<fluid simulation_method="no_particle_interaction" max_particles="200" )"
                        R"(static_collision_restitution="0" static_collision_adhesion="1" )"
                        R"(frame_start="0 0" uv_size="0.5 1" num_frames="2" primary_step_direction="+x" )"
                        R"(secondary_step_direction="+y">)"
                        R"(<emitter name="drip" type="constant_flowrate" shape="rectangle" width="10" height="10" )"
                        R"(rate="600" max_particles="60" fluid_velocity_magnitude="0.5"/>)"
                        R"(<billboardvisualizer texture="drop" size="10 10" invisible_until_rested="true" )"
                        R"(render_template="LineObject"/>)"
                        R"(</fluid>)");
        write_game_file("db/textures/drop.tga", red_targa());
        write_main(fluid_game);
    }
};

TEST_F(FluidGame, AFluidFallsRestsAndIsDrawnWhereItLies) {
    write_fluid_game();
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run) << output(run);
    ASSERT_GE(console.index_of("INF", "[fluid] every assert held"), 0) << output(run);
    // Reported at the update that ran it; the game went on to the end.
    bool reported = false;
    for (const auto& line : console.lines())
        reported = reported || (line.channel == "ERR" && line.text.find("[PhysxFluidManager]") == 0 &&
                                line.text.find("No fluid for emitter nowhere, fluid containing emitter not loaded") !=
                                    std::string::npos);
    EXPECT_TRUE(reported) << output(run);

    shell_test::Screenshot shot;
    ASSERT_TRUE(shot.read(shell_test::find_screenshot(root, "fluid.tga"))) << output(run);
    ASSERT_GT(shot.width, 64u);
    ASSERT_GT(shot.height, 64u);
    const auto pixel = [&](double x, double y) {
        return std::make_pair(std::lround((x + 1.0) * 0.5 * shot.width), std::lround((y + 1.0) * 0.5 * shot.height));
    };
    // The billboards' vertex colour, opaque white, on the unlit ground.
    const auto white = [&](long x, long y) {
        return shot.channel(uint32_t(x), uint32_t(y), 0) > 200 && shot.channel(uint32_t(x), uint32_t(y), 1) > 200 &&
               shot.channel(uint32_t(x), uint32_t(y), 2) > 200;
    };
    // Where the particles may lie: the emitter's footprint (10 cm each way
    // of its centre) and half a billboard around it, on the ground.
    const auto corners = screen_points(console, "corner");
    ASSERT_EQ(corners.size(), 4u) << output(run);
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9;
    for (const auto& [sx, sy] : corners) {
        const auto [x, y] = pixel(sx, sy);
        left = std::min(left, double(x));
        right = std::max(right, double(x));
        top = std::min(top, double(y));
        bottom = std::max(bottom, double(y));
    }
    // A billboard stands up to 10 cm above its particle.
    const double margin = 0.5 * (right - left);
    long inside = 0, outside = 0;
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x) {
            if (!white(x, y))
                continue;
            if (x >= left && x <= right && y >= top - margin && y <= bottom)
                ++inside;
            else
                ++outside;
        }
    EXPECT_GT(inside, 50) << "white pixels where the particles lie";
    EXPECT_EQ(outside, 0) << "white pixels elsewhere";
    const auto above = screen_points(console, "above");
    const auto away = screen_points(console, "away");
    ASSERT_EQ(above.size(), 1u);
    ASSERT_EQ(away.size(), 1u);
    const auto [ax, ay] = pixel(above[0].first, above[0].second);
    EXPECT_TRUE(white(ax, ay)) << shot.channel(uint32_t(ax), uint32_t(ay), 0) << " "
                             << shot.channel(uint32_t(ax), uint32_t(ay), 1) << " "
                             << shot.channel(uint32_t(ax), uint32_t(ay), 2);
    const auto [wx, wy] = pixel(away[0].first, away[0].second);
    EXPECT_FALSE(white(wx, wy));
}

} // namespace
