#pragma once
// The sample's scene in a screenshot of the running game: a test program that
// uses the sample's scene module takes "scene.tga" in its third frame and
// prints each model's projected centre with the colour expected there; the
// check reads the Targa file for the clear colour at its corners and, at each
// plain model's centre, the diffuse colour lit by N.L with the light's colour.
#include "game_console.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace shell_test::scene_pixels {

// A program that runs the sample's scene module and, in its third frame,
// takes the screenshot `shot` and runs `at_shot` (Lua); it quits in the frame
// `quit_frame` (a Lua expression).
inline std::string sample_scene_program(const std::string& shot, const std::string& at_shot = "",
                                        const std::string& quit_frame = "12") {
    return R"lua(local sample_scene = require("sample_scene")
local frames = 0
function init()
    sample_scene.load()
end
function update() end
function render()
    sample_scene.render()
    frames = frames + 1
    if frames == 3 then
        Application:screenshot(")lua" +
           shot + "\")\n" + at_shot + "    elseif frames == " + quit_frame + R"lua( then
        Application:quit()
    end
end
)lua";
}

// Prints, per model, its projected centre and the lit colour the test
// expects there (0 to 255), from the point the centre's ray meets and that
// point's normal, with the sky's ambient term on every face; then the clear
// colour. Lua for a program whose local sample_scene is the scene module.
inline const char* const scene_lit_lines = R"lua(
local function lit(name, normal)
    local camera = sample_scene.camera
    local light = sample_scene.sun:final_color()
    local sky = sample_scene.sky:final_color()
    local l = sample_scene.light_direction
    local n_dot_l = math.max(-(normal.x * l.x + normal.y * l.y + normal.z * l.z), 0)
    local object = Sample:get_object(name)
    local d = sample_scene.diffuse[object:materials()[1]:name()]
    local s = camera:world_to_screen(object:position())
    print(string.format("[scene] %s %f %f %f %f %f", name, s.x, s.y, d.x * (light.x * n_dot_l + sky.x),
        d.y * (light.y * n_dot_l + sky.y), d.z * (light.z * n_dot_l + sky.z)))
end

local function print_lit_lines()
    lit("ground", Vector3(0, 0, 1))
    -- The cube's centre is seen through its face towards the camera.
    lit("cube", Vector3(0, -1, 0))
    local c = sample_scene.clear_color
    print(string.format("[scene] clear %f %f %f", c.x * 255, c.y * 255, c.z * 255))
end
)lua";

inline const std::string scene_shot_game = std::string("local sample_scene = require(\"sample_scene\")\n") +
                                           scene_lit_lines +
                                           sample_scene_program("scene.tga", "        print_lit_lines()\n");

// The line's numbers after "[scene] <name> ".
inline bool scene_line(const GameConsole& console, const std::string& name, int count, double* values) {
    const std::string head = "[scene] " + name + " ";
    for (const auto& line : console.lines()) {
        const size_t at = line.text.find(head);
        if (at == std::string::npos)
            continue;
        std::istringstream in(line.text.substr(at + head.size()));
        for (int i = 0; i < count; ++i)
            in >> values[i];
        return bool(in);
    }
    return false;
}

inline std::filesystem::path find_scene_shot(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.path().filename() == "scene.tga")
            return entry.path();
    return {};
}

// The screenshot under root checked against the console's lines; output
// names the run in failure messages.
inline void expect_scene_shot(const std::filesystem::path& root, const GameConsole& console, const std::string& output) {
    const std::filesystem::path path = find_scene_shot(root);
    ASSERT_FALSE(path.empty());
    std::ifstream in(path, std::ios::binary);
    const std::string file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GE(file.size(), 18u);
    const uint32_t width = uint32_t(uint8_t(file[12])) | uint32_t(uint8_t(file[13])) << 8;
    const uint32_t height = uint32_t(uint8_t(file[14])) | uint32_t(uint8_t(file[15])) << 8;
    ASSERT_EQ(file.size(), 18u + size_t(width) * height * 4);
    const bool top_down = (uint8_t(file[17]) & 0x20) != 0;
    // Red, green and blue of the pixel x, y counted from the top left.
    const auto pixel = [&](uint32_t x, uint32_t y, int channel) {
        const uint32_t row = top_down ? y : height - 1 - y;
        const size_t at = 18 + (size_t(row) * width + x) * 4;
        return int(uint8_t(file[at + 2 - channel]));
    };

    double clear[3];
    ASSERT_TRUE(scene_line(console, "clear", 3, clear)) << output;
    const uint32_t corners[4][2] = {{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}};
    for (const auto& corner : corners)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel(corner[0], corner[1], c), clear[c], 2.0) << corner[0] << "," << corner[1];

    // The textured sphere shows its texels; the sample's own test checks them.
    for (const char* name : {"ground", "cube"}) {
        double values[5];
        ASSERT_TRUE(scene_line(console, name, 5, values)) << name << output;
        const auto x = uint32_t(std::lround((values[0] + 1.0) * 0.5 * width));
        const auto y = uint32_t(std::lround((values[1] + 1.0) * 0.5 * height));
        ASSERT_LT(x, width) << name;
        ASSERT_LT(y, height) << name;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(pixel(x, y, c), values[2 + c], 2.0) << name << " channel " << c;
    }
}

} // namespace shell_test::scene_pixels
