// Slot policies set by a script in the running game: crates spawned one a
// frame into the crates' slot (2) under each policy, and which of them are
// still alive after each spawn. A wrong argument is a Lua error naming the
// call and leaves the slot's policy as it was.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const slot_policy_game = R"lua(
local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return ok and "ok" or tostring(message)
end
local crates, frame, waited = {}, 0, 0
local function spawn()
    crates[#crates + 1] = World:spawn_unit("crate", Vector3(#crates * 150, 0, 200), Rotation())
end
-- The numbers of the crates still alive, in spawn order.
local function alive()
    local text = ""
    for i, crate in ipairs(crates) do
        if crate:alive() then text = text .. " " .. i end
    end
    return text
end
function init()
    World:load("data/worlds/sample.xml")
end
function update()
    frame = frame + 1
    if frame == 1 then World:set_slot_policy(2, "limited", 3) end
    -- Five spawns, one a frame: the limit keeps the newest three.
    if frame >= 1 and frame <= 5 then spawn() end
    if frame == 6 then
        print("[slots] limited" .. alive())
        -- Three units are not past the high mark of three: none goes yet.
        World:set_slot_policy(2, "dual_limited", 1, 3)
        print("[slots] dual set" .. alive())
        spawn()
    end
    -- The fourth unit is past the mark: the oldest go down to one.
    if frame == 7 then
        print("[slots] dual limited" .. alive())
        World:set_slot_policy(2, "infinite")
        for _ = 1, 4 do spawn() end
        print("[slots] infinite" .. alive())
        -- Made to a smaller limit, a slot sheds its oldest at once.
        World:set_slot_policy(2, "timed_limited", 2, 1000)
        print("[slots] timed limited" .. alive())
        for _, bad in ipairs({
            function() World:set_slot_policy(2, "sometimes", 3) end,
            function() World:set_slot_policy(64, "limited", 3) end,
            function() World:set_slot_policy(-1, "limited", 3) end,
            function() World:set_slot_policy(2.5, "limited", 3) end,
            function() World:set_slot_policy(2, "limited", 0) end,
            function() World:set_slot_policy(2, "limited", 0 / 0) end,
            function() World:set_slot_policy(2, "dual_limited", 3, 2) end,
            function() World:set_slot_policy(2, "timed", -1) end,
            function() World:set_slot_policy(2, "timed", 1 / 0) end,
            function() World:set_slot_policy(2, "limited") end,
        }) do
            print("[slots] refused " .. fails(bad))
        end
        -- Still two at most after the refusals.
        spawn()
        print("[slots] after refusals" .. alive())
        World:set_slot_policy(2, "timed", 0.25)
        print("[slots] timed set" .. alive())
    end
    if frame > 7 then
        waited = waited + 1
        if alive() == "" or waited > 3000 then
            print("[slots] timed" .. alive())
            Application:quit()
        end
    end
end
function render() end
)lua";

TEST_F(Executable, ScriptsSetTheSlotPoliciesOfTheWorld) {
    write_main(slot_policy_game);
    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run);

    for (const char* expected : {"[slots] limited 3 4 5", "[slots] dual set 3 4 5", "[slots] dual limited 6",
                                 "[slots] infinite 6 7 8 9 10", "[slots] timed limited 9 10",
                                 "[slots] after refusals 10 11", "[slots] timed set 10 11", "[slots] timed"})
        EXPECT_GE(console.index_of("INF", expected), 0) << expected << "\n" << console.transcript();

    int refused = 0;
    for (const auto& line : console.lines())
        if (line.text.find("[slots] refused ") != std::string::npos) {
            ++refused;
            EXPECT_NE(line.text.find("set_slot_policy"), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find("refused ok"), std::string::npos) << line.text;
        }
    EXPECT_EQ(refused, 10) << console.transcript();
}

} // namespace
