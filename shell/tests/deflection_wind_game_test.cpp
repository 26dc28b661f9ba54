// "Deflection" and the wind's propagation speed in a running game: the
// deflection methods take anything and give nothing; a speed the wind cannot
// divide by is a script error that leaves the wind as it was. The game ends
// with 0 only when every check held.
#include "executable_fixture.h"

#include <gtest/gtest.h>

namespace deflection_wind_game_test {

using shell_test::Executable;
using shell_test::GameProcess;

const char* const DEFLECTION_WIND_PROGRAM = R"lua(
-- No pcall in the game: a coroutine tells a raised error and its message.
local function error_of(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    if ok then return nil end
    return tostring(message)
end

local function count(...) return select("#", ...) end

local frames = 0

function init()
    Wind:set_enabled(true)
    Wind:set_speed_m_s(3, 0, 10)
end
function render() end

function update()
    frames = frames + 1
    if frames < 3 then return end

    local argument_lists = {
        {n = 0},
        {"odd", nil, true, n = 3},
        {1, 2.5, "three", Vector3(1, 2, 3), {4}, false, Deflection, -7, 0/0, math.huge, n = 10},
    }
    for _, name in ipairs({"add", "remove", "set_g_distance", "set_max_g", "set_position"}) do
        for i, arguments in ipairs(argument_lists) do
            local n = count(Deflection[name](Deflection, unpack(arguments, 1, arguments.n)))
            assert(n == 0, name .. " with list " .. i .. " gave " .. n .. " results")
        end
    end

    local far = Vector3(5000, 0, 0)
    local before = Wind:wind_at(far)
    assert(before.x * before.x + before.y * before.y + before.z * before.z > 0, "the wind blows")
    for _, speed in ipairs({0, -5, 0/0, math.huge}) do
        local message = error_of(function() Wind:set_propagation_speed_cm_s(speed) end)
        assert(message and message:find("set_propagation_speed_cm_s", 1, true),
               "speed " .. tostring(speed) .. ": " .. tostring(message))
        local after = Wind:wind_at(far)
        assert(after.x == before.x and after.y == before.y and after.z == before.z,
               "speed " .. tostring(speed) .. " changed the wind")
    end
    assert(error_of(function() Wind:set_propagation_speed_cm_s(400) end) == nil, "a sound speed")
    Application:quit(0)
end
)lua";

class DeflectionWindGame : public Executable {};

TEST_F(DeflectionWindGame, DeflectionIgnoresItsCallsAndTheWindRefusesASpeedOfZero) {
    write_main(DEFLECTION_WIND_PROGRAM);
    const GameProcess run = start(quick_arguments(), "game");
    EXPECT_EQ(wait_status(run), 0) << output(run) << errors(run);
}

} // namespace deflection_wind_game_test
