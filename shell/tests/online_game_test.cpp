// The online layer as a game's program meets it: Steam ids, the local user
// of the Steam layer (whose profile the test writes under the game's HOME),
// the overlay's events a frame later, the profile's language, and
// "LightFX" without a library on this system.
#include "executable_fixture.h"
#include "game_console.h"

#include "platform/steam/steam_id.h"
#include "platform/steam/steam_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;

const char* const online_program = R"lua(
local frames, shown, hidden = 0, 0, 0
local tests = {"valid", "blank_anonymous", "gameserver", "contentserver", "clan", "chat", "lobby", "individual",
               "anonymous", "anonymous_user"}
-- The game's Lua has no pcall: a coroutine keeps the error to itself.
local function error_of(f)
    local ok, message = coroutine.resume(coroutine.create(f))
    return not ok and tostring(message) or nil
end

function init()
    local me = SteamId:new(ME)
    assert(me:tostring() == ME and tostring(me) == ME, "individual text " .. me:tostring())
    assert(me:individual() and me:valid(), "individual tests")
    for _, made in ipairs({SteamId:new(), SteamId:new(5), SteamId:new("abc")}) do
        assert(made:tostring() == "0", "nil id text " .. made:tostring())
        for _, test in ipairs(tests) do assert(made[test](made) == false, "nil id " .. test) end
    end
    local lobby, chat = SteamId:new(LOBBY), SteamId:new(CHAT)
    assert(lobby:chat() and lobby:lobby() and chat:chat() and not chat:lobby(), "lobby flag")
    local server = SteamId:new(BLANK)
    assert(server:gameserver() and server:anonymous() and server:blank_anonymous(), "blank anonymous server")

    assert(Steam:username("abc") == "abc", "username of a text")
    assert(Steam:username() == "Player One", "username " .. Steam:username())
    assert(Steam:userid() == ME and Steam:is_local_account(ME), "userid " .. Steam:userid())
    assert(Steam:init() == true and Steam:init() == true, "init again")
    assert(Steam:overlay_listener(function() end) == nil, "a listener needs two functions")
    listener = Steam:overlay_listener(function() shown = shown + 1 end, function() hidden = hidden + 1 end)
    assert(listener.type_name == "ScriptSteamOverlayListener", "listener class")
    local message = error_of(function() return Steam.init(5) end)
    assert(message and message:find("Steam:init", 1, true), "Steam.init(5): " .. tostring(message))

    assert(Steam:current_language() == "german", "current language")
    assert(LightFX:init() == -1, "LightFX without its library")
    assert(LightFX:set_color_all_devices("LEFT", "RED", "HALF") == 0, "a setter before a successful init")
end

function update()
    frames = frames + 1
    if frames == 2 then
        Steam:overlay_activate("Stats")
        assert(shown == 0, "shown before the next frame")
    elseif frames == 3 then
        assert(shown == 1 and hidden == 0 and Steam:overlay_open(), "shown " .. shown .. " hidden " .. hidden)
        print("[online] done")
        Application:quit()
    end
end

function render() end
)lua";

class OnlineGame : public Executable {
protected:
    // User 1's profile in the Steam layer's root under the game's HOME.
    void write_profile(const std::string& lines) {
        std::filesystem::create_directories(root / ".local" / "share");
        std::string refusal;
        auto steam_root = platform::steam::Root::open((root / ".local" / "share" / "kvl-steam").string(), refusal);
        ASSERT_TRUE(steam_root) << refusal;
        ASSERT_TRUE(steam_root->make_folders("users/1"));
        const std::string text = "kvl-steam-profile 1\n" + lines;
        ASSERT_TRUE(steam_root->write_file("users/1/profile.txt", std::vector<uint8_t>(text.begin(), text.end())));
    }
};

TEST_F(OnlineGame, AProgramUsesSteamIdsTheUserTheOverlayAndLightFX) {
    write_profile("name \"Player One\"\nlanguage german\n");
    using platform::steam::make_id;
    const auto text = [](uint64_t id) { return "\"" + std::to_string(static_cast<int64_t>(id)) + "\""; };
    write_main("ME = " + text(platform::steam::user_id(1)) + "\nLOBBY = " + text(make_id(1, 8, 0x40000, 77)) +
               "\nCHAT = " + text(make_id(1, 8, 0, 77)) + "\nBLANK = " + text(make_id(1, 4, 0, 0)) + "\n" +
               online_program);
    auto run = start(game_arguments(), "online");
    GameConsole console;
    connect(console);
    ASSERT_TRUE(console.wait_for("INF", "[online] done")) << output(run) << errors(run);
    console.read_to_end();
    EXPECT_EQ(wait_status(run), 0) << output(run) << errors(run);
    // One overlay event, one line of the handler: "init" again registered nothing twice.
    int handler_lines = 0;
    for (const auto& line : console.lines())
        handler_lines += line.text.find("zq::SteamOverlayHandler::on_on_overlay_activated_callback") != std::string::npos;
    EXPECT_EQ(handler_lines, 1);
}

} // namespace
