// Two games meet in a lobby: the host creates it and fills its data, the
// guest finds it through a browser, waits for its interest keys, joins and
// chats; then the host dies and the guest inherits the lobby. Each game
// runs its own Lua program and ends within bounded time; the guest's
// status is 0 only when every assert held. The test's own participants
// (user 3 of this game, user 4 of another) give the signals neither game
// can give the other, a full lobby and a friend elsewhere.
#include "executable_fixture.h"
#include "game_console.h"

#include "platform/steam/steam_client.h"
#include "platform/steam/steam_id.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using shell_test::Executable;
using shell_test::GameConsole;
namespace fs = std::filesystem;

const char* const host_program = R"lua(
local stage, made, h = "create", nil, nil
local started = os.time()
local status, data, chat = {}, {}, {}

local function has(list, value)
    for _, v in ipairs(list) do if v == value then return true end end
    return false
end

function on_made(word, handler) made, h = word, handler end

function init()
    local ok, message = coroutine.resume(coroutine.create(function() Steam:create_lobby() end))
    assert(not ok and tostring(message):find("num_args != 0", 1, true), "no arguments: " .. tostring(message))
    assert(Steam:create_lobby(on_made) == true, "created")
    -- Refused, though its callback is handed over: the same one.
    assert(Steam:create_lobby(on_made) == false, "one request at a time")
end

function update()
    -- Bounded by time, not frames: a loaded machine draws frames fast and does the rest slowly.
    assert(os.time() - started < 200, "the host is stuck at " .. stage)
    if stage == "create" and made then
        assert(made == "success" and h:member_limit() == 10, "ten members: " .. made)
        h:leave_lobby()
        made = nil
        assert(Steam:create_lobby(on_made, 4, "INVISIBLE"), "again")
        stage = "invisible"
    elseif stage == "invisible" and made then
        assert(made == "success" and h:lobby_type() == "invisible", "invisible: " .. h:lobby_type())
        assert(h:setup_callbacks(function(s) status[#status + 1] = s print("[host] status " .. s) end,
                                 function(d) data[#data + 1] = d end,
                                 function(m) chat[#chat + 1] = m print("[host] chat " .. m) end), "callbacks")
        assert(#data == 1 and data[1].lobby_type == "invisible", "the data once: " .. #data)
        assert(h:set_lobby_data("a", "1", "b", "2") and h:set_lobby_data({n = "3"}), "data")
        assert(h:set_lobby_data("x", "y", "z") == false, "three arguments")
        h:publish()
        assert(h:lobby_type() == "public", "published")
        assert(h:publish_server_details({}) == false, "a table is no id")
        assert(h:publish_server_details(Steam:userid()) == true, "the server")
        print("[host] lobby " .. h:id())
        stage = "signal"
    elseif stage == "signal" and has(status, THIRD .. ":entered") then
        assert(h:set_lobby_data("c", "3"), "c")
        print("[host] c")
        stage = "chat"
    elseif stage == "chat" and chat[1] then
        assert(chat[1] == GUEST .. ":a:b", "chat: " .. chat[1])
        local friends = {}
        for _, f in ipairs(Steam:friends()) do friends[f:id()] = f end
        assert(friends[GUEST]:lobby():id() == h:id(), "the guest's lobby")
        assert(friends[OTHER]:lobby() == nil, "another game's lobby")
        assert(friends[GUEST]:state() == "online" and friends[GUEST]:name() == "Guest", "the guest")
        assert(friends[GUEST]:invite({}) == false, "a table is no lobby")
        assert(Steam:friends()[1] ~= Steam:friends()[1], "new objects")
        print("[host] done")
        stage = "wait"
    end
end

function render() end
)lua";

const char* const guest_program = R"lua(
local frames, stage, lobby = 0, "find", nil
local started = os.time()
local found, matched, updated, word, h = false, false, false, nil, nil
local status, chat, full, mark = {}, {}, nil, 0

local function count(list, value)
    local n = 0
    for _, v in ipairs(list) do if v == value then n = n + 1 end end
    return n
end

function init()
    assert(Steam:friends() == nil, "no friends")
    finder = LobbyBrowser:new()
    finder:setup_callbacks(function() found = true end)
    finder:refresh()
    browser = LobbyBrowser:new()
    browser:set_lobby_filter("n", 5, "<=")
    browser:set_interest_keys("a;b,,c")
    browser:setup_callbacks(function() matched = true end, function() updated = true end)
end

function update()
    frames = frames + 1
    -- Bounded by time, not frames: a loaded machine draws frames fast and does the rest slowly.
    assert(os.time() - started < 200, "the guest is stuck at " .. stage)
    if stage == "find" and found then
        found = false
        local lobbies = finder:lobbies()
        if lobbies then
            lobby = lobbies[1]:id()
            browser:refresh()
            stage = "match"
        else
            finder:refresh()
        end
    elseif stage == "match" and matched then
        assert(browser:lobbies() == nil, "not before c")
        assert(Steam:lobby(lobby):key_value("c") == "value_pending", "pending")
        print("[guest] pending")
        stage = "update"
    elseif stage == "update" and not updated and frames % 20 == 0 then
        -- A new view asks for the lobby's data again: the browser hears it.
        Steam:lobby(lobby):key_value("c")
    elseif stage == "update" and updated then
        local lobbies = browser:lobbies()
        assert(#lobbies == 1 and lobbies[1]:id() == lobby, "complete")
        assert(Steam:join_lobby(lobby, function(w, handler) word, h = w, handler end), "joining")
        stage = "join"
    elseif stage == "join" and word then
        assert(word == "success" and h.type_name == "LobbyHandler", "joined: " .. word)
        assert(h:setup_callbacks(function(s) status[#status + 1] = s print("[guest] status " .. s) end,
                                 function() end,
                                 function(m) chat[#chat + 1] = m print("[guest] chat " .. m) end), "callbacks")
        local ok, server, owner = h:get_server_details()
        assert(ok == true and server.type_name == "SteamId" and owner.type_name == "SteamId", "server details")
        assert(owner:tostring() == HOST and server:tostring() == HOST, "the host's ids")
        assert(h:send_message("a", "b"), "sent")
        stage = "chat"
    elseif stage == "chat" and chat[1] then
        assert(chat[1] == Steam:userid() .. ":a:b", "chat: " .. chat[1])
        stage = "owner"
    elseif stage == "owner" and count(status, HOST .. ":left_become_owner") == 1 then
        assert(h:owned(), "the guest owns it")
        mark = #status
        print("[guest] owner")
        stage = "left"
    elseif stage == "left" and status[#status] == THIRD .. ":left" and #status > mark then
        assert(count(status, HOST .. ":left_become_owner") == 1, "once")
        assert(Steam:join_lobby(tonumber(FULL), function() end) == false, "a number")
        assert(Steam:join_lobby(HOST, function() end) == false, "no lobby id")
        assert(Steam:join_lobby(FULL, function(w) full = w end), "the full lobby")
        stage = "full"
    elseif stage == "full" and full then
        assert(full == "isfull", "full: " .. full)
        print("[guest] done")
        Application:quit()
    end
end

function render() end
)lua";

class LobbiesGame : public Executable {
protected:
    void SetUp() override {
        Executable::SetUp();
        write_game_file("steam_appid.txt", "480\n");
        write_root_file("users/1/profile.txt", "kvl-steam-profile 1\nname Host\nfriend 2\nfriend 4\n");
        write_root_file("users/2/profile.txt", "kvl-steam-profile 1\nname Guest\n");
        write_root_file("users/3/profile.txt", "kvl-steam-profile 1\nname Third\n");
        write_root_file("users/4/profile.txt", "kvl-steam-profile 1\nname Fourth\n");
    }
    std::string steam_root() const { return (root / ".local" / "share" / "kvl-steam").string(); }
    void write_root_file(const std::string& relative, const std::string& text) {
        std::filesystem::create_directories(root / ".local" / "share");
        std::string refusal;
        auto steam = platform::steam::Root::open(steam_root(), refusal);
        ASSERT_TRUE(steam) << refusal;
        ASSERT_TRUE(steam->make_folders(relative.substr(0, relative.rfind('/'))));
        ASSERT_TRUE(steam->write_file(relative, std::vector<uint8_t>(text.begin(), text.end())));
    }
    std::unique_ptr<platform::steam::Client> participant(uint32_t user, uint32_t app) {
        platform::steam::ClientOptions options;
        options.root = steam_root();
        options.user = user;
        options.app_id = app;
        std::string refusal;
        auto client = platform::steam::Client::start(options, refusal);
        EXPECT_TRUE(client) << refusal;
        return client;
    }
    static std::string id_text(uint32_t account) { return std::to_string(platform::steam::user_id(account)); }
    static bool has_line(const GameConsole& console, const std::string& text) {
        return console.index_of("INF", text) >= 0;
    }
};

TEST_F(LobbiesGame, AGuestFindsJoinsChatsAndInheritsTheHostsLobby) {
    // User 3 holds a full invisible lobby of one; user 4 plays another game.
    auto third = participant(3, 480);
    auto other = participant(4, 481);
    ASSERT_TRUE(third && other);
    const uint64_t full = [&] {
        third->create_lobby(3, 1);
        return third->lobby();
    }();
    ASSERT_NE(full, 0u);
    other->create_lobby(2, 4);

    const std::string ids = "HOST, GUEST, THIRD, OTHER = \"" + id_text(1) + "\", \"" + id_text(2) + "\", \"" +
                            id_text(3) + "\", \"" + id_text(4) + "\"\nFULL = \"" + std::to_string(full) + "\"\n";
    write_main(ids + host_program);
    // The guest plays from a copy of the game with its own console port and
    // instance lock.
    const fs::path host_game = game;
    const fs::path guest_game = root / "guest";
    fs::copy(host_game, guest_game, fs::copy_options::recursive);
    const int32_t guest_port = shell_test::unused_port();
    ASSERT_NE(guest_port, 0);
    std::string config = read_file(guest_game / "korvelx.cfg");
    const std::string own_port = "console_port=" + std::to_string(port);
    ASSERT_NE(config.find(own_port), std::string::npos);
    config.replace(config.find(own_port), own_port.size(), "console_port=" + std::to_string(guest_port));
    std::ofstream(guest_game / "korvelx.cfg", std::ios::trunc) << config;
    std::ofstream(guest_game / "data/lib/main.lua", std::ios::trunc) << ids + guest_program;
    fs::create_directories(root / "runtime_guest");

    environment = {{"KVL_STEAM_USER", "1"}};
    auto host = start(game_arguments(), "host");
    GameConsole host_console;
    connect(host_console);
    ASSERT_TRUE(host_console.wait_for_start("INF", "[host] lobby "))
        << output(host) << errors(host) << host_console.transcript();

    game = guest_game;
    environment = {{"KVL_STEAM_USER", "2"}, {"XDG_RUNTIME_DIR", (root / "runtime_guest").string()}};
    auto guest = start(game_arguments(), "guest");
    game = host_game;
    GameConsole guest_console;
    ASSERT_TRUE(guest_console.connect(guest_port));

    // The host sets the last interest key once it sees user 3 come in.
    ASSERT_TRUE(guest_console.wait_for("INF", "[guest] pending")) << errors(guest) << guest_console.transcript();
    uint64_t lobby = 0;
    for (const auto& line : host_console.lines())
        if (line.text.rfind("[host] lobby ", 0) == 0)
            lobby = std::stoull(line.text.substr(13));
    ASSERT_NE(lobby, 0u);
    ASSERT_TRUE(third->join_lobby(lobby));
    // User 3 is gone again before the host dies: the guest must be next in line.
    ASSERT_TRUE(host_console.wait_for("INF", "[host] c")) << errors(host) << host_console.transcript();
    third->leave_lobby(lobby);
    ASSERT_TRUE(host_console.wait_for("INF", "[host] done")) << errors(host) << host_console.transcript();

    // The host dies without a word; the guest inherits the lobby, then user 3 leaves it.
    kill(host.pid, SIGKILL);
    wait_status(host);
    ASSERT_TRUE(guest_console.wait_for("INF", "[guest] owner")) << errors(guest) << guest_console.transcript();
    const std::string third_entered = "[guest] status " + id_text(3) + ":entered";
    const int entered_before = guest_console.count("INF", third_entered);
    ASSERT_TRUE(third->join_lobby(lobby));
    ASSERT_TRUE(guest_console.wait_for("INF", third_entered, entered_before + 1)) << guest_console.transcript();
    third->leave_lobby(lobby);
    EXPECT_TRUE(guest_console.wait_for("INF", "[guest] done")) << errors(guest) << guest_console.transcript();
    guest_console.read_to_end();
    EXPECT_EQ(wait_status(guest), 0) << output(guest) << errors(guest) << guest_console.transcript();

    // Each side's log tells the same story.
    const std::string chat = id_text(2) + ":a:b";
    EXPECT_TRUE(has_line(host_console, "[host] chat " + chat)) << host_console.transcript();
    EXPECT_TRUE(has_line(guest_console, "[guest] chat " + chat)) << guest_console.transcript();
    EXPECT_TRUE(has_line(host_console, "[host] status " + id_text(2) + ":entered"));
    EXPECT_TRUE(has_line(host_console, "[host] status " + id_text(3) + ":entered"));
    EXPECT_EQ(guest_console.count("INF", "[guest] status " + id_text(1) + ":left_become_owner"), 1);
    EXPECT_GE(guest_console.count("INF", "[guest] status " + id_text(3) + ":left"), 1);
    EXPECT_EQ(host_console.count("INF", "LobbyCreationHandler::activate( ACTIVE )"), 1);
    // The line has no end of its own: the next error line may follow on it.
    int invalid_id_lines = 0;
    for (const auto& line : host_console.lines())
        invalid_id_lines += line.channel == "ERR" &&
                            line.text.find("zq::ScriptSteamLobbyHandler::publish_server_details, Invalid SteamId!") !=
                                std::string::npos;
    EXPECT_EQ(invalid_id_lines, 1) << host_console.transcript();
    EXPECT_TRUE(has_line(guest_console, "[STEAM] SteamLobbyCreationHandler::on_lobby_entered_callback( success )"));
    EXPECT_TRUE(has_line(guest_console, "[STEAM] SteamLobbyCreationHandler::on_lobby_entered_callback( isfull )"));
}

} // namespace
