// The texture cache of a running game: a copy of the sample with Targa
// textures in its project database (compiled at start-up, sizes and colour
// maps in their metadata) and a program that streams, retrieves and gives
// textures back through the global "TextureCache", rendered both ways.
#include "executable_fixture.h"
#include "game_console.h"
#include "targa_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
using shell_test::GameProcess;

// A 2 x 2 uncompressed 32-bit Targa, rows top first, of one colour.
std::string texture_game_targa(uint8_t blue, uint8_t green, uint8_t red) {
    std::string bytes = kvl_test::targa_header_32(2, 2);
    for (int i = 0; i < 4; ++i)
        bytes += std::string{char(blue), char(green), char(red), char(255)};
    return bytes;
}

std::string texture_game_entry(const std::string& name) {
    return "    <entry type=\"texture\" name=\"" + name + "\" extension=\"tga\" path=\"textures/" + name +
           ".tga\"><metadata key=\"width\" value=\"2\"/><metadata key=\"height\" value=\"2\"/>"
           "<metadata key=\"content_type\" value=\"COLORMAP\"/></entry>\n";
}

// Requests in init, then frames until the streamed callback has run; each
// check is an assertion, so a broken one ends the game with 255.
const char* const texture_cache_game = R"lua(
local frame = 0
local arrived = {}
local streamed_at = nil

function init()
    assert(getmetatable(TextureCache).type_name == "TextureCache", "the global's class")
    -- Not a function: the texture streams all the same. Requested first: the
    -- streamer reads in the order asked, so "blue" has arrived when "green"
    -- calls back and the game quits.
    TextureCache:request("blue", "NORMAL", 5)
    TextureCache:request("green", "NORMAL", function(name)
        arrived[#arrived + 1] = name
        streamed_at = frame
    end)
    TextureCache:request("nothing", "NORMAL", function(name) arrived[#arrived + 1] = "unknown " .. name end)
    assert(#arrived == 0, "no callback before a frame")

    -- The game has no pcall: a coroutine catches the error.
    local ok, message = coroutine.resume(coroutine.create(function()
        TextureCache:request("green", "NORMAL")
    end))
    assert(not ok and message:find("[Lua] TextureCache:request argument 4 needs a value", 1, true),
           "two arguments: " .. tostring(message))

    local red = TextureCache:retrieve("red", "NORMAL")
    assert(red ~= nil and getmetatable(red).type_name == "ScriptableTexture", "retrieve of a known name")
    assert(TextureCache:retrieve("nothing", "NORMAL") == nil, "retrieve of an unknown name")
    TextureCache:unretrieve(red)
end

function update()
    frame = frame + 1
    if streamed_at then
        assert(streamed_at >= 1, "called back in a frame, not at the request")
        assert(#arrived == 1 and arrived[1] == "green", "arrived " .. table.concat(arrived, ","))

        -- Cached now: the callback runs at once.
        local at_once = nil
        TextureCache:request("green", "NORMAL", function(name) at_once = name end)
        assert(at_once == "green", "a cached name calls back at once")

        local blue = TextureCache:retrieve("blue", "NORMAL")
        assert(blue ~= nil, "the texture of a request without callback")
        TextureCache:unretrieve(blue)
        print("[texture game] all held")
        Application:quit()
    end
    assert(frame < 2000, "no callback")
end

function render() end
)lua";

class TextureCacheGame : public Executable, public ::testing::WithParamInterface<bool> {};

TEST_P(TextureCacheGame, ScriptsStreamRetrieveAndGiveBackDatabaseTextures) {
    std::string context = read_file(game / "context.xml");
    const std::string threaded = "<threaded_renderer value=\"false\"/>";
    ASSERT_NE(context.find(threaded), std::string::npos);
    context.replace(context.find(threaded), threaded.size(),
                    std::string("<threaded_renderer value=\"") + (GetParam() ? "true" : "false") + "\"/>");
    write_game_file("context.xml", context);
    std::filesystem::create_directories(game / "db/textures");
    write_game_file("db/textures/red.tga", texture_game_targa(0, 0, 255));
    write_game_file("db/textures/green.tga", texture_game_targa(0, 255, 0));
    write_game_file("db/textures/blue.tga", texture_game_targa(255, 0, 0));
    write_game_file("db/index.xml", "<database>\n" + texture_game_entry("red") + texture_game_entry("green") +
                                        texture_game_entry("blue") + shell_test::sound_config_index_entry +
                                        "</database>\n");
    write_main(texture_cache_game);

    const GameProcess run = start(game_arguments(), "game");
    GameConsole console;
    connect(console);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << errors(run) << output(run);
    EXPECT_GE(console.index_of("INF", "[texture game] all held"), 0) << output(run);
    EXPECT_EQ(console.count("INF", "Finished downloading: green"), 1);
    EXPECT_EQ(console.count("INF", "Finished downloading: blue"), 1);
    EXPECT_EQ(console.count("ERR", "[TextureCache] Failed requesting texture nothing for stream download"), 1);
    EXPECT_EQ(console.count("ERR", "[TextureCache] Failed creating texture nothing"), 1);
}

INSTANTIATE_TEST_SUITE_P(Rendering, TextureCacheGame, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Threaded" : "Direct";
                         });

} // namespace
