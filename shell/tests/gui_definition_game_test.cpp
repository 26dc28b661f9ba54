// Gui definitions and videos in a running game: a copy of the sample whose
// project database holds a "menu" definition (attributes as strings and as
// expressions over "self" and earlier objects, "script" nodes, a panel, a
// nested "badge" definition and a video) and whose video texture pool holds
// a 1280 x 720 and a 640 x 360 texture. The program asserts what it builds,
// so the game ends with 0 only when every assert held.
#include "executable_fixture.h"
#include "game_console.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace gui_definition_game_test {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

const char* const menu_definition = R"xml(<gui>
    <preload gui="badge"/>
    <rect name="title" w="20"/>
    <script><![CDATA[seen_before = tostring(heading)]]></script>
    <rect name_s="heading" w="self:height() / 2" h="30"/>
    <rect name_s="follower" w="heading:width() * 2"/>
    <script><![CDATA[seen_after = heading:name() filled = self first_object = self:child(0)
        function configure(t) configured = t.tag .. ' ' .. first_object:x() end]]></script>
    <panel name_s="box" x="7"><rect name_s="inner" y="heading:height()"/></panel>
    <gui object="badge" name_s="badge" x="3"/>
    <video name_s="clip" video_s="intro.bik" speed="2.5"><![CDATA[clip_self = self]]></video>
</gui>)xml";

const char* const badge_definition = R"(<gui><rect w="4" h="4"/><script><![CDATA[badge_built = true]]></script></gui>)";

const char* const program = R"lua(
local frames = 0

local function fails(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return not ok and tostring(message) or nil
end

function init()
    World:gui():preload("menu")
    local p = World:gui():create_screen_workspace():panel():panel{w = 200, h = 100}
    local o = p:gui("menu", {tag = "last", x = 9})
    local e = o:script()
    -- name="title" is an expression (the global title, nil): no name.
    assert(o:name() == "" and o:width() == 20, "the first object, unnamed: " .. o:name())
    assert(e.title == nil and e.heading:name() == "heading", "name_s names")
    assert(e.heading:width() == 50 and e.follower:width() == 100, "self and an earlier object: " .. e.heading:width() .. " " .. e.follower:width() .. " " .. e.heading:height())
    assert(e.seen_before == "nil" and e.seen_after == "heading", "script nodes see what came before them")
    assert(e.filled == p, "a script node's self is the panel being filled")
    assert(e.inner:y() == 30 and e.box:child(0) == e.inner and e.box:x() == 7, "a panel node builds its children")
    assert(e.badge:x() == 3 and e.badge:width() == 4 and e.badge:script() ~= e, "the nested definition's first object")
    assert(e.badge:script().badge_built == true and p:child(4) == e.badge, "built into the same panel")
    assert(e.clip_self == e.clip, "a node's text runs with the object as self")
    -- The settings table comes last: the definition's configure sees x = 9.
    assert(o:x() == 9 and e.configured == "last 9", "settings applied: " .. tostring(e.configured))
    o:configure{tag = "again", x = 11}
    assert(e.configured == "again 11", "configure runs after the common keys: " .. tostring(e.configured))
    assert(rawget(_G, "seen_before") == nil and rawget(_G, "configure") == nil, "nothing leaks into the globals")

    -- Videos: the pool's smaller texture, the larger, then their own.
    local v2 = p:video{video = "two.bik"}
    local v3 = p:video{video = "three.bik"}
    p:remove(e.clip)
    local v4 = p:video{video = "four.bik"}
    local message = fails(function() v4:set_video("") end)
    assert(message and message:find("[Lua] Video:set_video argument 2 (path) needs a video file's path", 1, true), tostring(message))
    assert(v4:video_width() == 1 and v4:frames() == 0, "fixed answers")
    print("[gui definition game] every assert held")
end

function update() end

function render()
    frames = frames + 1
    if frames == 3 then
        Application:quit()
    end
end
)lua";

class GuiDefinitionGame : public Executable {};

TEST_F(GuiDefinitionGame, DefinitionsBuildTheirObjectsAndVideosShareThePool) {
    std::filesystem::create_directories(game / "db/gui");
    write_game_file("db/gui/menu.xml", menu_definition);
    write_game_file("db/gui/badge.xml", badge_definition);
    write_game_file("data/settings/video_texture_pool.xml",
                    R"(<pool><texture size_x="1280" size_y="720"/><texture size_x="640" size_y="360"/></pool>)");
    write_game_file("db/index.xml",
                    std::string("<database>\n") +
                        "    <entry type=\"gui\" name=\"menu\" extension=\"xml\" path=\"gui/menu.xml\"/>\n"
                        "    <entry type=\"gui\" name=\"badge\" extension=\"xml\" path=\"gui/badge.xml\"/>\n" +
                        shell_test::sound_config_index_entry + "</database>\n");
    write_main(program);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[gui definition game] every assert held"), 0) << output(run);
    // The definition's video and the second take the two pool textures, the
    // third makes its own; the deleted first gives its texture to the fourth.
    // Counted up to the program's last line: the game's end gives back the rest.
    int given = 0, received = 0;
    for (const auto& line : console.lines()) {
        if (line.text.find("[gui definition game] every assert held") != std::string::npos)
            break;
        given += line.text == "[VideoManager] Gave video texture from pool" ? 1 : 0;
        received += line.text == "[VideoManager] Received video texture to pool" ? 1 : 0;
    }
    EXPECT_EQ(given, 3);
    EXPECT_EQ(received, 1);
    for (const auto& line : console.lines()) {
        if (line.channel != "ERR")
            continue;
        for (const char* word : {"Gui", "gui", "Video", "menu", "badge"})
            EXPECT_EQ(line.text.find(word), std::string::npos) << line.text;
    }
}

} // namespace gui_definition_game_test
