// The sample's online services between games on one layer root, each as its
// own user: the host ("-host", user 1) creates the lobby "Sample", pushes a
// crate and, in its frame 300, stores its count of pushed crates as its stat
// and uploads it to the board; the joining game ("-join ID", user 2) lists
// the lobbies, finds and joins it, and reads the stat and the board back
// once the lobby says they are posted. Each step is checked in both logs. A
// third game (user 3) started with "-join" after both have quit, or after
// the host was killed, finds no lobby.
#include "network_game.h"
#include "sample_crate_push.h"
#include "sample_world_run.h"

#include "platform/steam/steam_root.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace sample_online_game_test {

using shell_test::client_id;
using shell_test::GameConsole;
using shell_test::GameProcess;
using shell_test::NetworkGame;
using shell_test::server_id;
using sample_crate_push::push_a_crate_off;
namespace fs = std::filesystem;

// Every game of the test stops with an error after 300 seconds by the
// clock, read as seconds of the day (os.time() is too large for the
// script's single-precision numbers). Each quits 30 frames after it printed
// `times` lines that match one of the Lua patterns in `quit_after`.
std::string quitting_tail(const std::string& who, const std::vector<std::string>& quit_after, int times = 1) {
    std::string patterns;
    for (const auto& pattern : quit_after) patterns += "\"" + pattern + "\", ";
    return "local quit_patterns, quit_times = {" + patterns + "}, " + std::to_string(times) + R"lua(
local function clock_seconds()
    local t = os.date("*t")
    return t.hour * 3600 + t.min * 60 + t.sec
end
local started, tail_frame, quit_at, matched = clock_seconds(), 0, nil, 0
local tail_update, plain_print = update, print
function print(...)
    plain_print(...)
    local text = select("#", ...) > 0 and tostring((...)) or ""
    for _, pattern in ipairs(quit_patterns) do
        if string.find(text, pattern) then matched = matched + 1 end
    end
    if not quit_at and matched >= quit_times then quit_at = tail_frame + 30 end
end
function update(time, delta)
    tail_update(time, delta)
    tail_frame = tail_frame + 1
    if quit_at and tail_frame == quit_at then
        print("[test] )lua" + who + R"lua( quits")
        Application:quit()
    end
    if (clock_seconds() - started) % 86400 > 300 then error(")lua" + who + R"lua(: not done in 300 seconds") end
end
)lua";
}

class SampleOnlineGame : public NetworkGame {
protected:
    void SetUp() override {
        NetworkGame::SetUp();
        // The app's schema where the layer serves it from, as scripts/run.sh installs it.
        std::string app = read_file(fs::path(KVL_SAMPLE_DIR) / "steam_appid.txt");
        app.erase(app.find_last_not_of("\n") + 1);
        app_id = app;
        write_root_file("apps/" + app_id + "/schema.txt", read_file(fs::path(KVL_SAMPLE_DIR) / "steam_schema.txt"));
        write_root_file("users/1/profile.txt", "kvl-steam-profile 1\nname Host\n");
        write_root_file("users/2/profile.txt", "kvl-steam-profile 1\nname Guest\n");
        write_root_file("users/3/profile.txt", "kvl-steam-profile 1\nname Third\n");
    }
    fs::path layer_root() const { return root / ".local" / "share" / "kvl-steam"; }
    void write_root_file(const std::string& relative, const std::string& text) {
        fs::create_directories(root / ".local" / "share");
        std::string refusal;
        auto steam = platform::steam::Root::open(layer_root().string(), refusal);
        ASSERT_TRUE(steam) << refusal;
        ASSERT_TRUE(steam->make_folders(relative.substr(0, relative.rfind('/'))));
        ASSERT_TRUE(steam->write_file(relative, std::vector<uint8_t>(text.begin(), text.end())));
    }
    // Like start_peer, but the game waits for the test's console client, so
    // no early line is missed.
    GameProcess start_watched_peer(const Peer& peer, const std::string& user, const std::string& name,
                                   const std::vector<std::string>& extra) {
        const fs::path first = game;
        game = peer.game;
        environment = {{"XDG_RUNTIME_DIR", peer.runtime.string()}, {"KVL_STEAM_USER", user}};
        GameProcess run = start(game_arguments(extra), name);
        game = first;
        environment.clear();
        return run;
    }
    // The third game's program: it quits once it found a lobby or none.
    void write_third_main(const Peer& third_copy, const std::string& main) {
        write_peer_file(third_copy, "data/lib/main.lua",
                        main + quitting_tail("third", {"^%[online%] no lobby ", "^%[online%] found lobby "}));
    }
    // Starts the host and waits for its lobby; gives the lobby's id.
    std::string start_host(GameProcess& host_run, GameConsole& host) {
        host_run = start(game_arguments({"-host"}), "host");
        connect(host);
        EXPECT_TRUE(host.wait_for_start("INF", "[online] lobby Sample created "))
            << errors(host_run) << host.transcript();
        return after(host, "[online] lobby Sample created ");
    }
    // The game `who` quits of itself and ends 0 without a sanitizer's report.
    void expect_quit(const GameProcess& run, GameConsole& console, const std::string& who) {
        EXPECT_TRUE(console.wait_for("INF", "[test] " + who + " quits")) << errors(run) << console.transcript();
        console.read_to_end();
        EXPECT_EQ(wait_status(run), 0) << errors(run) << console.transcript();
        sample_world_test::expect_no_sanitizer_report(errors(run));
    }
    // The text after the first line starting with `prefix`, or "".
    static std::string after(const GameConsole& console, const std::string& prefix) {
        for (const auto& line : console.lines())
            if (line.text.rfind(prefix, 0) == 0)
                return line.text.substr(prefix.size());
        return {};
    }
    std::string app_id;
};

TEST_F(SampleOnlineGame, TwoGamesMeetInTheLobbyTheGuestReadsTheHostsStatAndBoardAndALateGameFindsNoLobby) {
    const std::string main = read_file(fs::path(KVL_SAMPLE_DIR) / "data/lib/main.lua");
    Peer guest_copy = peer_copy("guest");
    Peer third_copy = peer_copy("third");
    write_main(main + push_a_crate_off +
               quitting_tail("host", {"^%[online%] lobby member " + std::string(client_id) + ":left"}));
    // The guest quits once it read the stat and the board; the third once it
    // found a lobby or none.
    write_peer_file(guest_copy, "data/lib/main.lua",
                    main + quitting_tail("guest", {"^%[online%] stat crates_pushed of ", "^%[online%] board crates_pushed "}, 2));
    write_third_main(third_copy, main);

    GameProcess host_run;
    GameConsole host;
    const std::string lobby = start_host(host_run, host);
    ASSERT_FALSE(lobby.empty());

    const GameProcess guest_run = start_watched_peer(guest_copy, "2", "guest", {"-join", server_id});
    GameConsole guest;
    ASSERT_TRUE(guest.connect(guest_copy.port));
    expect_quit(guest_run, guest, "guest");
    expect_quit(host_run, host, "host");

    // The lobby: made by the host, found and joined by the guest, whose
    // coming and going the host sees.
    EXPECT_GE(guest.index_of("INF", "[online] looking for lobby Sample"), 0) << guest.transcript();
    EXPECT_GE(guest.index_of("INF", "[online] found lobby Sample " + lobby + " of " + server_id), 0)
        << guest.transcript();
    EXPECT_GE(guest.index_of("INF", "[online] joined lobby Sample " + lobby), 0) << guest.transcript();
    const int entered = host.index_of("INF", "[online] lobby member " + std::string(client_id) + ":entered");
    EXPECT_GE(entered, 0) << host.transcript();
    EXPECT_GT(host.index_of("INF", "[online] lobby member " + std::string(client_id) + ":left"), entered);

    // The stat and the board: the count the host's display showed when it
    // posted (after the test's push), stored, uploaded and read back.
    const int count = sample_world_test::pushed_count(host, sample_world_test::line_of(host, "[online] stat "));
    EXPECT_GE(count, 1) << host.transcript();
    const std::string n = std::to_string(count);
    const int stored = host.index_of("INF", "[online] stat crates_pushed " + n + " stored");
    EXPECT_GE(stored, 0) << host.transcript();
    EXPECT_GT(host.index_of("INF", "[online] board crates_pushed " + n + " uploaded"), stored) << host.transcript();
    const int posted = guest.index_of("INF", "[online] lobby posted " + n);
    EXPECT_GE(posted, 0) << guest.transcript();
    EXPECT_GT(guest.index_of("INF", "[online] stat crates_pushed of " + std::string(server_id) + " " + n), posted)
        << guest.transcript();
    // Only the host uploaded: it leads the board alone.
    EXPECT_GT(guest.index_of("INF", "[online] board crates_pushed rank 1 score " + n + " Host"), posted)
        << guest.transcript();
    EXPECT_EQ(guest.count("INF", "[online] board crates_pushed rank 2 score "), 0) << guest.transcript();

    // Both have gone, and the lobby with them: a late game lists nothing.
    const GameProcess third_run = start_watched_peer(third_copy, "3", "third", {"-join", server_id});
    GameConsole third;
    ASSERT_TRUE(third.connect(third_copy.port));
    expect_quit(third_run, third, "third");
    EXPECT_GE(third.index_of("INF", "[online] no lobby named Sample"), 0) << third.transcript();
    EXPECT_EQ(third.count("INF", "[online] found lobby Sample " + lobby + " of " + server_id), 0)
        << third.transcript();
    std::error_code none;
    EXPECT_TRUE(fs::is_empty(layer_root() / "live" / "lobbies" / app_id, none) || none) << "a lobby file was left";
}

// A host that dies without a word leaves its lobby's file behind: a game
// started with "-join" afterwards lists no lobby of a dead owner.
TEST_F(SampleOnlineGame, AGameJoiningAfterItsHostWasKilledFindsNoLobby) {
    const std::string main = read_file(fs::path(KVL_SAMPLE_DIR) / "data/lib/main.lua");
    Peer third_copy = peer_copy("third");
    write_third_main(third_copy, main);
    GameProcess host_run;
    GameConsole host;
    ASSERT_FALSE(start_host(host_run, host).empty());
    kill(host_run.pid, SIGKILL);
    wait_status(host_run);
    std::error_code none;
    ASSERT_FALSE(fs::is_empty(layer_root() / "live" / "lobbies" / app_id, none)) << "no lobby file to be stale";

    const GameProcess third_run = start_watched_peer(third_copy, "3", "third", {"-join", server_id});
    GameConsole third;
    ASSERT_TRUE(third.connect(third_copy.port));
    expect_quit(third_run, third, "third");
    EXPECT_GE(third.index_of("INF", "[online] no lobby named Sample"), 0) << third.transcript();
    EXPECT_EQ(third.count("INF", "[online] joined lobby Sample"), 0) << third.transcript();
}

} // namespace sample_online_game_test
