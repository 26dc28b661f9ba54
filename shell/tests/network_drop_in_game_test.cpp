// A client dropping into a running game: the server (user 1) made a box of
// kind "bodies" and a keeper of kind "save" before the client (user 2)
// joined, and keeps a long text in its saved game's table, so that the game
// it sends by "drop_in" is 5000 bytes: five ordered segments of at most 1100
// bytes. The client assembles them, loads the game, confirms, and then finds
// the server's box under the network id the saved game gave it. Each game
// ends 0 only when its checks held.
#include "network_game.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace network_drop_in_game_test {

using shell_test::ConsoleLine;
using shell_test::GameConsole;
using shell_test::NetworkGame;

const char* const network_xml = R"xml(<network>
    <rpc>
        <message name="join" delivery="reliable"/>
        <message name="welcome" delivery="ordered">
            <param type="unit" name="box"/>
        </message>
        <message name="done" delivery="ordered"/>
        <message name="finish" delivery="ordered"/>
    </rpc>
</network>
)xml";

const char* const box_type = R"(<unit slot="3"><network sync="bodies"/></unit>)";
const char* const keeper_type = R"(<unit slot="3"><network sync="save"/></unit>)";

// The saved game's text: with the two units, the table and the names it
// makes a game of 5000 bytes.
constexpr int padding = 4839;

const char* const server_program = R"lua(
local receiver = {}
local box, done, quit_at = nil, false, nil
local frame = 0
local started = os.time()

function save(table)
    table.mark = "dropped"
    table.padding = string.rep("x", PADDING)
end

function receiver:join(sender)
    admit(sender)
    Network:drop_in(sender)
    sender:welcome(box)
end
function receiver:done(sender)
    sender:finish()
    quit_at = frame + 30
end

function init()
    host(receiver)
    box = World:spawn_unit("box", Vector3(1, 2, 3), Rotation())
    assert(box ~= nil and World:spawn_unit("keeper", Vector3(0, 0, 0), Rotation()) ~= nil, "units made")
    print("[net] server bound")
end

function update()
    frame = frame + 1
    if quit_at and frame >= quit_at then
        print("[net] server dropped the client in")
        Application:quit()
    end
    if os.time() - started > 400 then error("server: not done in 400 seconds") end
end
function render() end
)lua";

const char* const client_program = R"lua(
local receiver = {}
local server, loaded
local started = os.time()

function load(table) loaded = table end

function receiver:welcome(box, sender)
    assert(loaded ~= nil, "the game was loaded before the welcome")
    assert(loaded.mark == "dropped" and #loaded.padding == PADDING, "the saved game's table came whole")
    assert(box ~= nil and box:alive(), "the server's box by its saved network id")
    print("[net] client dropped in")
    server:done()
end
function receiver:finish(sender) Application:quit() end

function init()
    server = join(receiver)
end

function update()
    if os.time() - started > 400 then error("client: not done in 400 seconds") end
end
function render() end
)lua";

// The place of the first line holding the text at or after `from`, or -1.
int find_line(const std::vector<ConsoleLine>& lines, const std::string& text, int from = 0) {
    for (int i = from; i < int(lines.size()); ++i)
        if (lines[size_t(i)].text.find(text) != std::string::npos)
            return i;
    return -1;
}

TEST_F(NetworkGame, ADroppedInClientLoadsTheServersGameFromFiveSegments) {
    const std::string size = "local PADDING = " + std::to_string(padding) + "\n";
    Peer peer = write_server_and_client(network_xml, server_program, client_program, size);
    write_both(peer, "data/units/box.xml", box_type);
    write_both(peer, "data/units/keeper.xml", keeper_type);

    GameConsole console;
    const auto client_lines = run_server_then_clients({{&peer, "2"}}, console);
    ASSERT_EQ(client_lines.size(), 1u);
    const std::vector<ConsoleLine>& client = client_lines[0];

    EXPECT_EQ(console.count("INF", "[Save] 'memory' saved."), 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(console.count("INF", "[Network] Sending save game packet " + std::to_string(i)), 1) << i;
    EXPECT_EQ(console.count("INF", "[Network] Sending save game packet 5"), 0);
    EXPECT_EQ(console.count("INF", "[net] server dropped the client in"), 1);

    // Five segments in order, then the load and the confirmation.
    int at = 0;
    for (int i = 0; i < 5; ++i) {
        at = find_line(client, "[Network] Receive save game segment " + std::to_string(i) + " of 5", at);
        ASSERT_GE(at, 0) << "segment " << i;
    }
    EXPECT_EQ(find_line(client, "[Network] Receive save game segment 5"), -1);
    at = find_line(client, "[Network] Received all save game segments -- loading game", at);
    ASSERT_GE(at, 0);
    at = find_line(client, "[Save] 'memory' loaded.", at);
    ASSERT_GE(at, 0);
    at = find_line(client, "[Network] Sending save game received packet", at);
    ASSERT_GE(at, 0);
    EXPECT_GE(find_line(client, "[net] client dropped in", at), 0);
}

} // namespace network_drop_in_game_test
