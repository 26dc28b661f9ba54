// Objects deleted from inside the callbacks the engine calls scripts from,
// in the running sample: gui input, after-functions and animations, a
// body's contacts, a unit extension's init and update, a director's update
// and a texture request. Each callback deletes units (and their bodies), gui
// objects and workspaces, or the viewport it belongs to, while the engine
// is still walking what it called the callback for. Every case must run,
// the game must go on to its end and leave with 0; in the asan build a use
// after free fails the run.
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

-- Away from the sample's stack, on a ground of their own.
local ground
local function crate(x, type)
    ground = ground or World:spawn_unit("ground", Vector3(0, 3500, 0), Rotation())
    return World:spawn_unit(type or "crate", Vector3(x, 3500, 300), Rotation())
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
    -- A body's contact callback deletes its own unit, the unit it hit and a
    -- third one; the other crate's callbacks of the same step are queued.
    function()
        local victim = crate(250)
        for _, x in ipairs({-100, 100}) do
            local unit = crate(x, "loud_crate")
            unit:set_extension({on_hit = function(self_unit, body, other)
                World:delete_unit(self_unit)
                World:delete_unit(other)
                World:delete_unit(victim)
                seen("contact ran")
            end})
        end
    end,
    -- A unit's extension deletes another unit and its own from its "init"
    -- (while it is being spawned) and from its "update".
    function()
        local victims = {crate(400), crate(550)}
        Doomed = {}
        function Doomed.init(self, unit)
            World:delete_unit(victims[1])
            World:delete_unit(unit)
            seen("init ran")
        end
        function Doomed.update(self, unit)
            World:delete_unit(victims[2])
            World:delete_unit(unit)
            seen("update ran")
        end
        crate(-300, "doomed")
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
    elseif frames == START + #cases + 240 then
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
    // A crate whose body calls its unit's script table on contact, and a
    // crate with a script extension.
    std::string settings = read_file(game / "data/settings/physics_settings.xml");
    const std::string anchor = "<body_templates>";
    const size_t at = settings.find(anchor);
    ASSERT_NE(at, std::string::npos);
    settings.insert(at + anchor.size(), R"(
        <template name="loud_crate" friction="0.8" restitution="0.0" collision_script_tag="on_hit"
            collision_script_filter="0"/>)");
    write_game_file("data/settings/physics_settings.xml", settings);
    write_game_file("data/objects/loud_crate.xml", R"(<dynamic_object>
    <korvel file="data/objects/crate.korvel" orientation_object="crate"/>
    <object name="crate"/>
    <body name="crate" template="loud_crate"><object name="crate" collision_type="box" mass="20"/></body>
</dynamic_object>)");
    write_game_file("data/units/loud_crate.xml", R"(<unit slot="2" object="loud_crate.xml"/>)");
    write_game_file("data/units/doomed.xml",
                    R"(<unit slot="2" object="loud_crate.xml"><extension name="fate" class="Doomed"/></unit>)");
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
                             "[callbacks] director ran", "[callbacks] texture ran", "[callbacks] contact ran",
                             "[callbacks] init ran",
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
