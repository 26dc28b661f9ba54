// A game author's worst: every method of a first set of script classes called
// on live objects of the running sample with hostile arguments (nil, NaN,
// infinities, 0, -1, 2^31, a huge string, a dead unit, a dead body, a value
// and a handle of other classes, vectors and rotations that are not finite),
// once with one argument and once with three. Each call runs in a coroutine
// of its own, so an error ends that call alone; each must either work or
// raise a Lua error, never an engine check (whose text begins with its
// source path and line), never a crash, and the world must stay finite. In
// the asan build a sanitizer report fails the run. The cutter is swept for
// crashes only: its refusals are still engine checks with their own texts.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;

const char* const sweep_program = R"lua(
require("sample_main")
local sample_world = require("sample_world")
local sample_update, frames = update, 0

local function first_line(text)
    return (tostring(text):match("^[^\n]*"))
end

-- An engine check reads "path:line expression message"; a Lua error reads
-- "[Lua] ..." or "chunk:line: message".
local function engine_error(message)
    return tostring(message):match("^[%w_%./]+:%d+ ") ~= nil
end

local function hostile_values()
    local dead_unit = World:spawn_unit("crate", Vector3(0, 0, 20000), Rotation())
    local dead_body = World:find_bodies("sphere", Vector3(0, 0, 20000), 500)[1]
    World:delete_unit(dead_unit)
    return {
        {"nil", nil}, {"nan", 0 / 0}, {"inf", math.huge}, {"-inf", -math.huge}, {"0", 0}, {"-1", -1},
        {"2^31", 2 ^ 31}, {"huge_string", string.rep("x", 65536)}, {"dead_unit", dead_unit},
        {"dead_body", dead_body}, {"world", World}, {"vector_nan", Vector3(0 / 0, 0, 0)},
        {"vector_inf", Vector3(0, math.huge, 0)}, {"rotation_nan", Rotation(0 / 0, 0, 0)}, {"table", {}},
    }
end

local cases, engine = 0, 0
local function sweep(class_name, object, hostile)
    local class = __classes[class_name]
    local names = {}
    for key, value in pairs(class) do
        if type(key) == "string" and type(value) == "function" and not key:match("^__") then
            names[#names + 1] = key
        end
    end
    table.sort(names)
    for _, name in ipairs(names) do
        for _, h in ipairs(hostile) do
            for _, arity in ipairs({1, 3}) do
                local value = h[2]
                local ok, message = coroutine.resume(coroutine.create(function()
                    if arity == 1 then return class[name](object, value) end
                    return class[name](object, value, value, value)
                end))
                cases = cases + 1
                if not ok and engine_error(message) then
                    engine = engine + 1
                    print(string.format("[sweep] engine %s:%s %s x%d %s", class_name, name, h[1], arity,
                        first_line(message)))
                end
            end
        end
    end
end

local function all_finite()
    for _, body in ipairs(sample_world.logged_bodies()) do
        local p, v = body:position(), body:velocity()
        if not (math.nice(p) and math.nice(v)) then return false end
    end
    return true
end

local function run_sweep()
    local hostile = hostile_values()
    local body = sample_world.logged_bodies()[1]
    sweep("Body", body, hostile)
    print("[sweep] class Body")
    local camera = require("sample_camera").view
    if camera then
        sweep("TargetCamera", camera, hostile)
        print("[sweep] class TargetCamera")
    end
    sweep("AnimationCutter", AnimationCutter, hostile)
    print("[sweep] class AnimationCutter")
end

function update(time, delta)
    sample_update(time, delta)
    frames = frames + 1
    if frames == 320 then
        run_sweep()
    elseif frames == 380 then
        print(string.format("[sweep] done %d cases, %d engine errors, world finite %s", cases, engine,
            tostring(all_finite())))
        Application:quit()
    end
end
)lua";

class HostileScriptSweepGame : public Executable {};

TEST_F(HostileScriptSweepGame, EveryCallWorksOrRaisesALuaErrorAndTheWorldStaysFinite) {
    write_game_file("data/lib/sample_main.lua", read_file(game / "data" / "lib" / "main.lua"));
    write_main(sweep_program);
    auto run = start(game_arguments(), "sweep");
    GameConsole console;
    connect(console);
    const bool done_seen = console.wait_for_start("INF", "[sweep] done");
    const std::string log = console.transcript();
    ASSERT_TRUE(done_seen) << log.substr(log.size() > 6000 ? log.size() - 6000 : 0) << output(run) << errors(run);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run);
    std::vector<std::string> classes, engine_errors;
    std::string done;
    for (const auto& line : console.lines()) {
        if (line.text.rfind("[sweep] class ", 0) == 0)
            classes.push_back(line.text.substr(14));
        else if (line.text.rfind("[sweep] engine ", 0) == 0)
            engine_errors.push_back(line.text.substr(15));
        else if (line.text.rfind("[sweep] done ", 0) == 0)
            done = line.text;
    }
    EXPECT_EQ(classes, (std::vector<std::string>{"Body", "TargetCamera", "AnimationCutter"}));
    std::string listed;
    for (const std::string& e : engine_errors)
        if (e.rfind("AnimationCutter:", 0) != 0)
            listed += e + "\n";
    EXPECT_EQ(listed, "");
    EXPECT_NE(done.find(" world finite true"), std::string::npos) << done;
}

} // namespace
