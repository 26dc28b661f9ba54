// A fluid in the running game: with "physx_fluids" set, a Lua program loads
// a "fluid" entry of the project database (a rectangle emitter, two texture
// frames, drawn by a billboard visualizer with a fixture texture, only once a
// particle has rested), spawns its emitter above the sample's ground and an
// emitter no fluid has. The unknown one is reported on ERR at the next
// update and the game goes on; the particles fall onto the ground, and the
// screenshot shows their billboards where the game's camera puts the
// emitter's footprint on the ground, and nowhere else: white (the vertex
// colour) with a template that draws no texels, the texels of each
// particle's frame with one that samples the texture.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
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

// An uncompressed 32-bit Targa, rows bottom first, opaque; texel(x, y)
// gives red, green and blue.
template <class Texel>
std::string targa(int width, int height, Texel texel) {
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = char(width);
    bytes[14] = char(height);
    bytes[16] = 32;
    bytes[17] = 8;
    for (int y = height - 1; y >= 0; --y)
        for (int x = 0; x < width; ++x) {
            const std::array<int, 3> rgb = texel(x, y);
            bytes += std::string{char(rgb[2]), char(rgb[1]), char(rgb[0]), char(255)};
        }
    return bytes;
}

// A solid red 4 x 4 texture.
std::string red_targa() {
    return targa(4, 4, [](int, int) { return std::array<int, 3>{255, 0, 0}; });
}

// The two frames of the fluid (uv size 0.5 by 1, stepping along +x): the
// left four columns of 8 x 4 texels red, the right four blue.
constexpr std::array<int, 3> frame_red{255, 0, 0}, frame_blue{0, 0, 255};
std::string two_frame_targa() {
    return targa(8, 4, [](int x, int) { return x < 4 ? frame_red : frame_blue; });
}

class FluidGame : public Executable {
protected:
    // The fluid "rain" drawn with the render template and the texture "drop"
    // of those bytes.
    void write_fluid_game(const std::string& render_template = "LineObject", const std::string& texture = red_targa()) {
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
                        R"(render_template=")" +
                            render_template + R"("/>)"
                        R"(</fluid>)");
        write_game_file("db/textures/drop.tga", texture);
        write_main(fluid_game);
    }

    // Runs the game, which must end with every assert held and the unknown
    // emitter reported at the update that ran it, and reads its screenshot
    // (kept under KVL_EFFECT_SHOT_DIR as the test's name when that is set).
    void run_fluid_game(GameConsole& console, shell_test::Screenshot& shot) {
        const GameProcess run = start(game_arguments(), "game");
        connect(console);
        console.read_to_end();
        ASSERT_EQ(wait_status(run), 0) << errors(run) << output(run);
        ASSERT_GE(console.index_of("INF", "[fluid] every assert held"), 0) << output(run);
        bool reported = false;
        for (const auto& line : console.lines())
            reported = reported || (line.channel == "ERR" && line.text.find("[PhysxFluidManager]") == 0 &&
                                    line.text.find("No fluid for emitter nowhere, fluid containing emitter not "
                                                   "loaded") != std::string::npos);
        EXPECT_TRUE(reported) << output(run);
        const std::filesystem::path path = shell_test::find_screenshot(root, "fluid.tga");
        ASSERT_TRUE(shot.read(path)) << output(run);
        ASSERT_GT(shot.width, 64u);
        ASSERT_GT(shot.height, 64u);
        if (const char* keep = std::getenv("KVL_EFFECT_SHOT_DIR"))
            std::filesystem::copy_file(path,
                                       std::filesystem::path(keep) /
                                           (testing::UnitTest::GetInstance()->current_test_info()->name() +
                                            std::string(".tga")),
                                       std::filesystem::copy_options::overwrite_existing);
    }
};

// Where the program's points fall in the screenshot, in pixels from the top
// left: the box the particles may be drawn in (the emitter's footprint, 10
// cm each way of its centre, on the ground, and the billboards standing up
// to 10 cm above it), a point just above the footprint's centre and one on
// the ground far from it.
struct FluidPixels {
    double left = 1e9, right = -1e9, top = 1e9, bottom = -1e9, margin = 0;
    std::pair<long, long> above, away;

    bool read(const GameConsole& console, const shell_test::Screenshot& shot) {
        const auto pixel = [&](double x, double y) {
            return std::make_pair(std::lround((x + 1.0) * 0.5 * shot.width),
                                  std::lround((y + 1.0) * 0.5 * shot.height));
        };
        const auto corners = screen_points(console, "corner");
        const auto above_points = screen_points(console, "above");
        const auto away_points = screen_points(console, "away");
        if (corners.size() != 4 || above_points.size() != 1 || away_points.size() != 1)
            return false;
        for (const auto& [sx, sy] : corners) {
            const auto [x, y] = pixel(sx, sy);
            left = std::min(left, double(x));
            right = std::max(right, double(x));
            top = std::min(top, double(y));
            bottom = std::max(bottom, double(y));
        }
        margin = 0.5 * (right - left);
        above = pixel(above_points[0].first, above_points[0].second);
        away = pixel(away_points[0].first, away_points[0].second);
        return true;
    }
    bool where_particles_lie(uint32_t x, uint32_t y) const {
        return x >= left && x <= right && y >= top - margin && y <= bottom;
    }
};

TEST_F(FluidGame, AFluidFallsRestsAndIsDrawnWhereItLies) {
    write_fluid_game();
    GameConsole console;
    shell_test::Screenshot shot;
    run_fluid_game(console, shot);
    if (HasFatalFailure())
        return;
    FluidPixels points;
    ASSERT_TRUE(points.read(console, shot));
    // The billboards' vertex colour, opaque white, on the unlit ground.
    const auto white = [&](long x, long y) {
        return shot.channel(uint32_t(x), uint32_t(y), 0) > 200 && shot.channel(uint32_t(x), uint32_t(y), 1) > 200 &&
               shot.channel(uint32_t(x), uint32_t(y), 2) > 200;
    };
    long inside = 0, outside = 0;
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x) {
            if (!white(x, y))
                continue;
            if (points.where_particles_lie(x, y))
                ++inside;
            else
                ++outside;
        }
    EXPECT_GT(inside, 50) << "white pixels where the particles lie";
    EXPECT_EQ(outside, 0) << "white pixels elsewhere";
    const auto [ax, ay] = points.above;
    EXPECT_TRUE(white(ax, ay)) << shot.channel(uint32_t(ax), uint32_t(ay), 0) << " "
                             << shot.channel(uint32_t(ax), uint32_t(ay), 1) << " "
                             << shot.channel(uint32_t(ax), uint32_t(ay), 2);
    const auto [wx, wy] = points.away;
    EXPECT_FALSE(white(wx, wy));
}

// With a template that samples the configuration's diffuse texture (the
// sample's "Text" method: texel times vertex colour, opaque white here),
// each particle shows the texels of its frame: red for the left half of the
// texture, blue for the right. Towards a billboard's sides the filtered
// texture blends with the neighbouring frame, so a drawn pixel is red, blue
// or a blend of the two, and nothing else.
TEST_F(FluidGame, ATexturedFluidShowsTheTexelsOfEachParticlesFrame) {
    std::string templates = read_file(game / "data/shaders/default_render_templates.xml");
    const size_t end = templates.find("</render_templates>");
    ASSERT_NE(end, std::string::npos);
    templates.insert(end, R"(<render_template name="TexturedFluid"><technique name="default">)"
                          R"(<method name="Text"/></technique></render_template>)");
    write_game_file("data/shaders/default_render_templates.xml", templates);
    write_fluid_game("TexturedFluid", two_frame_targa());
    GameConsole console;
    shell_test::Screenshot shot;
    run_fluid_game(console, shot);
    if (HasFatalFailure())
        return;
    FluidPixels points;
    ASSERT_TRUE(points.read(console, shot));

    const auto rgb = [&](uint32_t x, uint32_t y) {
        return std::array<int, 3>{shot.channel(x, y, 0), shot.channel(x, y, 1), shot.channel(x, y, 2)};
    };
    const auto near = [](const std::array<int, 3>& a, const std::array<int, 3>& b) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(a[c] - b[c]) > 2)
                return false;
        return true;
    };
    // On the line from red to blue: no green, red and blue adding up to full.
    const auto blend = [](const std::array<int, 3>& c) {
        return c[1] <= 2 && std::abs(c[0] + c[2] - 255) <= 3;
    };
    long red = 0, blue = 0, blends_inside = 0, blends_outside = 0, white = 0;
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x) {
            const std::array<int, 3> c = rgb(x, y);
            white += c[0] > 200 && c[1] > 200 && c[2] > 200;
            if (!blend(c))
                continue;
            if (!points.where_particles_lie(x, y)) {
                ++blends_outside;
                continue;
            }
            ++blends_inside;
            red += near(c, frame_red);
            blue += near(c, frame_blue);
        }
    EXPECT_GT(red, 30) << "pixels of the red frame where the particles lie";
    EXPECT_GT(blue, 30) << "pixels of the blue frame where the particles lie";
    EXPECT_EQ(blends_outside, 0) << "texels elsewhere";
    EXPECT_EQ(white, 0) << "the vertex colour alone";
    const auto [ax, ay] = points.above;
    EXPECT_TRUE(blend(rgb(uint32_t(ax), uint32_t(ay))))
        << rgb(uint32_t(ax), uint32_t(ay))[0] << " " << rgb(uint32_t(ax), uint32_t(ay))[1] << " "
        << rgb(uint32_t(ax), uint32_t(ay))[2];
    const auto [wx, wy] = points.away;
    EXPECT_FALSE(blend(rgb(uint32_t(wx), uint32_t(wy))));
}

} // namespace
