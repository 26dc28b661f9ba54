// Gui input in a running game: a copy of the sample whose program puts
// panels on a 100 x 50 screen workspace, registers callbacks and
// animations, feeds events and asserts what the callbacks saw, frame by
// frame on a timer whose steps the script chooses. The game ends with 0
// and its closing line only when every assert held.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const gui_input_program = R"lua(
local frames = 0
local failure = nil
local ws, root, a, b, c
local clock
local log, counts = {}, {}

-- The game has no pcall: a coroutine catches the error.
local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return not ok and tostring(message) or nil
end

local function note(tag)
    return function() log[#log + 1] = tag end
end

local function logged()
    local text = table.concat(log, " ")
    log = {}
    return text
end

local function callbacks()
    b:mouse_click(note("b"))
    a:mouse_click(note("a1"))
    c:mouse_click(note("c"))
    a:mouse_click(note("a2"))
    ws:feed_mouse_released("left")
    local text = logged()
    assert(text == "b a2 c", "replaced in place: " .. text)
    a:mouse_click()
    c:mouse_click(nil)
    c:mouse_click(nil)
    ws:feed_mouse_released("left")
    text = logged()
    assert(text == "b", "removed: " .. text)
    a:mouse_click(note("a3"))
    ws:feed_mouse_released("left")
    text = logged()
    assert(text == "b a3", "registered again: " .. text)
    a:mouse_click(nil)
    b:mouse_click(nil)

    a:after(note("after"))
    a:after(note("after"))
    b:mouse_press(function()
        log[#log + 1] = "press"
        b:after(function()
            log[#log + 1] = "outer"
            b:after(note("inner"))
        end)
    end)
    ws:feed_mouse_pressed("left")
    text = logged()
    assert(text == "press after after outer inner", "after list: " .. text)
    ws:feed_mouse_pressed("left")
    text = logged()
    assert(text == "press outer inner", "after list consumed: " .. text)
    b:mouse_press(nil)
end

local function pointer()
    local moves = {}
    a:mouse_move(function(_, x, y, dx, dy) moves[#moves + 1] = string.format("%g %g %g %g", x, y, dx, dy) end)
    ws:feed_mouse_position(40, 20)
    ws:feed_mouse_position(-5, 10)
    local x, y = ws:mouse_position()
    assert(x == 0 and y == 10, "clamped position " .. x .. " " .. y)
    ws:feed_mouse_position(0, 10)
    ws:feed_mouse_position(-3, 10)
    ws:feed_mouse_move(200, 100)
    local text = table.concat(moves, ";")
    assert(text == "40 20 40 20;0 10 -40 -10;100 50 100 40", "moves: " .. text)
    a:mouse_move(nil)

    local seen = {}
    a:hide()
    a:mouse_enter(function(_, x, y) seen[#seen + 1] = string.format("enter %g %g", x, y) end)
    a:mouse_exit(function(_, x, y) seen[#seen + 1] = string.format("exit %g %g", x, y) end)
    for _, p in ipairs{{30, 30}, {29, 29}, {30.5, 30}, {31, 30}, {10, 10}} do
        ws:feed_mouse_position(p[1], p[2])
    end
    text = table.concat(seen, ";")
    assert(text == "enter 30 30;exit 30.5 30;enter 10 10", "enter and exit: " .. text)
    a:show()
    a:mouse_enter(nil)
    a:mouse_exit(nil)
end

local function axes()
    local seen = {}
    local connected = Input:create_virtual_controller("gui_connected")
    local free = Input:create_virtual_controller("gui_free")
    ws:connect_controller(connected, false)
    a:axis_move(function(_, name, value, controller)
        local who = controller == connected and "connected" or controller == free and "free" or tostring(controller)
        seen[#seen + 1] = string.format("%s %s %g", who, name, value.y)
    end)
    ws:feed_axis(connected, "stick", Vector3(0, 0, 0))
    ws:feed_axis(connected, "stick", Vector3(0, 1, 0))
    ws:feed_axis(connected, "stick", Vector3(0, 1, 0))
    ws:feed_axis(free, "stick", Vector3(0, 0, 0))
    ws:feed_axis(free, "stick", Vector3(0, 0, 0))
    Input:destroy_virtual_controller(free)
    ws:feed_axis(free, "stick", Vector3(0, 2, 0))
    local text = table.concat(seen, ";")
    assert(text == "connected stick 1;free stick 0;free stick 0;nil stick 2", "axes: " .. text)
    a:axis_move(nil)
    ws:disconnect_controller(connected)
end

local function wrong_arguments()
    local message = fails(function() a:mouse_click(5) end)
    assert(message and message:find("takes a function or nil", 1, true), tostring(message))
    assert(fails(function() a:after("text") end), "after with a string")
    message = fails(function() ws:feed_mouse_position("x", 1) end)
    assert(message and message:find("must be a number", 1, true), tostring(message))
    assert(fails(function() ws:feed_axis(nil, "stick", 5) end), "feed_axis with a number")
    assert(fails(function() ws:connect_mouse(a) end), "connect_mouse with a panel")
    local dead = Input:create_virtual_controller("gui_dead")
    Input:destroy_virtual_controller(dead)
    for _, method in ipairs{"connect_mouse", "connect_keyboard", "connect_controller"} do
        message = fails(function() ws[method](ws, dead) end)
        assert(message and message:find("dead controller", 1, true), method .. ": " .. tostring(message))
    end
end

local function errors_end_the_dispatch()
    local hit, after_ran = false, false
    a:key_press(function() error("gui key boom") end)
    b:key_press(function() hit = true end)
    a:after(function() after_ran = true end)
    local message = fails(function() ws:feed_key_pressed("x") end)
    assert(message and message:find("gui key boom", 1, true), tostring(message))
    assert(not hit and not after_ran, "the dispatch ended at the error")
    a:key_press(nil)
    b:key_press(nil)
end

local function looper(name)
    return function()
        while true do
            local dt = coroutine.yield()
            if dt ~= clock:delta_time() then counts.bad_dt = dt end
            counts[name] = (counts[name] or 0) + 1
        end
    end
end

local function animations()
    local got
    local finished = a:animate(function(o, x) got = {o, x} end, 7)
    assert(coroutine.status(finished) == "dead" and got[1] == a and got[2] == 7, "ran to its end in animate")
    b:animate(looper("keep"))
    b:stop(nil)
    local other = c:animate(looper("other"))
    b:stop(other)
    a:animate(function(o)
        coroutine.yield()
        counts.self = (counts.self or 0) + 1
        o:stop(coroutine.running())
        coroutine.yield()
        counts.self = 99
    end)
    c:animate(looper("after_self"))
    a:animate(function()
        coroutine.yield()
        counts.spawned_in = frames
        c:animate(function()
            coroutine.yield()
            counts.spawn_resumed_in = frames
        end)
        while true do coroutine.yield() end
    end)
    local d = root:panel()
    d:animate(looper("removed"))
    root:remove(d)
    a:animate(function() coroutine.yield() error("gui animation boom") end)
    a:animate(5)
end

local checks = {}

checks[1] = function()
    -- The clock starts at 0 for the double clicks; 0.2 s to the next frame.
    clock:reset()
    ws:feed_mouse_released("0")
    clock:set_max_step(0.2) clock:set_min_step(0.2)
end

checks[2] = function()
    local x, y = ws:mouse_position()
    assert(x == 50 and y == 25, "quadratic 0.5 cancels a move of -2: " .. x .. " " .. y)
    ws:set_relative_mouse(1, 0)
    ws:feed_mouse_released("0")
    clock:set_max_step(0.25) clock:set_min_step(0.25)
    assert(counts.self == 1 and counts.after_self == 1 and counts.keep == 1, "first pass")
    assert(counts.spawned_in == 1 and counts.spawn_resumed_in == 1, "spawned and resumed in one pass")
end

checks[3] = function()
    local x, y = ws:mouse_position()
    assert(x == 48 and y == 23, "linear 1 moves by -2: " .. x .. " " .. y)
    ws:disconnect_mouse()
    ws:feed_mouse_released("0")
    -- Another button: 0.5 s, then 0.3 s apart.
    clock:reset()
    clock:set_max_step(0.5) clock:set_min_step(0.5)
    assert(counts.keep == 2 and counts.after_self == 2 and counts.self == 1, "second pass")
    assert(counts.other == nil and counts.removed == nil, "stopped and removed ones never ran")
    b:stop()
end

checks[4] = function()
    ws:feed_mouse_released("1")
    clock:set_max_step(0.3) clock:set_min_step(0.3)
end

checks[5] = function()
    ws:feed_mouse_released("1")
    assert(counts.keep == 2, "stop without a coroutine stopped them all")
    assert(counts.bad_dt == nil, "dt was not the timer's delta: " .. tostring(counts.bad_dt))
end

checks[6] = function()
    local text = table.concat(log, ";")
    assert(text == "click 0;click 0;double 0;click 0;double 0;click 1;click 1", "clicks: " .. text)
    print("[gui input game] every assert held")
    Application:quit()
end

local function protect(f)
    local message = fails(f)
    if message and not failure then failure = message end
end

function init()
    protect(function()
        local gui = World:gui()
        ws = gui:create_sub_screen_workspace(100, 50, 0, 0)
        assert(ws:width() == 100 and ws:height() == 50, "workspace size")
        root = ws:panel()
        a = root:panel{x = 10, y = 10, w = 20, h = 20}
        b = root:panel()
        c = root:panel()
        callbacks()
        pointer()
        axes()
        wrong_arguments()
        errors_end_the_dispatch()

        clock = TimerManager:make_timer("gui_input_clock", TimerManager:main())
        ws:set_timer(clock)
        animations()
        log = {}
        a:mouse_click(function(_, button) log[#log + 1] = "click " .. button end)
        a:mouse_double_click(function(_, button) log[#log + 1] = "double " .. button end)
        log = {}

        -- A mouse whose axis 0 reads (-2, -2) while "w" is up.
        local mouse = Input:create_virtual_controller("gui_mouse")
        mouse:connect(Input:keyboard(), "button", "w", "axis", "move", 0, "range", -2, 0)
        mouse:connect(Input:keyboard(), "button", "w", "axis", "move", 1, "range", -2, 0)
        ws:feed_mouse_position(50, 25)
        ws:connect_mouse(mouse, 1, 0.5)
    end)
end

function update()
    frames = frames + 1
    if not failure and checks[frames] then protect(checks[frames]) end
    if failure then
        print("[gui input game] failed: " .. failure)
        Application:quit()
    end
end

function render() end
)lua";

class GuiInputGame : public Executable {};

TEST_F(GuiInputGame, ScriptsFeedTheWorkspaceAndAnimateItsObjects) {
    write_main(gui_input_program);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[gui input game] every assert held"), 0) << output(run);
    EXPECT_LT(console.index_of("INF", "[gui input game] failed"), 0) << output(run);
    // One line for the error, one for the value that cannot be called.
    int animation_errors = 0;
    bool boom = false;
    for (const auto& line : console.lines()) {
        if (line.channel != "ERR" || line.text.find("[GUI] Error in animation: ") != 0)
            continue;
        ++animation_errors;
        boom = boom || line.text.find("gui animation boom") != std::string::npos;
    }
    EXPECT_EQ(animation_errors, 2);
    EXPECT_TRUE(boom);
}

} // namespace
