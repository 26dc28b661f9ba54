// A game that exercises the script class "Application" through the real
// executable: its programs assert what the methods answer and end with
// Application:quit(); a failed assertion is a script error that ends the game
// with 255. The lines the methods write are read from the console.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

// The first program checks the class's identity, leaves a score in "Global"
// and switches to the second.
const char* const first_program = R"lua(
function init()
    assert(tostring(Application):match("^%[Application %x+%]$"), "tostring " .. tostring(Application))
    assert(Application.type_name == "Application", "type_name")
    assert(string.lower(tostring(Application.type_id)):match("e498749f$"), "type_id " .. tostring(Application.type_id))
    assert(Application:running() == "main", "running main")
    Global.score = 5
    Application:exec("second")
end
function update() error("the first program has no frame") end
function render() end
)lua";

// The second program: synchronous checks in init, then a few frames for the
// pause, the forced step and the quit. @ARGUMENTS@ becomes the options the
// test starts the game with.
const char* const second_program = R"lua(
local function try(f, ...)
    return coroutine.resume(coroutine.create(function(...) return f(...) end), ...)
end

local function failing()
    Application:error("oops", 3)
end

local frame = 0
local paused_frames = 0

function init()
    assert(Global.score == 5, "score " .. tostring(Global.score))
    assert(Application:running() == "second", "running " .. tostring(Application:running()))
    assert(Application:context() == "second", "context " .. tostring(Application:context()))

    local expected = {@ARGUMENTS@}
    local argv = Application:argv()
    assert(#argv == #expected + 1, "argv has " .. #argv)
    assert(argv[1]:match("korvelx$"), "program " .. tostring(argv[1]))
    for i, option in ipairs(expected) do assert(argv[i + 1] == option, "argv " .. i) end

    Application:lock_framerate(-1)
    Application:lock_framerate(4)

    Application:save_data("best", 120)
    assert(Application:load_data("best") == 120, "load_data")
    assert(Application:load_data("unknown") == nil and Application:load_data("unknown") == nil, "unknown key")

    assert(Application:md5_encrypt("") == "d41d8cd98f00b204e9800998ecf8427e", "md5")
    local paths = {
        {"a//b/", false, nil, "a\\b"}, {"a/b", true, nil, "a\\b\\"}, {"/a", false, nil, "a"},
        {"/a", false, true, "\\a"}, {"c:/x", false, nil, "c:\\x"},
    }
    for _, case in ipairs(paths) do
        local got = Application:nice_path(case[1], case[2], case[3])
        assert(got == case[4], "nice_path " .. case[1] .. " gave " .. got)
    end

    local date = Application:date()
    if date ~= Application:date("%Y-%m-%d %H:%M") then date = Application:date() end
    assert(date == Application:date("%Y-%m-%d %H:%M"), "date " .. date)

    assert(Application:system("/bin/true", false, true) == 0, "system true")
    assert(Application:system("/bin/false", false, true) == 1, "system false")
    assert(Application:system("/no/such/program", false, true) == -1, "system missing")
    assert(Application:system("/bin/true", true) == 1, "system without wait")

    Application:debug(1, nil, "a")
    failing()

    local ok, message = try(Application.render, Application)
    assert(not ok and message:find("[Lua] Application:render argument 2 needs a scene's name, got no value", 1, true),
           "render " .. tostring(message))

    Application:set_clipboard("\195\169\226\130\172")
    assert(Application:get_clipboard() == "\195\169\226\130\172", "clipboard " .. Application:get_clipboard())

    Application:set_forced_timestep(0.02)
end

function update(time, delta)
    frame = frame + 1
    assert(delta == 0.02, "delta " .. delta)
    if frame == 1 then
        Application:set_pause(true)
        assert(Application:paused(), "paused in the frame of set_pause")
    elseif frame == 2 then
        assert(paused_frames == 1, "paused frames " .. paused_frames)
        Application:debug("[game] all held")
        Application:quit()
    end
end

function paused_update()
    paused_frames = paused_frames + 1
    Application:set_pause(false)
end

function render() end
)lua";

std::string lua_list(const std::vector<std::string>& options) {
    std::string list;
    for (const std::string& option : options) list += (list.empty() ? "\"" : ", \"") + option + "\"";
    return list;
}

// The line number (from 1) of the first line of text that contains needle.
int line_of(const std::string& text, const std::string& needle) {
    const size_t at = text.find(needle);
    return static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
}

class ApplicationScriptGame : public Executable {};

TEST_F(ApplicationScriptGame, EveryAssertionHoldsAndQuitReportsItsEnd) {
    const std::vector<std::string> options{"-s", "-d", game.string() + "/", "-exitdetect"};
    std::string second = second_program;
    second.replace(second.find("@ARGUMENTS@"), 11, lua_list(options));
    write_main(first_program);
    write_game_file("data/lib/second.lua", second);

    const GameProcess run = start(options, "game");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.send_command("go"));
    console.read_to_end();
    ASSERT_EQ(wait_status(run), 0) << errors(run);

    const auto line_with = [&](const std::string& channel, const std::string& start) -> std::string {
        for (const auto& line : console.lines())
            if ((line.channel == channel || line.channel == "^" + channel) && line.text.rfind(start, 0) == 0)
                return line.text;
        return "<none>";
    };
    const std::string version = line_with("INF", "[Application] Application version ");
    ASSERT_NE(version, "<none>");
    EXPECT_TRUE(version.ends_with("(appid 0) (userid )")) << version;
    EXPECT_GE(console.index_of("INF", "[Application:script_exec] Changing script to: second context: second"), 0);
    EXPECT_GE(console.index_of("ERR", "[Application] Only framerate locks between 0--4 are allowed."), 0);
    EXPECT_GE(console.index_of("ERR", "[Win32] lock_framerate not supported on Win32 yet."), 0);
    EXPECT_GE(console.index_of("INF", "[app:script] 1\tnil\ta"), 0);
    const std::string error = line_with("ERR", "[app:script] oops\t3 (failing() ");
    EXPECT_TRUE(error.ends_with(":" + std::to_string(line_of(second, "Application:error(")) + ")")) << error;
    const int held = console.index_of("INF", "[app:script] [game] all held");
    EXPECT_GE(held, 0);
    EXPECT_GT(console.index_of("INF", "<quit>"), held);
}

TEST_F(ApplicationScriptGame, AFailedAssertionEndsWith255) {
    write_main("function init() assert(Application:paused(), 'not paused') end function update() end "
               "function render() end");
    const GameProcess run = start(quick_arguments(), "game");
    EXPECT_EQ(wait_status(run), 255);
}

} // namespace
