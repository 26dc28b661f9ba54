#pragma once
// Games of one layer root talking to each other: each peer runs on its own
// game copy, console port and runtime folder (for the instance lock).
#include "executable_fixture.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace shell_test {

// The layer's ids of users 1 and 2.
inline const char* const server_id = "76561197960265729";
inline const char* const client_id = "76561197960265730";

// Lua the networked test programs share: the server admits each joiner with
// a 60 s timeout and binds port 20; a client joins the server named SERVER.
inline const char* const host_lua = R"lua(
local function admit(sender)
    Network:add_client(sender)
    Network:set_timeout(sender, 60)
end
local function host(receiver)
    Network:bind(20, receiver)
    Network:set_server()
end
)lua";
inline const char* const join_lua = R"lua(
local function join(receiver)
    local server = Network:handshake(SERVER .. ":20")
    Network:set_receiver("", receiver)
    Network:set_client(server)
    Network:set_timeout(server, 60)
    server:join()
    return server
end
)lua";

class NetworkGame : public Executable {
protected:
    // Another game copy beside the first, with its own console port and
    // runtime folder; the layer root under the shared home is the same.
    struct Peer {
        std::filesystem::path game;
        std::filesystem::path runtime;
        int32_t port = 0;
    };
    Peer peer_copy(const std::string& name) {
        Peer peer;
        peer.game = root / name;
        peer.runtime = root / (name + "_runtime");
        std::filesystem::create_directories(peer.runtime);
        std::filesystem::copy(game, peer.game, std::filesystem::copy_options::recursive);
        peer.port = unused_port();
        std::istringstream lines(read_file(peer.game / "korvelx.cfg"));
        std::string config;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("console_port=", 0) != 0)
                config += line + "\n";
        config += "console_port=" + std::to_string(peer.port) + "\n";
        std::ofstream(peer.game / "korvelx.cfg", std::ios::binary | std::ios::trunc) << config;
        return peer;
    }
    // Starts the program on the peer's copy as the given user.
    GameProcess start_peer(const Peer& peer, const std::string& user, const std::string& name,
                           const std::vector<std::string>& extra = {}) {
        const std::filesystem::path first = game;
        game = peer.game;
        environment = {{"XDG_RUNTIME_DIR", peer.runtime.string()}, {"KVL_STEAM_USER", user}};
        GameProcess run = start(quick_arguments(extra), name);
        game = first;
        environment.clear();
        return run;
    }
    static void write_peer_file(const Peer& peer, const std::string& relative, const std::string& text) {
        std::ofstream(peer.game / relative, std::ios::binary | std::ios::trunc) << text;
    }
    void write_both(const Peer& peer, const std::string& relative, const std::string& text) {
        write_game_file(relative, text);
        write_peer_file(peer, relative, text);
    }
    // The server's program on this copy (CLIENT is user 2) and the client's
    // on a peer copy "game2" (SERVER is user 1), each after `prelude` and the
    // shared host or join Lua; the network settings go to both.
    Peer write_server_and_client(const std::string& network_xml, const std::string& server_program,
                                 const std::string& client_program, const std::string& prelude = "") {
        write_main("local CLIENT = \"" + std::string(client_id) + "\"\n" + prelude + host_lua + server_program);
        Peer peer = peer_copy("game2");
        write_both(peer, "data/settings/network.xml", network_xml);
        write_peer_file(peer, "data/lib/main.lua",
                        "local SERVER = \"" + std::string(server_id) + "\"\n" + prelude + join_lua + client_program);
        return peer;
    }
    // Runs the server on the first copy until it is bound, then the client
    // (user 2) on the peer's copy; both must end 0. The server's console
    // lines stay in `console`.
    void run_server_then_client(const Peer& peer, GameConsole& console) {
        run_server_then_clients({{&peer, "2"}}, console);
    }
    // The same with each client on its copy as its user; every game must end
    // 0. Each client's console lines come back in order.
    std::vector<std::vector<ConsoleLine>> run_server_then_clients(
        const std::vector<std::pair<const Peer*, std::string>>& clients, GameConsole& console) {
        std::vector<std::vector<ConsoleLine>> client_lines(clients.size());
        const GameProcess server_run = start(game_arguments(), "server");
        connect(console);
        EXPECT_TRUE(console.wait_for("INF", "[net] server bound")) << errors(server_run);
        if (console.count("INF", "[net] server bound") == 0)
            return client_lines;
        std::vector<GameProcess> client_runs;
        std::vector<GameConsole> client_consoles(clients.size());
        std::vector<bool> connected(clients.size(), false);
        for (size_t i = 0; i < clients.size(); ++i) {
            client_runs.push_back(
                start_peer(*clients[i].first, clients[i].second, "client" + std::to_string(i + 1)));
            connected[i] = client_consoles[i].connect(clients[i].first->port);
            EXPECT_TRUE(connected[i]) << "client " << i + 1;
        }
        for (size_t i = 0; i < clients.size(); ++i) {
            if (connected[i])
                client_consoles[i].read_to_end();
            client_lines[i] = client_consoles[i].lines();
            EXPECT_EQ(wait_status(client_runs[i]), 0) << errors(client_runs[i]) << client_consoles[i].transcript();
        }
        EXPECT_EQ(wait_status(server_run), 0) << errors(server_run) << output(server_run);
        console.read_to_end();
        return client_lines;
    }
};

} // namespace shell_test
