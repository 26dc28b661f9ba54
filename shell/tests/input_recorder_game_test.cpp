// The input recorder in the running game: a program records the keyboard and
// a spawned unit whose extension supplies a vector, moves the unit away, plays
// the recording back and checks that the unit is put back at its recorded
// places and that the extension gets each recorded vector; a replay that
// ends, however it ends, lets go of the keys it held.
#include "executable_fixture.h"
#include "game_console.h"
#include "korvel_file_writer.h"

#include "engine/application/tests/input/input_file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const recorder_game_program = R"lua(
local function near(a, b) return math.abs(a - b) < 0.01 end
local function assert_at(unit, x, y, z, what)
    local at = unit:get_objects("hull")[1]:position()
    assert(near(at.x, x) and near(at.y, y) and near(at.z, z),
           what .. ": at " .. at.x .. "," .. at.y .. "," .. at.z)
end

frame = 0
given = {}
supplied = {}
TankBrain = {}
function TankBrain.init(self, unit) end
-- Supplies a vector a frame while recording; takes them back in a playback.
function TankBrain.aim(self, v)
    if v then given[#given + 1] = v.x .. "/" .. v.y .. "/" .. v.z return end
    -- The start's frame and the first update's share the stamp 0: a
    -- playback reads both in one update and gives the later vector.
    local text = frame .. "/" .. 2 * frame .. "/-1"
    if supplied[#supplied] ~= text then supplied[#supplied + 1] = text end
    return Vector3(frame, 2 * frame, -1)
end

function init()
    -- Recording and playback step alike: each frame plays the one recorded.
    Application:set_forced_timestep(1 / 32)
    tank = World:spawn_unit("tank", Vector3(5, 6, 7), Rotation(Vector3(0, 0, 1), 90))
    assert(tank ~= nil, "spawned")
    InputRecorder:start_recording("tank.kin", tank, "brain", "aim", {Input:keyboard()})
end

function update()
    frame = frame + 1
    if frame == 4 then
        InputRecorder:stop_recording()
        tank:warp_to(Vector3(-50, 0, 0), Rotation())
    elseif frame == 6 then
        assert_at(tank, -50, 0, 0, "moved away")
        assert(near(tank:rotation():x().x, 1), "turned back")
        InputRecorder:start_playback("tank.kin", tank, "brain", "aim", {Input:keyboard()})
    elseif frame == 12 then
        assert_at(tank, 5, 6, 7, "put back")
        -- A quarter turn about z takes the x axis onto y.
        local x = tank:rotation():x()
        assert(near(x.x, 0) and near(math.abs(x.y), 1), "turned as recorded")
        local got, wanted = table.concat(given, " "), table.concat(supplied, " ")
        assert(#supplied >= 3 and got == wanted, "given back " .. got .. ", recorded " .. wanted)
        assert(not Input:keyboard():down("space"), "the idle keyboard replayed")
        print("[recorder] all held")
        Application:quit()
    end
end
function render() end
)lua";

TEST_F(Executable, ProgramRecordsAUnitAndPlaysItBack) {
    namespace fs = std::filesystem;
    for (const char* folder : {"data/units", "data/objects", "units"})
        fs::create_directories(game / folder);
    write_game_file("units/tank.korvel",
                    kvl_test::write_korvel_file(kvl_test::korvel_file({"hull"}, {kvl_test::korvel_model("gun", 3, 1, "plain", -1, "hull")})));
    write_game_file("data/objects/tank.xml", R"(<dynamic_object><korvel file="units/tank.korvel" orientation_object="hull"/>
        <object name="hull"/><object name="gun"/></dynamic_object>)");
    write_game_file("data/units/tank.xml",
                    R"(<unit slot="12" object="tank.xml"><extension name="brain" class="TankBrain"/></unit>)");
    write_main(recorder_game_program);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[recorder] all held"), 0) << output(run);
    EXPECT_GE(console.index_of("INF", "[InputRecorder] Starting playback from tank.kin"), 0) << output(run);
}

// Headless (no device reads the keyboard): the keys each update, as lines
// when they change.
const char* const held_keys_program = R"lua(
local frame, last = 0, nil
function init()
    Application:set_forced_timestep(1 / 60)
    InputRecorder:start_playback("held.kin", nil, "", "", {Input:keyboard(), Input:controller(2)})
end
function update()
    frame = frame + 1
    local keys = table.concat(Input:keyboard():down_list(), " ")
    if keys ~= last then
        last = keys
        print("[keys] frame " .. frame .. " down [" .. keys .. "]")
    end
    if frame == 40 then Application:quit() end
end
function render() end
)lua";

// Up (key 200) pressed in update 5 and never let go in a recording of 20
// updates: whether the file ends with its end marker, without it, inside a
// frame or with a damaged time, the key is up again once the replay is over
// and stays up.
TEST_F(Executable, AReplayThatEndsLetsGoOfItsKeys) {
    input_file_test::KeyRecording held;
    held.frames = 20;
    held.holds = {{"up", 200, 5, 1000}};
    const std::string whole = input_file_test::write_key_recording(held);
    // The end marker is the last four bytes.
    const std::string unmarked = whole.substr(0, whole.size() - 4);
    input_file_test::FileBytes nan_time;
    nan_time.f32(std::numeric_limits<float>::quiet_NaN());
    struct {
        const char* what;
        std::string file;
    } const cases[] = {
        {"end marker", whole},
        {"no end marker", unmarked},
        {"cut inside a frame", unmarked.substr(0, unmarked.size() - 10)},
        {"damaged time", unmarked + nan_time.bytes},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        write_game_file("held.kin", entry.file);
        write_main(held_keys_program);
        const GameProcess run = start(game_arguments(), "held");
        GameConsole console;
        connect(console);
        console.read_to_end();
        EXPECT_EQ(wait_status(run), 0) << errors(run);
        std::vector<std::string> lines;
        for (const auto& line : console.lines())
            if (line.channel == "INF" && line.text.rfind("[keys] ", 0) == 0) lines.push_back(line.text);
        ASSERT_EQ(lines.size(), 3u) << output(run);
        EXPECT_EQ(lines[0], "[keys] frame 1 down []");
        EXPECT_EQ(lines[1], "[keys] frame 5 down [200]");
        // Let go in the update after the last frame the file holds whole.
        const int let_go = std::stoi(lines[2].substr(std::string("[keys] frame ").size()));
        EXPECT_GE(let_go, 20) << lines[2];
        EXPECT_LE(let_go, 23) << lines[2];
        EXPECT_EQ(lines[2].substr(lines[2].find(" down")), " down []");
        EXPECT_GE(console.index_of("INF", "[InputRecorder] Stopping playback"), 0) << output(run);
    }
}

} // namespace
