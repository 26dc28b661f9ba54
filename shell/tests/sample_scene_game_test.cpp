// The sample's scene drawn by the executable headless: a test program that
// uses the sample's scene module takes a screenshot in its third frame; the
// Targa file holds the clear colour at its corners and, at each plain model's
// projected centre, the diffuse colour lit by N.L with the light's colour.
// The test also draws the scene's meshes itself through the camera's
// projection: each model covers the pixels its triangles do, and the
// textured sphere shows its texels.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_scene_raster.h"
#include "scene_pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;
using shell_test::scene_pixels::find_scene_shot;
using shell_test::scene_pixels::scene_line;
using shell_test::scene_pixels::scene_shot_game;

TEST_F(Executable, TheSamplesSceneIsDrawnLitThroughItsCamera) {
    write_main(scene_shot_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run);
    ASSERT_GE(console.index_of("INF", "[Application] Screenshot scene.tga written"), 0) << output(run);

    shell_test::scene_pixels::expect_scene_shot(root, console, output(run));
}

const char* const scene_load_game = R"lua(
local sample_scene = require("sample_scene")
function init()
    sample_scene.load()
    local models = 0
    for _, name in ipairs({"ground", "cube", "sphere"}) do
        if Sample:get_object(name) ~= nil then models = models + 1 end
    end
    print(string.format("[scene] loaded %s models %d caster %s camera %s", tostring(Sample:loaded()), models,
        tostring(Sample:global_shadow_caster() == sample_scene.sun),
        tostring(sample_scene.viewport:director():camera() ~= nil)))
end
function update() end
function render()
    sample_scene.render()
    Application:quit()
end
)lua";

TEST_F(Executable, TheSamplesSceneModuleLoadsItsSceneAndRenders) {
    write_main(scene_load_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    EXPECT_GE(console.index_of("INF", "[scene] loaded true models 3 caster true camera true"), 0) << output(run);
}

// The program prints, in its third frame, the camera's screen position and
// depth of every vertex of the scene's meshes, the light, the materials'
// colours and the clear colour. The meshes' local positions come first.
const std::string scene_raster_game = shell_test::scene_pixels::sample_scene_program("scene.tga", R"lua(
        local camera = sample_scene.camera
        for _, mesh in ipairs(scene_meshes) do
            local object = Sample:get_object(mesh.name)
            local at = object:position()
            local d = sample_scene.diffuse[object:materials()[1]:name()]
            print(string.format("[scene] diffuse %s %.9g %.9g %.9g", mesh.name, d.x, d.y, d.z))
            for i = 1, #mesh.coords, 3 do
                local s = camera:world_to_screen(Vector3(at.x + mesh.coords[i], at.y + mesh.coords[i + 1],
                    at.z + mesh.coords[i + 2]))
                print(string.format("[vertex] %s %d %.9g %.9g %.9g", mesh.name, (i - 1) / 3, s.x, s.y, s.z))
            end
        end
        local light = sample_scene.sun:final_color()
        print(string.format("[scene] light %.9g %.9g %.9g", light.x, light.y, light.z))
        local sky = sample_scene.sky:final_color()
        print(string.format("[scene] ambient %.9g %.9g %.9g", sky.x, sky.y, sky.z))
        local l = sample_scene.light_direction
        print(string.format("[scene] direction %.9g %.9g %.9g", l.x, l.y, l.z))
        local c = sample_scene.clear_color
        print(string.format("[scene] clear %.9g %.9g %.9g", c.x * 255, c.y * 255, c.z * 255))
)lua");

struct RasterModel {
    std::string name;
    kvl_test::SceneMeshData mesh;
    bool textured = false;
    double diffuse[3] = {0, 0, 0};
    std::vector<sample_raster::ScreenVertex> screen;
};

// The scene's meshes as a Lua table "scene_meshes" of names and local
// vertex positions.
std::string scene_meshes_chunk(const std::vector<RasterModel>& models) {
    std::string chunk = "scene_meshes = {\n";
    char number[32];
    for (const RasterModel& model : models) {
        chunk += "  {name = \"" + model.name + "\", coords = {";
        for (float v : model.mesh.positions) {
            std::snprintf(number, sizeof number, "%.9g,", double(v));
            chunk += number;
        }
        chunk += "}},\n";
    }
    return chunk + "}\n";
}

// The scene drawn by the executable and by the test, side by side.
class SampleSceneRaster : public Executable {
protected:
    void draw_scene() {
        const kvl_test::SceneObjects objects = kvl_test::sample_scene_objects();
        for (const kvl_test::SceneMesh& mesh : objects.meshes) {
            RasterModel model;
            model.name = mesh.name;
            model.mesh = kvl_test::scene_mesh_data(mesh.shape, mesh.size);
            model.textured = objects.materials.at(mesh.material).name == "checker";
            models.push_back(std::move(model));
        }
        write_main(scene_meshes_chunk(models) + scene_raster_game);
        const GameProcess run = start(game_arguments(), "game");
        GameConsole console;
        connect(console);
        console.read_to_end();
        ASSERT_EQ(wait_status(run), 0) << errors(run);
        ASSERT_GE(console.index_of("INF", "[Application] Screenshot scene.tga written"), 0) << output(run);
        const std::filesystem::path path = find_scene_shot(root);
        ASSERT_FALSE(path.empty());
        ASSERT_TRUE(sample_raster::read_shot(read_file(path), shot));

        ASSERT_TRUE(scene_line(console, "light", 3, light)) << output(run);
        ASSERT_TRUE(scene_line(console, "ambient", 3, ambient)) << output(run);
        ASSERT_TRUE(scene_line(console, "direction", 3, direction)) << output(run);
        ASSERT_TRUE(scene_line(console, "clear", 3, clear)) << output(run);
        for (RasterModel& model : models) {
            ASSERT_TRUE(scene_line(console, "diffuse " + model.name, 3, model.diffuse)) << model.name;
            model.screen.resize(model.mesh.vertex_count());
        }
        size_t vertices = 0;
        for (const auto& line : console.lines()) {
            const size_t at = line.text.find("[vertex] ");
            if (at == std::string::npos)
                continue;
            std::istringstream in(line.text.substr(at + 9));
            std::string name;
            size_t index = 0;
            double x = 0, y = 0, z = 0;
            in >> name >> index >> x >> y >> z;
            ASSERT_TRUE(bool(in)) << line.text;
            for (RasterModel& model : models)
                if (model.name == name && index < model.screen.size()) {
                    model.screen[index] = {(x + 1.0) * 0.5 * shot.width, (y + 1.0) * 0.5 * shot.height, std::fabs(z)};
                    ++vertices;
                }
        }
        size_t expected_vertices = 0;
        for (const RasterModel& model : models)
            expected_vertices += model.screen.size();
        ASSERT_EQ(vertices, expected_vertices) << output(run);

        raster = std::make_unique<sample_raster::Raster>(shot.width, shot.height);
        for (size_t m = 0; m < models.size(); ++m)
            raster->draw(int(m), models[m].mesh, models[m].screen);
    }

    // What the shader writes (0 to 255) for a fragment of the model whose
    // texel, when textured, is `texel`: the sun by N.L and the sky's ambient
    // term.
    std::array<double, 3> shaded(const RasterModel& model, const sample_raster::Fragment& f,
                                 const std::array<double, 3>& texel) const {
        const double n_dot_l = sample_raster::lit(f, direction);
        std::array<double, 3> colour{};
        for (int c = 0; c < 3; ++c)
            colour[c] = model.diffuse[c] * (light[c] * n_dot_l + ambient[c]) * (model.textured ? texel[c] : 1.0);
        return colour;
    }

    std::array<double, 3> expected(const RasterModel& model, const sample_raster::Fragment& f) const {
        return shaded(model, f, sample_raster::bilinear(image, f.uv[0], f.uv[1]));
    }

    bool near(uint32_t x, uint32_t y, const std::array<double, 3>& colour) const {
        for (int c = 0; c < 3; ++c)
            if (std::fabs(shot.pixel(x, y, c) - colour[c]) > 2.0)
                return false;
        return true;
    }

    // The pixel shows the model's surface: the colour of one of the model's
    // fragments at or beside it (a pixel centre on an edge between two faces
    // may take either), or for a textured model any mix of its texels lit as
    // there (the GPU takes smaller mip levels where the texture is squeezed,
    // at the poles and the outline).
    bool shows(const RasterModel& model, uint32_t x, uint32_t y) const {
        const int index = int(&model - models.data());
        std::array<double, 3> low{1e9, 1e9, 1e9}, high{-1e9, -1e9, -1e9};
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const long fx = long(x) + dx, fy = long(y) + dy;
                if (fx < 0 || fy < 0 || fx >= long(shot.width) || fy >= long(shot.height))
                    continue;
                const sample_raster::Fragment& f = raster->at(uint32_t(fx), uint32_t(fy));
                if (f.model != index)
                    continue;
                if (near(x, y, expected(model, f)))
                    return true;
                if (!model.textured)
                    continue;
                for (const auto& texel : image.texels) {
                    const auto colour = shaded(model, f, {texel[0] / 255.0, texel[1] / 255.0, texel[2] / 255.0});
                    for (int c = 0; c < 3; ++c) {
                        low[c] = std::min(low[c], colour[c]);
                        high[c] = std::max(high[c], colour[c]);
                    }
                }
            }
        for (int c = 0; c < 3; ++c)
            if (shot.pixel(x, y, c) < low[c] - 2.0 || shot.pixel(x, y, c) > high[c] + 2.0)
                return false;
        return true;
    }

    std::vector<RasterModel> models;
    const kvl_test::SampleImage image = kvl_test::sample_checker_image();
    sample_raster::Shot shot;
    std::unique_ptr<sample_raster::Raster> raster;
    double light[3] = {0, 0, 0}, ambient[3] = {0, 0, 0}, direction[3] = {0, 0, 0}, clear[3] = {0, 0, 0};
};

TEST_F(SampleSceneRaster, TheSphereShowsItsTexelsLitByNDotL) {
    draw_at_shipped_size();
    draw_scene();
    ASSERT_FALSE(HasFatalFailure());
    size_t sphere = 0;
    while (sphere < models.size() && !models[sphere].textured)
        ++sphere;
    ASSERT_LT(sphere, models.size());
    const RasterModel& model = models[sphere];

    // Per texel, the pixel inside the sphere's outline whose surface point
    // lies nearest the texel's centre, within a quarter texel.
    struct Nearest {
        double distance = 0.25;
        uint32_t x = 0, y = 0;
        bool found = false;
    };
    std::vector<Nearest> nearest(size_t(image.width) * image.height);
    for (uint32_t y = 1; y + 1 < shot.height; ++y)
        for (uint32_t x = 1; x + 1 < shot.width; ++x) {
            const sample_raster::Fragment& f = raster->at(x, y);
            if (f.model != int(sphere))
                continue;
            bool inside = true;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    inside = inside && raster->at(x + dx, y + dy).model == int(sphere);
            // Only where the texture is magnified, so the GPU reads its
            // full-size level, as at most of the sphere.
            const auto texels_per_pixel = [&](const sample_raster::Fragment& a, const sample_raster::Fragment& b) {
                return std::hypot((a.uv[0] - b.uv[0]) * image.width, (a.uv[1] - b.uv[1]) * image.height) / 2;
            };
            if (std::max(texels_per_pixel(raster->at(x + 1, y), raster->at(x - 1, y)),
                         texels_per_pixel(raster->at(x, y + 1), raster->at(x, y - 1))) >= 1.0)
                continue;
            // And where the colour changes by less than a step from one pixel
            // to the next: towards the outline a sub-pixel difference in the
            // projection moves the surface point, and its light, a long way.
            double slope = 0;
            for (const auto& [a, b] : {std::pair{raster->at(x + 1, y), raster->at(x - 1, y)},
                                       std::pair{raster->at(x, y + 1), raster->at(x, y - 1)}}) {
                const auto ca = expected(model, a), cb = expected(model, b);
                for (int c = 0; c < 3; ++c)
                    slope = std::max(slope, std::fabs(ca[c] - cb[c]) / 2);
            }
            if (slope >= 1.0)
                continue;
            const double tu = f.uv[0] * image.width, tv = f.uv[1] * image.height;
            const long tx = long(std::floor(tu)), ty = long(std::floor(tv));
            if (!inside || tx < 0 || ty < 0 || tx >= long(image.width) || ty >= long(image.height))
                continue;
            Nearest& n = nearest[size_t(ty) * image.width + size_t(tx)];
            const double d = std::hypot(tu - (tx + 0.5), tv - (ty + 0.5));
            if (d < n.distance)
                n = {d, x, y, true};
        }
    std::set<std::array<uint8_t, 3>> seen;
    size_t checked = 0;
    for (uint32_t ty = 0; ty < image.height; ++ty)
        for (uint32_t tx = 0; tx < image.width; ++tx) {
            const Nearest& n = nearest[size_t(ty) * image.width + tx];
            // Texels whose neighbours all share their colour, so filtering
            // keeps it whatever precision the texture coordinates are stored
            // with; lit enough that the colour shows.
            constexpr uint32_t square = kvl_test::sample_checker_square;
            if (tx % square == 0 || tx % square == square - 1 || ty % square == 0 || ty % square == square - 1)
                continue;
            // Not the squares at the poles, where the sphere's triangles
            // squeeze the texture and the GPU picks smaller levels.
            if (ty < square || ty >= image.height - square)
                continue;
            if (!n.found || sample_raster::lit(raster->at(n.x, n.y), direction) < 0.2)
                continue;
            seen.insert(image.at(tx, ty));
            ++checked;
            const auto colour = expected(model, raster->at(n.x, n.y));
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(shot.pixel(n.x, n.y, c), colour[c], 2.0)
                    << "texel " << tx << "," << ty << " at pixel " << n.x << "," << n.y << " channel " << c;
        }
    EXPECT_GE(checked, 8u);
    // Both colours of the checker were looked at.
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(SampleSceneRaster, EachModelCoversItsProjectedArea) {
    draw_scene();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<size_t> projected(models.size(), 0), drawn(models.size(), 0);
    size_t clear_expected = 0, clear_drawn = 0;
    for (uint32_t y = 0; y < shot.height; ++y)
        for (uint32_t x = 0; x < shot.width; ++x) {
            const sample_raster::Fragment& f = raster->at(x, y);
            if (f.model < 0) {
                ++clear_expected;
                if (near(x, y, {clear[0], clear[1], clear[2]}))
                    ++clear_drawn;
                continue;
            }
            ++projected[size_t(f.model)];
            if (shows(models[size_t(f.model)], x, y))
                ++drawn[size_t(f.model)];
        }
    for (size_t m = 0; m < models.size(); ++m) {
        ASSERT_GT(projected[m], 100u) << models[m].name;
        EXPECT_LE(double(projected[m] - drawn[m]), 0.01 * double(projected[m]))
            << models[m].name << ": " << drawn[m] << " of " << projected[m] << " pixels";
    }
    EXPECT_LE(double(clear_expected - clear_drawn), 0.01 * double(clear_expected))
        << clear_drawn << " of " << clear_expected << " background pixels";
}

} // namespace
