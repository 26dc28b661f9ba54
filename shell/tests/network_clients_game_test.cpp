// A server (user 1) and two clients (users 2 and 3) of one layer root, on
// game copies with a unit type of every network kind. The server's units
// reach the clients as their kinds say; the first client's two avatars reach
// the server under their client ids, in spawn order, and then under their
// network ids; the avatar its owner moves follows on the server and rests
// near the last place sent; a table the owner changes reaches the server and
// the other client; a unit the second client takes over takes no table until
// it resigns it; a detached unit goes on the server alone; a client deleting
// another's unit changes nothing, its own goes with the server's unspawn.
// Each game ends 0 only when every check held. The server's network ids,
// from 0 in spawn order, are read back from a saved game of its units.
#include "network_game.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace network_clients_game_test {

using shell_test::client_id;
using shell_test::NetworkGame;
using shell_test::server_id;

const char* const network_xml = R"xml(<network>
    <rpc>
        <message name="join" delivery="reliable"/>
        <message name="look" delivery="ordered">
            <param type="unit" name="marker"/>
            <param type="unit" name="box"/>
            <param type="unit" name="token"/>
        </message>
        <message name="mine" delivery="ordered">
            <param type="unit" name="first"/>
            <param type="unit" name="second"/>
        </message>
        <message name="yours" delivery="ordered"/>
        <message name="again" delivery="ordered">
            <param type="unit" name="u"/>
        </message>
        <message name="moved" delivery="ordered">
            <param type="unit" name="u"/>
            <param type="vector3" name="at" exact="true"/>
        </message>
        <message name="watch" delivery="ordered">
            <param type="unit" name="u"/>
        </message>
        <message name="owning" delivery="ordered"/>
        <message name="changed" delivery="ordered"/>
        <message name="resigned" delivery="ordered"/>
        <message name="gone" delivery="ordered"/>
        <message name="done" delivery="ordered"/>
        <message name="finish" delivery="ordered"/>
        <message name="bye" delivery="ordered"/>
        <table name="stats">
            <var type="int" name="score" min="0" max="1000"/>
        </table>
    </rpc>
</network>
)xml";

// One unit type per kind; the avatar is the sample's walker, whose root
// follows the unit's place, and it and the token carry a synchronised table.
const char* const unit_types[][2] = {
    {"plain", R"(<unit slot="3"><network sync="none"/></unit>)"},
    {"marker", R"(<unit slot="3"><network sync="spawn"/></unit>)"},
    {"box", R"(<unit slot="3"><network sync="bodies"/></unit>)"},
    {"avatar", R"(<unit slot="3" object="walker.xml" state_machine="walker_machine">
                  <extension name="stats" class="Stats"/>
                  <network sync="client" sync_rotation="false"><sync_table name="stats"/></network></unit>)"},
    {"husk", R"(<unit slot="3"><network sync="husk"/></unit>)"},
    {"token", R"(<unit slot="3"><extension name="stats" class="Stats"/>
                 <network sync="unit"><sync_table name="stats"/></network></unit>)"},
    {"keeper", R"(<unit slot="3"><network sync="save"/></unit>)"},
};

// Shared by the three programs: the checks, the time bound and the table
// extension of each unit.
const char* const prelude = R"lua(
local problems = {}
local started = os.time()
local function expect(ok, what)
    if not ok then
        problems[#problems + 1] = what
        print("[net] failed: " .. what)
    end
end
local function finish(who)
    assert(#problems == 0, who .. ": " .. table.concat(problems, "; "))
    print("[net] " .. who .. " checked")
    Application:quit()
end
local function in_time(who)
    if os.time() - started > 400 then error(who .. ": not done in 400 seconds: " .. table.concat(problems, "; ")) end
end
local function place(unit) return unit:get_objects("root")[1]:position() end
local stats = {}
Stats = {}
function Stats:init(unit)
    self.score = 0
    stats[unit:key()] = self
end
local function stats_of(unit) return stats[unit:key()] end
local here = Vector3(0, 0, 0)
)lua";

const char* const server_program = R"lua(
local receiver = {}
local first_client, second_client
local marker, box, token, first, second
local spawned, owned_back, target, near_frames, detached = false, false, nil, 0, false
local done, byes = 0, 0

function receiver:join(sender)
    admit(sender)
    if sender:ip_at_index(0) == FIRST then first_client = sender else second_client = sender end
end
function receiver:mine(a, b, sender)
    expect(a ~= nil and b ~= nil and a ~= b, "two avatars by their client ids")
    if a and b then
        -- Client id 0 names the first spawned, 1 the second.
        expect(math.abs(place(a).x - 100) < 1, "client id 0 at " .. place(a).x)
        expect(math.abs(place(b).x + 100) < 1, "client id 1 at " .. place(b).x)
        expect(Network:owner(a):ip_at_index(0) == FIRST, "avatar owner " .. Network:owner(a):to_string())
        first, second = a, b
        second_client:watch(a)
    end
    sender:yours()
end
function receiver:again(unit, sender)
    expect(unit ~= nil and unit == first, "the avatar by its network id")
end
function receiver:owning(sender)
    stats_of(token).score = 2
    sender:changed()
end
function receiver:resigned(sender)
    stats_of(token).score = 3
end
function receiver:moved(unit, at, sender)
    expect(unit == first, "the moved avatar")
    target = at
end
function receiver:done(sender) done = done + 1 end
function receiver:bye(sender) byes = byes + 1 end

function init()
    World:load("data/worlds/sample.xml")
    host(receiver)
    print("[net] server bound")
end

function update()
    if first_client and second_client and not spawned then
        spawned = true
        marker = World:spawn_unit("marker", here, Rotation())
        box = World:spawn_unit("box", here, Rotation())
        token = World:spawn_unit("token", here, Rotation())
        for _, name in ipairs({"plain", "husk", "keeper"}) do
            expect(World:spawn_unit(name, here, Rotation()) ~= nil, name .. " made on the server")
        end
        expect(marker ~= nil and box ~= nil and token ~= nil, "the server's network units")
        expect(Network:owner(token):to_string() == Network:self():to_string(), "the server owns its token")
        stats_of(token).score = 1
        expect(Save:save("save5.sav"), "the server's units saved")
        Network:clients():look(marker, box, token)
    end
    if target and first then
        -- The avatar rests near the last place its owner sent.
        if (place(first) - target):length() < 50 then near_frames = near_frames + 1 else near_frames = 0 end
    end
    if not detached and near_frames >= 30 and first and stats_of(first).score == 42 and not second:alive() then
        Network:detach_unit(box)
        expect(box:alive(), "a detached unit stays")
        World:delete_unit(box)
        expect(not box:alive(), "a detached unit goes here alone")
        Network:clients():gone()
        detached = true
    end
    if detached and done == 2 and byes == 0 and not owned_back then
        owned_back = true
        Network:clients():finish()
    end
    if byes == 2 then finish("server") end
    in_time("server")
end
function render() end
)lua";

// Shared by the two clients: joining, the server's units as they arrive,
// the detached box, and the goodbye.
const char* const client_prelude = R"lua(
local receiver = {}
local server, box, token
local frame, gone, quit_at = 0, false, nil
local looked

function receiver:look(marker, box_unit, token_unit, sender)
    expect(marker == nil, "a unit of kind spawn is made on no client")
    box, token = box_unit, token_unit
    expect(box ~= nil and token ~= nil, "the server's box and token arrived")
    -- A client makes only units of the kind "client"; the local kinds it
    -- makes for itself.
    for _, name in ipairs({"marker", "box", "token"}) do
        expect(World:spawn_unit(name, here, Rotation()) == nil, name .. " refused on a client")
    end
    for _, name in ipairs({"plain", "husk", "keeper"}) do
        expect(World:spawn_unit(name, here, Rotation()) ~= nil, name .. " made on a client")
    end
    if looked then looked() end
end
function receiver:gone(sender)
    expect(box:alive(), "a unit detached on the server stays here")
    gone = true
end
function receiver:finish(sender)
    server:bye()
    quit_at = frame + 10
end

function init()
    World:load("data/worlds/sample.xml")
    server = join(receiver)
end

local function client_frame(who)
    frame = frame + 1
    if quit_at and frame >= quit_at then finish(who) end
    in_time(who)
end
function render() end
)lua";

// The first client: its two avatars, the first moved and given a score, the
// second deleted; another's unit it cannot delete.
const char* const first_client_program = R"lua(
local first, second
local state, step, reported = "joining", 0, false

looked = function()
    first = World:spawn_unit("avatar", Vector3(100, 0, 0), Rotation())
    second = World:spawn_unit("avatar", Vector3(-100, 0, 0), Rotation())
    expect(first ~= nil and second ~= nil, "avatars made at once")
    first:set_driving("script")
    server:mine(first, second)
end
function receiver:yours(sender)
    server:again(first)
    stats_of(first).score = 42
    state = "moving"
end

function update()
    if state == "moving" then
        step = step + 1
        first:warp_to(Vector3(100 + 10 * step, 0, 0), Rotation())
        if step == 60 then
            server:moved(first, Vector3(700, 0, 0))
            state = "deleting"
        end
    elseif state == "deleting" then
        World:delete_unit(token)
        expect(token:alive(), "another's unit stays")
        World:delete_unit(second)
        expect(second:alive(), "its own unit waits for the server's unspawn")
        state = "unspawning"
    elseif state == "unspawning" and not second:alive() then
        expect(token:alive(), "the server's token stays")
        state = "unspawned"
    end
    if state == "unspawned" and gone and not reported then
        reported = true
        server:done()
    end
    client_frame("first client")
end
)lua";

// The second client: the first's avatar with its owner's score, and the
// server's token, whose table it takes only while it does not own it.
const char* const second_client_program = R"lua(
local watched
local owning, changed_at, resigned, reported = false, nil, false, false

function receiver:watch(unit, sender)
    expect(unit ~= nil, "the first client's avatar is here")
    watched = unit
end
function receiver:changed(sender) changed_at = frame end

function update()
    if token and not owning and stats_of(token).score == 1 then
        owning = true
        Network:take_ownership(token)
        server:owning()
    end
    if changed_at and frame == changed_at + 60 then
        expect(stats_of(token).score == 1, "a unit owned here takes no table: " .. stats_of(token).score)
        Network:resign_ownership(token)
        server:resigned()
        resigned = true
    end
    if resigned and gone and not reported and stats_of(token).score == 3 and watched
       and stats_of(watched).score == 42 then
        reported = true
        server:done()
    end
    client_frame("second client")
end
)lua";

// The saved units' names and network ids, for units without bodies or
// constraints: version 2, the string table's offset, the unit count, then
// per unit its identity (4 bytes), name index (2), place and rotation (28)
// and 45 bits (enabled 1, mass unit 1, network id + 1 in 12, unit id 16, no
// constraints 7, no bodies 7, no script table 1).
std::vector<std::pair<std::string, int>> saved_network_ids(const std::string& bytes) {
    auto u32 = [&bytes](size_t at) {
        uint32_t value = 0;
        if (at + 4 <= bytes.size())
            std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    std::vector<std::pair<std::string, int>> units;
    if (bytes.size() < 12 || u32(0) != 2)
        return units;
    std::vector<std::string> names;
    const size_t table = u32(4);
    size_t at = table + 4;
    for (uint32_t i = 0; i < u32(table) && at < bytes.size(); ++i) {
        names.emplace_back(bytes.c_str() + at);
        at += names.back().size() + 1;
    }
    at = 12;
    for (uint32_t u = 0; u < u32(8) && at + 40 <= table; ++u, at += 40) {
        const size_t name = size_t(uint8_t(bytes[at + 4])) | size_t(uint8_t(bytes[at + 5])) << 8;
        // Each byte filled from its lowest bit on.
        uint64_t bits = 0;
        for (size_t i = 0; i < 6; ++i)
            bits |= uint64_t(uint8_t(bytes[at + 34 + i])) << (8 * i);
        const bool plain = ((bits >> 30) & 0x7F) == 0 && ((bits >> 37) & 0x7F) == 0 && ((bits >> 44) & 1) == 0;
        units.emplace_back(name < names.size() && plain ? names[name] : "?", int((bits >> 2) & 0xFFF) - 1);
    }
    return units;
}

int count_text(const std::vector<shell_test::ConsoleLine>& lines, const std::string& text) {
    int n = 0;
    for (const shell_test::ConsoleLine& line : lines)
        n += line.text.find(text) != std::string::npos ? 1 : 0;
    return n;
}

TEST_F(NetworkGame, AServerAndTwoClientsShareUnitsOfEveryKind) {
    Peer first = peer_copy("game2");
    Peer second = peer_copy("game3");
    write_both(first, "data/settings/network.xml", network_xml);
    write_peer_file(second, "data/settings/network.xml", network_xml);
    for (const auto& [name, type] : unit_types) {
        write_both(first, std::string("data/units/") + name + ".xml", type);
        write_peer_file(second, std::string("data/units/") + name + ".xml", type);
    }
    write_main("local FIRST = \"" + std::string(client_id) + "\"\n" + prelude + shell_test::host_lua + server_program);
    const std::string client = "local SERVER = \"" + std::string(server_id) + "\"\n" + prelude + shell_test::join_lua + client_prelude;
    write_peer_file(first, "data/lib/main.lua", client + first_client_program);
    write_peer_file(second, "data/lib/main.lua", client + second_client_program);

    shell_test::GameConsole console;
    const auto client_lines = run_server_then_clients({{&first, "2"}, {&second, "3"}}, console);
    EXPECT_EQ(console.count("INF", "[net] server checked"), 1);
    ASSERT_EQ(client_lines.size(), 2u);
    EXPECT_EQ(count_text(client_lines[0], "[net] first client checked"), 1);
    EXPECT_EQ(count_text(client_lines[1], "[net] second client checked"), 1);

    // The server numbered its network units from 0 in spawn order; the kinds
    // kept to one machine have none, and "none" is not saved at all.
    std::filesystem::path saved;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().filename() == "save5.sav")
            saved = entry.path();
    ASSERT_FALSE(saved.empty());
    const std::vector<std::pair<std::string, int>> expected = {
        {"marker", 0}, {"box", 1}, {"token", 2}, {"husk", -1}, {"keeper", -1}};
    EXPECT_EQ(saved_network_ids(read_file(saved)), expected);
}

} // namespace network_clients_game_test
