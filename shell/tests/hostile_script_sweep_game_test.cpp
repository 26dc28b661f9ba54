// A game author's worst: every method of every script class the engine has
// registered ("__classes", filled by the class registry as classes bind, so a
// new class joins by itself) called on the running sample with hostile
// arguments: nil, NaN, infinities, 0, -1, huge and tiny numbers, empty and
// huge strings, booleans, functions, tables, a dead unit, a dead body, handles
// of other classes, vectors and rotations that are not finite. Argument 1 is
// hostile too (nothing, the class table, another class's handle); on a live
// object every kind comes once alone, then once more among three, the kinds
// in a drawn order (a fixed seed: every run makes the same calls), so that
// every method meets every kind in the first place and in a later one
// without the whole cross product; then a NaN and numbers no integer holds
// alone in each place up to the sixth, zeros before them. Each call runs in
// a coroutine of its own, so an error ends that call alone; each must either
// work or raise a Lua error, never crash, and the world must stay finite. One
// class is swept per frame, so that the frames in between (physics,
// callbacks, rendering, a recorder's writes) run on what the calls left
// behind and a fault names its class. In the asan build a sanitizer report
// fails the run.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;

const char* const sweep_program = R"lua(
require("sample_main")
local sample_world = require("sample_world")
local sample_update, sample_render, frames = update, render, 0
local SWEEP_FRAME = 320

local function first_line(text)
    return (tostring(text):match("^[^\n]*"))
end

-- An engine check reads "path:line expression message"; a Lua error reads
-- "[Lua] ..." or "chunk:line: message".
local function engine_error(message)
    return tostring(message):match("^[%w_%./]+:%d+ ") ~= nil
end

-- A fixed generator, so a run draws the same calls every time.
local seed = 156
local function draw(n)
    seed = (seed * 1103515245 + 12345) % 2147483648
    return seed % n + 1
end

-- Methods whose work is to end or replace the running program: called, the
-- sweep would stop there.
local ends_the_run = {["Application:quit"] = true, ["Application:exec"] = true}

-- A class bound again (in a later interpreter's replay) has a new table
-- under its old name: both tables stand for the one class.
local class_of, class_names, listed = {}, {}, {}
local function collect_classes()
    for name, class in pairs(__classes) do
        if type(class) == "table" then
            class_of[class] = name
            if not listed[name] then
                listed[name] = true
                class_names[#class_names + 1] = name
            end
        end
    end
    table.sort(class_names)
end

-- One live object per class, met in globals, in the sample's modules or in
-- what the sweep's calls answered.
local instances = {}
local function keep(value, depth)
    local kind = type(value)
    if kind == "userdata" then
        local name = class_of[getmetatable(value)]
        if name and not instances[name] then
            local alive = __classes[name].alive
            local ok, live = coroutine.resume(coroutine.create(function() return not alive or alive(value) end))
            if ok and live then instances[name] = value end
        end
    elseif kind == "table" and depth > 0 and not class_of[value] then
        for _, v in pairs(value) do keep(v, depth - 1) end
    end
end

local function hostile_values()
    local dead_unit = World:spawn_unit("crate", Vector3(0, 0, 20000), Rotation())
    local dead_body = World:find_bodies("sphere", Vector3(0, 0, 20000), 500)[1]
    World:delete_unit(dead_unit)
    return {
        {"nil", nil}, {"nan", 0 / 0}, {"inf", math.huge}, {"-inf", -math.huge}, {"0", 0}, {"-1", -1},
        {"2^31", 2 ^ 31}, {"1e30", 1e30}, {"-1e30", -1e30}, {"1e-30", 1e-30}, {"empty_string", ""},
        {"huge_string", string.rep("x", 65536)}, {"true", true}, {"function", function() end},
        {"table", {}}, {"junk_table", {0 / 0, "x", x = math.huge, [true] = {}}},
        {"dead_unit", dead_unit}, {"dead_body", dead_body}, {"world", World}, {"application", Application},
        {"vector_nan", Vector3(0 / 0, 0, 0)}, {"vector_inf", Vector3(0, math.huge, 0)},
        {"rotation_nan", Rotation(0 / 0, 0, 0)},
    }
end

local cases, methods, engine, hostile = 0, 0, 0, nil
local unholdable = {{"nan", 0 / 0}, {"2^31", 2 ^ 31}, {"-1e30", -1e30}}
local swept, swept_count, method_names = {}, 0, {}
local function call(f, ...)
    local arguments, count = {...}, select("#", ...)
    local results = {coroutine.resume(coroutine.create(function() return f(unpack(arguments, 1, count)) end))}
    cases = cases + 1
    if results[1] then
        for i = 2, #results do keep(results[i], 1) end
    elseif engine_error(results[2]) then
        engine = engine + 1
        return first_line(results[2])
    end
end

local function sweep(class_name)
    local class, object = __classes[class_name], instances[class_name]
    local names = {}
    for key, value in pairs(class) do
        if type(key) == "string" and type(value) == "function" and not key:match("^__") then
            names[#names + 1] = key
        end
    end
    table.sort(names)
    local other = class_name == "World" and Application or World
    for _, name in ipairs(names) do
        local f, call_name = class[name], class_name .. ":" .. name
        if not ends_the_run[call_name] then
            if not method_names[call_name] then
                method_names[call_name] = true
                methods = methods + 1
            end
            local function report(kind, arity, failure)
                if failure then
                    print(string.format("[sweep] engine %s %s x%d %s", call_name, kind, arity, failure))
                end
            end
            report("self_nil", 0, call(f))
            report("self_class", 0, call(f, class))
            report("self_other", 0, call(f, other))
            if object then
                for _, h in ipairs(hostile) do report(h[1], 1, call(f, object, h[2])) end
                -- Every kind once more, three a call, in a drawn order.
                local order = {}
                for i = 1, #hostile do order[i] = i end
                for i = #order, 2, -1 do
                    local j = draw(i)
                    order[i], order[j] = order[j], order[i]
                end
                for i = 1, #order, 3 do
                    local a = hostile[order[i]]
                    local b = hostile[order[i + 1] or draw(#hostile)]
                    local c = hostile[order[i + 2] or draw(#hostile)]
                    report(a[1] .. "," .. b[1] .. "," .. c[1], 3, call(f, object, a[2], b[2], c[2]))
                end
                -- A number no integer holds alone in each later place, the
                -- places before it 0: the calls above reach a method's later
                -- numbers only among other hostile kinds.
                for place = 2, 6 do
                    local arguments = {}
                    for i = 1, place - 1 do arguments[i] = 0 end
                    for _, h in ipairs(unholdable) do
                        arguments[place] = h[2]
                        report(h[1] .. "@" .. place, place, call(f, object, unpack(arguments, 1, place)))
                    end
                end
            end
        end
    end
    if not swept[class_name] then swept_count = swept_count + 1 end
    swept[class_name] = object and "live" or "no object"
    print(string.format("[sweep] class %s %d methods %s", class_name, #names, swept[class_name]))
end

-- Every live body of the world, each with a finite place and speed; a
-- fault names the class swept the frame before.
local body_checks, last_class = 0, nil
local function check_world()
    for _, body in ipairs(World:find_bodies("sphere", Vector3(0, 0, 0), 100000)) do
        if body:alive() then
            body_checks = body_checks + 1
            if not (math.nice(body:position()) and math.nice(body:velocity())) then
                print("[sweep] not finite after " .. tostring(last_class))
                return
            end
        end
    end
end

local queue, next_class, started = {}, 1, 0
local function start()
    collect_classes()
    for _, value in pairs(_G) do keep(value, 0) end
    for _, name in ipairs({"sample_world", "sample_walker", "sample_camera", "sample_hud", "sample_sound",
                           "sample_network", "sample_crates", "sample_scene", "sample_input", "sample_ranking",
                           "sample_recording"}) do
        keep(require(name), 3)
    end
    keep(sample_world.logged_bodies(), 1)
    hostile = hostile_values()
    for _, h in ipairs(hostile) do keep(h[2], 0) end
    for i, name in ipairs(class_names) do queue[i] = name end
    started = os.clock()
end

-- Classes registered, or first met alive, since they were swept go again;
-- each class goes at most twice (once without an object, once with one).
local function queue_again()
    collect_classes()
    local more = false
    for _, name in ipairs(class_names) do
        if not swept[name] or (swept[name] == "no object" and instances[name]) then
            queue[#queue + 1] = name
            more = true
        end
    end
    return more
end

local function step()
    frames = frames + 1
    if frames < SWEEP_FRAME then return end
    if frames == SWEEP_FRAME then start() return end
    check_world()
    if next_class <= #queue then
        last_class = queue[next_class]
        sweep(queue[next_class])
        next_class = next_class + 1
    elseif not queue_again() then
        local without = {}
        for _, name in ipairs(class_names) do
            if swept[name] ~= "live" then without[#without + 1] = name end
        end
        print(string.format("[sweep] reached %d of %d classes, %d methods, %d cases, %d body checks, %.1f s",
            swept_count, #class_names, methods, cases, body_checks, os.clock() - started))
        print("[sweep] no live object: " .. table.concat(without, " "))
        print(string.format("[sweep] done %d cases, %d engine errors", cases, engine))
        Application:quit()
    end
end

-- The sample runs until the sweep starts; from then on only the sweep does
-- (its objects may be dead), also while a call has paused the game.
function update(time, delta)
    if frames < SWEEP_FRAME then sample_update(time, delta) end
    step()
end
function paused_update() step() end
function render()
    if frames < SWEEP_FRAME then sample_render() end
end
)lua";

class HostileScriptSweepGame : public Executable {};

TEST_F(HostileScriptSweepGame, EveryCallWorksOrRaisesALuaErrorAndTheWorldStaysFinite) {
    write_game_file("data/lib/sample_main.lua", read_file(game / "data" / "lib" / "main.lua"));
    write_main(sweep_program);
    auto run = start(game_arguments(), "sweep");
    GameConsole console;
    connect(console);
    // Under a loaded sanitizer run the sweep may outlast one console wait:
    // wait again for as long as classes keep being reached.
    const auto classes_reached = [&console] {
        return std::count_if(console.lines().begin(), console.lines().end(),
                             [](const auto& line) { return line.text.rfind("[sweep] class ", 0) == 0; });
    };
    bool done_seen = false;
    for (std::ptrdiff_t reached_before = -1;;) {
        done_seen = console.wait_for_start("INF", "[sweep] done");
        const std::ptrdiff_t reached_now = classes_reached();
        if (done_seen || console.closed() || reached_now == reached_before)
            break;
        reached_before = reached_now;
    }
    const std::string log = console.transcript();
    ASSERT_TRUE(done_seen) << log.substr(log.size() > 6000 ? log.size() - 6000 : 0) << output(run) << errors(run);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    std::set<std::string> classes;
    std::vector<std::string> engine_errors, not_finite;
    std::string reached;
    for (const auto& line : console.lines()) {
        if (line.text.rfind("[sweep] class ", 0) == 0)
            classes.insert(line.text.substr(14, line.text.find(' ', 14) - 14));
        else if (line.text.rfind("[sweep] engine ", 0) == 0)
            engine_errors.push_back(line.text.substr(15));
        else if (line.text.rfind("[sweep] not finite after ", 0) == 0)
            not_finite.push_back(line.text);
        else if (line.text.rfind("[sweep] reached ", 0) == 0)
            reached = line.text;
    }
    // Classes of every library: the engine core, the application layer, the
    // sound device and the value classes.
    for (const char* name : {"Body", "TargetCamera", "AnimationCutter", "Unit", "World", "Application", "Workspace",
                             "Text", "Network", "SoundWorld", "QueueInstance", "ScriptFileSystem", "XMLNode",
                             "Vector3", "Rotation"})
        EXPECT_TRUE(classes.count(name)) << name << "\n" << reached;
    // Every class the registry holds, not a list kept here.
    int reached_count = 0, registered = 0;
    ASSERT_EQ(std::sscanf(reached.c_str(), "[sweep] reached %d of %d classes", &reached_count, &registered), 2)
        << reached;
    EXPECT_EQ(reached_count, registered);
    EXPECT_EQ(static_cast<int>(classes.size()), registered);
    EXPECT_GT(registered, 90);
    EXPECT_NE(reached.find("body checks"), std::string::npos);
    EXPECT_EQ(reached.find(" 0 body checks"), std::string::npos) << reached;
    // A refusal names the call; an engine check's own text reaching the
    // script ("path:line expression message") is a refusal not yet named.
    std::string listed;
    for (const std::string& e : engine_errors) listed += e + "\n";
    EXPECT_EQ(listed, "");
    std::string faults;
    for (const std::string& f : not_finite) faults += f + "\n";
    EXPECT_EQ(faults, "");
}

} // namespace
