// The world's culling octree in the running game: the program spawns 500
// crates on a grid wider than one leaf may be, takes a screenshot, files the
// crates in the octree and builds it, and takes another, which must show the
// same pixels: the tree changes what the query tests first, never what it
// finds. It then deletes half the crates, builds the tree again over the
// rest and quits; a dead crate or a missing one raises an error naming
// "add_unit". Without gravity nothing moves. The threaded renderer, whose
// render thread runs the query, draws the same.
#include "executable_fixture.h"
#include "game_console.h"
#include "sample_screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {
namespace culling_octree_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const OCTREE_GAME = R"lua(
local sample_scene = require("sample_scene")
local frames, view, crates = 0, nil, {}

local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return not ok and tostring(message) or nil
end

-- The crate's own material is dark: white shows its lighting.
local function paint(unit)
    for _, object in ipairs(unit:get_objects("*")) do
        -- A crate's level-of-detail object has no materials of its own.
        for _, material in ipairs(object.materials and object:materials() or {}) do material:set_diffuse_color(Vector3(255, 255, 255), 255) end
    end
end

function init()
    World:load("data/worlds/sample.xml")
    World:set_gravity(Vector3(0, 0, 0))
    sample_scene.light(World)
    -- 25 by 20 crates 3 m apart: the grid's diagonal is far beyond 60 m.
    for i = 0, 499 do
        local x, y = (i % 25) * 300 - 3600, math.floor(i / 25) * 300 - 2850
        crates[#crates + 1] = World:spawn_unit("crate", Vector3(x, y, 100), Rotation())
        paint(crates[#crates])
    end
    Application:set_clear_color("world", Vector3(0, 0, 0))
    view = Application:create_world_viewport(0, 0, 1, 1)
    local camera = sample_scene.make_view(World, view, Vector3(0, -4500, 2500), Vector3(0, 0, 0), 10)
    camera:set_far_range(20000)
end

function update()
    frames = frames + 1
    if frames == 32 then
        local octree = World:culling_octree()
        assert(octree ~= nil and octree.type_name == "CullingOctree", "the world's octree")
        for _, crate in ipairs(crates) do octree:add_unit(crate) end
        octree:build_tree()
        local missing = fails(function() octree:add_unit(nil) end)
        assert(missing and missing:find("add_unit"), "a missing unit: " .. tostring(missing))
    elseif frames == 52 then
        for i = 1, 250 do World:delete_unit(crates[i]) end
    elseif frames == 53 then
        local octree = World:culling_octree()
        local dead = fails(function() octree:add_unit(crates[1]) end)
        assert(dead and dead:find("add_unit"), "a dead unit: " .. tostring(dead))
        for i = 251, 500 do octree:add_unit(crates[i]) end
        octree:build_tree()
        print("[octree] built again")
    end
end

function render()
    Application:render("World", view)
    if frames == 30 then
        Application:screenshot("before_tree.tga")
    elseif frames == 50 then
        Application:screenshot("after_tree.tga")
    elseif frames == 60 then
        Application:quit()
    end
end
)lua";

TEST_F(Executable, TheWorldsOctreeFindsWhatTheFlatSetsFind) {
    // The threaded renderer last: the game's context keeps it from then on.
    for (const bool threaded : {false, true}) {
        const std::string name = threaded ? "octree_threaded" : "octree";
        SCOPED_TRACE(name);
        if (threaded)
            set_threaded(true);
        write_main(OCTREE_GAME);
        const GameProcess run = start(game_arguments(), name);
        GameConsole console;
        connect(console);
        console.read_to_end();
        ASSERT_EQ(wait_status(run), 0) << errors(run) << console.transcript();
        bool built_again = false;
        for (const auto& line : console.lines())
            built_again = built_again || line.text == "[octree] built again";
        EXPECT_TRUE(built_again) << console.transcript();

        const auto before_path = shell_test::find_screenshot(root, "before_tree.tga");
        const auto after_path = shell_test::find_screenshot(root, "after_tree.tga");
        shell_test::Screenshot before, after;
        ASSERT_TRUE(before.read(before_path)) << output(run);
        ASSERT_TRUE(after.read(after_path)) << output(run);
        ASSERT_EQ(before.width, after.width);
        ASSERT_EQ(before.height, after.height);
        // The grid is drawn: a good part of the picture is no black clear.
        size_t lit = 0;
        for (uint32_t y = 0; y < before.height; ++y)
            for (uint32_t x = 0; x < before.width; ++x)
                if (before.channel(x, y, 0) + before.channel(x, y, 1) + before.channel(x, y, 2) > 30)
                    ++lit;
        EXPECT_GT(lit, size_t{before.width} * before.height / 20);
        EXPECT_TRUE(before.bytes == after.bytes) << "the octree changed the picture";
        std::filesystem::rename(before_path, root / (name + "_before_seen.tga"));
        std::filesystem::rename(after_path, root / (name + "_after_seen.tga"));
    }
}

} // namespace culling_octree_game_test
} // namespace
