// Objects deleted from inside the callbacks the engine calls scripts from,
// in the running sample: gui input, after-functions and animations, a
// body's contacts, a unit extension's init and update, a ray's "passed"
// hits, an animation key's trigger, a sound queue's cue change, a
// director's update, a texture request and a save's "save" and
// "load" callbacks. Each callback deletes units (and their bodies), gui
// objects and workspaces, or the viewport it belongs to, while the engine
// is still walking what it called the callback for. Every case must run,
// the game must go on to its end and leave with 0; in the asan build a use
// after free fails the run.
#include "sound_wave_game.h"

#include "../../engine/openal/tests/support/wav_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

-- The queue's sound object goes with its last reference: it is held here.
local viewport, animated, ray_crates, queue_sound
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
    -- The ray passes two crates made see-through: the first "passed" hit
    -- deletes both and the crate behind them, and destroys a workspace. The
    -- crates are placed a frame before the ray.
    function()
        ray_crates = {crate(700), crate(800), crate(900)}
        for i = 1, 2 do
            for _, body in ipairs(World:find_bodies("sphere", Vector3(600 + 100 * i, 3500, 300), 40)) do
                if body:unit() == ray_crates[i] then body:set_ray_mode("pass") end
            end
        end
    end,
    function()
        local ws, root, a = workspace_of_three()
        local hit = World:raycast(Vector3(600, 3500, 300), Vector3(1000, 3500, 300), function(h)
            for _, unit in ipairs(ray_crates) do
                if unit:alive() then World:delete_unit(unit) end
            end
            root:remove(a)
            gui:destroy_workspace(ws)
            seen("ray passed ran")
        end)
        seen("ray answered " .. (hit and (hit.unit and "a unit" or "a place without its unit") or "nothing"))
    end,
    -- A walker's footstep key (an animation trigger) deletes its own unit,
    -- a crate and a workspace the first time it fires.
    function()
        local ws, root, a = workspace_of_three()
        local victim = crate(-700)
        local walker = World:spawn_unit("walker", Vector3(-500, 3500, 0), Rotation())
        walker:set_driving("script")
        local machine = walker:animation_state_machine()
        machine:set_parameter("move", "walk_weight", 1)
        machine:set_parameter("move", "idle_weight", 0)
        machine:set_callback_object({footstep = function(_, unit)
            World:delete_unit(unit)
            World:delete_unit(victim)
            root:remove(a)
            gui:destroy_workspace(ws)
            seen("footstep ran")
        end})
    end,
    -- A queue's cue change (its second tick starting) deletes a crate,
    -- removes a panel, destroys a workspace and stops its own sound.
    function()
        local ws, root, a = workspace_of_three()
        local victim = crate(-900)
        queue_sound = Sound:make_bank("sample", "two_ticks")
        local instance = queue_sound:play()
        instance:set_cue_change_callback(function(cue, sound, playing)
            World:delete_unit(victim)
            root:remove(a)
            gui:destroy_workspace(ws)
            playing:stop()
            seen("cue change ran")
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

-- A save and its load respawn every unit the world saves, so they come
-- after the other cases have had their frames: the first keeper's "save"
-- and its first "load" delete the other keepers, a crate and a workspace.
local keepers, calls = {}, {}
Keeper = {}
function Keeper.init(self, unit) self.unit = unit keepers[#keepers + 1] = unit end
local function first_deletes_the_rest(self, kind)
    if calls[kind] then return end
    calls[kind] = true
    local ws = gui:create_sub_screen_workspace(100, 50, 0, 0)
    local victim = crate(1200)
    for _, unit in ipairs(keepers) do
        if unit ~= self.unit and unit:alive() then World:delete_unit(unit) end
    end
    World:delete_unit(victim)
    gui:destroy_workspace(ws)
    seen(kind .. " ran")
end
function Keeper.save(self, t) first_deletes_the_rest(self, "save") end
function Keeper.load(self, t) first_deletes_the_rest(self, "load") end
local SAVE_AT = START + #cases + 120
local function save_and_load()
    for i = 1, 3 do crate(1000 + 50 * i, "keeper") end
    print("[callbacks] saved " .. tostring(Save:save("save8.sav", {})))
    local alive = 0
    for _, unit in ipairs(keepers) do if unit:alive() then alive = alive + 1 end end
    print("[callbacks] keepers after the save " .. alive)
    keepers = {}
    print("[callbacks] loaded " .. tostring(Save:load("save8.sav")))
end
local function count_keepers()
    local alive = 0
    for _, unit in ipairs(keepers) do if unit:alive() then alive = alive + 1 end end
    print("[callbacks] keepers respawned " .. #keepers .. ", left " .. alive)
end

function update(time, delta)
    frames = frames + 1
    if frames < START then
        sample_update(time, delta)
    elseif frames - START + 1 <= #cases then
        local message = fails(cases[frames - START + 1])
        if message then
            print("[callbacks] case " .. (frames - START + 1) .. " failed: " .. message)
        end
    elseif frames == SAVE_AT or frames == SAVE_AT + 10 then
        local message = fails(frames == SAVE_AT and save_and_load or count_keepers)
        if message then print("[callbacks] case save failed: " .. message) end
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

// A game of the sample; the sound fixture adds its tick to the index.
class CallbackDeletionsGame : public shell_test::SoundWaveGame {};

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
    // Two short ticks queued one after the other, heard wherever the
    // listener is.
    write_game_file("db/sounds/tick.wav", openal_test::pcm_wav(1, 48000, openal_test::tone(1, 48000, 12000)));
    std::string wavebank = read_file(game / "db/wavebanks/sample.xml");
    wavebank.insert(wavebank.find("</wavebank>"), "    <wave name=\"tick\" resident_win32=\"true\"/>\n");
    write_game_file("db/wavebanks/sample.xml", wavebank);
    std::string bank = read_file(game / "db/soundbanks/sample.xml");
    bank.insert(bank.find("</soundbank>"), R"(    <sound name="tick" wave="tick" positioning="2d" attenuation="none"/>
    <sound name="two_ticks" positioning="2d" attenuation="none">
        <queue><sound name="tick"/><sound name="tick"/></queue></sound>
)");
    write_game_file("db/soundbanks/sample.xml", bank);
    add_index_entries("    <entry type=\"wave\" name=\"tick\" extension=\"wav\" path=\"sounds/tick.wav\"/>\n");
    // A saved crate (saves hold the units the network synchronises) with a
    // script extension.
    write_game_file("data/units/keeper.xml", R"(<unit slot="2" object="crate.xml"><network sync="bodies"/>
    <extension name="keep" class="Keeper"/></unit>)");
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
                             "[callbacks] init ran", "[callbacks] ray answered a place without its unit",
                             "[callbacks] saved true", "[callbacks] save ran", "[callbacks] keepers after the save 1",
                             "[callbacks] loaded true", "[callbacks] load ran",
                             // Three keepers were saved; the first "load" deleted the two others.
                             "[callbacks] keepers respawned 3, left 1",
                             // Drawing a viewport its own update destroyed is the script's error.
                             "[callbacks] render: [RenderInterface] The viewport for scene World was destroyed by "
                             "its own update"})
        EXPECT_GE(console.index_of("INF", line), 0) << line << "\n" << log;
    for (const char* line : {"[callbacks] click reached a removed panel",
                             "[callbacks] animation resumed after its workspace went"})
        EXPECT_LT(console.index_of("INF", line), 0) << line;
    // The deleted second crate is no "passed" hit.
    EXPECT_EQ(console.count("INF", "[callbacks] ray passed ran"), 1) << log;
    // The queue stopped with its first change of cue.
    EXPECT_EQ(console.count("INF", "[callbacks] cue change ran"), 1) << log;
    // The walker went with its first footstep.
    EXPECT_EQ(console.count("INF", "[callbacks] footstep ran"), 1) << log;
    std::string failed;
    for (const auto& line : console.lines())
        if (line.text.find("[callbacks] case ") == 0) failed += line.text + "\n";
    EXPECT_EQ(failed, "");
}

} // namespace
