// Objects deleted from inside the callbacks the engine calls scripts from,
// in the running sample: each callback deletes units (and their bodies), gui
// objects and workspaces, or the viewport it belongs to, while the engine
// is still walking what it called the callback for. Every case must run, the game must go on to its end and leave with 0;
// in the asan build a use after free fails the run.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;

const char* const callbacks_program = R"lua(
require("sample_main")
local sample_update, sample_render = update, render
local START = 320
local frames, failure = 0, nil
local gui = World:gui()

local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return not ok and tostring(message) or nil
end

local function crate(x)
    return World:spawn_unit("crate", Vector3(x, 3000, 300), Rotation())
end

local function seen(kind) print("[callbacks] " .. kind) end

-- A workspace with three panels, every panel with the same callback kind.
local function workspace_of_three()
    local ws = gui:create_sub_screen_workspace(100, 50, 0, 0)
    local root = ws:panel()
    return ws, root, root:panel{x = 0, y = 0, w = 100, h = 50}, root:panel{x = 0, y = 0, w = 100, h = 50},
        root:panel{x = 0, y = 0, w = 100, h = 50}
end

local viewport, animated
local cases = {
    -- A click's callback removes a later panel, deletes a unit and destroys
    -- its own workspace while the dispatch walks the list.
    function()
        local ws, root, a, b, c = workspace_of_three()
        local victim = crate(0)
        a:mouse_click(function()
            root:remove(b)
            World:delete_unit(victim)
            gui:destroy_workspace(ws)
            seen("click ran")
        end)
        b:mouse_click(function() seen("click reached a removed panel") end)
        c:mouse_click(function() seen("click after") end)
        ws:feed_mouse_released("0")
    end,
    -- Key callbacks remove their own panels; an after-function clears the
    -- root and destroys the workspace.
    function()
        local ws, root, a, b = workspace_of_three()
        a:key_press(function(o)
            root:remove(o)
            root:after(function() root:clear() gui:destroy_workspace(ws) seen("after ran") end)
            seen("key ran")
        end)
        b:key_press(function(o) root:remove(o) end)
        ws:feed_key_pressed("x")
    end,
    -- Entering and leaving: the callbacks remove the panels the hover test
    -- is walking.
    function()
        local ws, root, a, b, c = workspace_of_three()
        a:mouse_enter(function() root:remove(b) root:remove(c) seen("enter ran") end)
        b:mouse_enter(function() root:remove(a) end)
        c:mouse_exit(function() gui:destroy_all_workspaces() end)
        ws:feed_mouse_position(50, 25)
        ws:feed_mouse_position(0, 0)
    end,
    -- An animation removes its panel, stops its neighbours and destroys the
    -- workspace; another animation of it is still running.
    function()
        local ws, root, a, b = workspace_of_three()
        b:animate(function() while true do coroutine.yield() end end)
        a:animate(function(o)
            coroutine.yield()
            root:remove(o)
            b:stop()
            gui:destroy_workspace(ws)
            seen("animation ran")
            coroutine.yield()
            seen("animation resumed after its workspace went")
        end)
        animated = ws
    end,
    -- The director's update callback destroys its own viewport while the
    -- frame updates it.
    function()
        viewport = Application:create_world_viewport(0, 0, 0.5, 0.5)
        local director = viewport:director()
        director:set_camera(director:make_camera(World:create_camera(), "fixed"))
        director:set_update_callback(function()
            Application:destroy_viewport(viewport)
            seen("director ran")
        end)
    end,
    -- A texture's callback asks again, and lets the texture go.
    function()
        TextureCache:request("checker", "NORMAL", function(texture)
            TextureCache:request("checker", "NORMAL", function() seen("texture asked again") end)
            TextureCache:unretrieve("checker", "NORMAL")
            seen("texture ran")
        end)
    end,
}

function update(time, delta)
    frames = frames + 1
    if frames < START then
        sample_update(time, delta)
    elseif frames - START + 1 <= #cases then
        local message = fails(cases[frames - START + 1])
        if message then
            print("[callbacks] case " .. (frames - START + 1) .. " failed: " .. message)
        end
    elseif frames == START + #cases + 30 then
        print("[callbacks] done")
        Application:quit()
    end
end

function render()
    sample_render()
    if viewport and viewport:alive() then
        local message = fails(function() Application:render("World", viewport) end)
        if message then seen("render: " .. message:match("^[^\n]*")) end
    end
end
)lua";

class CallbackDeletionsGame : public Executable {};

TEST_F(CallbackDeletionsGame, EveryCallbackKindSurvivesItsScriptDeletingWhatTheEngineWalks) {
    write_game_file("data/lib/sample_main.lua", read_file(game / "data" / "lib" / "main.lua"));
    write_main(callbacks_program);
    auto run = start(game_arguments(), "callbacks");
    GameConsole console;
    connect(console);
    const bool done = console.wait_for("INF", "[callbacks] done");
    const std::string log = console.transcript();
    ASSERT_TRUE(done) << log.substr(log.size() > 6000 ? log.size() - 6000 : 0) << output(run) << errors(run);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    for (const char* line : {"[callbacks] click ran", "[callbacks] click after", "[callbacks] key ran",
                             "[callbacks] after ran", "[callbacks] enter ran", "[callbacks] animation ran",
                             "[callbacks] director ran", "[callbacks] texture ran",
                             // Drawing a viewport its own update destroyed is the script's error.
                             "[callbacks] render: [RenderInterface] The viewport for scene World was destroyed by "
                             "its own update"})
        EXPECT_GE(console.index_of("INF", line), 0) << line << "\n" << log;
    for (const char* line : {"[callbacks] click reached a removed panel",
                             "[callbacks] animation resumed after its workspace went"})
        EXPECT_LT(console.index_of("INF", line), 0) << line;
    std::string failed;
    for (const auto& line : console.lines())
        if (line.text.find("[callbacks] case ") == 0) failed += line.text + "\n";
    EXPECT_EQ(failed, "");
}

} // namespace
