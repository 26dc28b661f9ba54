// The sample shared by two games on one layer root: the first hosts ("-host"),
// the second joins it ("-join ID") replaying the shipped recording, which
// walks its own walker. While they run, the test sends the host's message
// socket on 127.0.0.1 malformed datagrams; the host drops and counts each with
// a WRN line and goes on. Once the recording has played out, the joined game
// prints the host's pose of every crate, the ball, the host's walker and its
// own walker beside its own places, and the crate count the host sends;
// killed, it leaves the host running on until it quits with 0. Neither game's
// error output holds a sanitizer's report.
#include "network_game.h"
#include "sample_replay.h"
#include "sample_world_run.h"

#include "platform/steam/steam_message.h"
#include "platform/steam/steam_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace sample_network_game_test {

using shell_test::client_id;
using shell_test::GameConsole;
using shell_test::GameProcess;
using shell_test::NetworkGame;
using shell_test::server_id;
namespace fs = std::filesystem;

// Both games stop with an error after 400 seconds or 24000 frames (400
// seconds at 60 frames a second). The clock is read as seconds of the day:
// os.time() is too large for the script's single-precision numbers.
const char* const bound = R"lua(
local function clock_seconds()
    local t = os.date("*t")
    return t.hour * 3600 + t.min * 60 + t.sec
end
local bound_started, bound_frame = clock_seconds(), 0
local function within_bounds(who)
    bound_frame = bound_frame + 1
    if (clock_seconds() - bound_started) % 86400 > 400 then error(who .. ": not done in 400 seconds") end
    if bound_frame > 24000 then error(who .. ": not done in 24000 frames") end
end
)lua";

// The host goes on for 120 frames after its client left, then quits.
const char* const host_tail = R"lua(
local host_update = update
local host_frame, left_at = 0, nil
function update(time, delta)
    host_update(time, delta)
    host_frame = host_frame + 1
    if sample_network.left > 0 and not left_at then left_at = host_frame end
    if left_at and host_frame == left_at + 120 then
        print("[test] host went on")
        Application:quit()
    end
    within_bounds("host")
end
)lua";

// The joined game reports once its recording has played out and its walker
// stands; the recording's length goes in front.
const char* const client_tail = R"lua(
sample_network.report_frames = recording_frames + 30
local client_update = update
function update(time, delta)
    client_update(time, delta)
    within_bounds("client")
end
)lua";

// The joined game quits by itself 30 frames after it has both heard an
// impact since the host told it of the throw (a crate count of 1000, sent
// after the throw, so before the landing's impact) and been told of the
// landing (999). The two messages of the landing travel apart, either may
// come first, and the two games' frames need not keep pace: a game that
// joined while the stack was still falling heard the stack's own landings
// first (under a sanitizer or a busy machine the joined game ran ahead of
// the host). Without both it quits 2400 frames after its welcome.
const char* const quitting_client_tail = R"lua(
local client_update, client_frame, welcomed_at, quit_at = update, 0, nil, nil
local throw_told, landing_told, heard_since_throw = false, false, false
local plain_print = print
function print(...)
    plain_print(...)
    local line = select("#", ...) > 0 and tostring((...)) or ""
    if line == "[network] welcomed" then
        welcomed_at = client_frame
        quit_at = client_frame + 2400
    elseif line == "[network] crates moved 1000" then
        throw_told = true
    elseif line == "[network] crates moved 999" then
        landing_told = true
    end
end
local heard_impact = sample_sound.play_heard_impact
function sample_sound.play_heard_impact(unit, p, frame)
    heard_impact(unit, p, frame)
    if throw_told then heard_since_throw = true end
end
function update(time, delta)
    client_update(time, delta)
    client_frame = client_frame + 1
    if welcomed_at and landing_told and heard_since_throw and quit_at > client_frame + 30 then
        quit_at = client_frame + 30
    end
    if quit_at and client_frame == quit_at then
        print("[test] client quits")
        Application:quit()
    end
    within_bounds("client")
end
)lua";

// A body's state goes again once it is 5 cm from the state last sent, and
// places travel in whole centimetres; a walker's place goes every frame.
constexpr double tolerance = 5.0 + 1.0;
// The ball is round: the last state it is sent (its landing, or the first a
// late joiner gets) is below the 10 cm/s that sends another and within the
// 20 cm/s a joined game lets pass without a correction, so from there the
// joined game rolls it on its own, over crates that settle apart on the two
// sides. On a loaded machine it came to rest 7.6 cm from the host's; a hand's
// width stays a fault.
constexpr double ball_tolerance = 15.0;
// Where both walkers are spawned (sample_walker.lua), and how far from there
// the recording walks the joined game's at the least: its last hold alone
// walks it 2.47 m (148 frames at 1 m/s), of which a game welcomed late
// misses the frames before its walker was spawned.
constexpr double walker_start[3] = {-350.0, -350.0, 0.0};
constexpr double walked = 100.0;
constexpr int flood = 10000;
constexpr int batch = 50;

// Datagrams the kernel dropped for want of room in the receive buffers of
// the sockets bound to the port (the "drops" column of /proc/net/udp): a host
// the machine runs late loses these before it can count them.
long kernel_drops(uint16_t port) {
    std::ifstream in("/proc/net/udp");
    std::string line;
    std::getline(in, line);
    long drops = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, column;
        fields >> slot >> local;
        const size_t colon = local.find(':');
        if (colon == std::string::npos || std::stoul(local.substr(colon + 1), nullptr, 16) != port)
            continue;
        // rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode ref pointer drops
        for (int i = 0; i < 10 && fields >> column; ++i) {
        }
        long dropped = 0;
        if (fields >> dropped)
            drops += dropped;
    }
    return drops;
}

struct Pose {
    std::string type;
    double host[3] = {};
    double here[3] = {};
};

// "[network] pose TYPE host x y z here x y z".
std::vector<Pose> poses(const GameConsole& console) {
    std::vector<Pose> found;
    const std::string prefix = "[network] pose ";
    for (const auto& line : console.lines()) {
        if (line.text.rfind(prefix, 0) != 0)
            continue;
        std::istringstream in(line.text.substr(prefix.size()));
        Pose pose;
        std::string host, here;
        in >> pose.type >> host >> pose.host[0] >> pose.host[1] >> pose.host[2] >> here >> pose.here[0] >>
            pose.here[1] >> pose.here[2];
        if (!in.fail())
            found.push_back(pose);
    }
    return found;
}

// The message socket of the host's live process, from its record in the
// layer's root under the games' shared home.
uint16_t host_port(const fs::path& home) {
    const fs::path procs = home / ".local/share/kvl-steam/live/procs";
    std::error_code none;
    for (const auto& entry : fs::directory_iterator(procs, none)) {
        if (entry.path().extension() != ".rec")
            continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto record =
            platform::steam::parse_process_record(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        if (record && std::to_string(record->user_id) == server_id)
            return record->port;
    }
    return 0;
}

// A UDP socket of the test's own on 127.0.0.1.
class Sender {
public:
    Sender() {
        _fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof local;
        if (_fd >= 0 && bind(_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            getsockname(_fd, reinterpret_cast<sockaddr*>(&local), &size) == 0)
            port = ntohs(local.sin_port);
    }
    ~Sender() {
        if (_fd >= 0)
            close(_fd);
    }
    bool send(uint16_t to, const std::vector<uint8_t>& bytes) const {
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        peer.sin_port = htons(to);
        return sendto(_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&peer), sizeof peer) ==
               ssize_t(bytes.size());
    }
    uint16_t port = 0;

private:
    int _fd = -1;
};

// Datagram n of the flood and the host's line for it, without its count:
// truncated headers, messages past the largest, one to an id that is not
// the host's, and one from the joined game's id sent from the wrong port.
std::vector<uint8_t> malformed(int n, uint16_t from_port, std::string& line) {
    const uint64_t host = std::stoull(server_id), client = std::stoull(client_id);
    const std::string port = std::to_string(from_port);
    const std::vector<uint8_t> payload(40, 0x5A);
    switch (n % 4) {
    case 0: {
        std::vector<uint8_t> bytes = platform::steam::encode_message(
            {platform::steam::MessageType::data, 0, client, host, 1}, payload.data(), payload.size());
        bytes.resize(size_t(n / 4) % platform::steam::kMessageHeaderSize);
        line = "platform::steam::Client::receive drops a malformed datagram of " + std::to_string(bytes.size()) +
               " bytes from port " + port;
        return bytes;
    }
    case 1: {
        // Beyond the host's buffer: it reads one byte more than a message may hold.
        const std::vector<uint8_t> big(platform::steam::kMaxMessageSize + 1 + size_t(n % 300), 0x33);
        std::vector<uint8_t> bytes = platform::steam::encode_message(
            {platform::steam::MessageType::data, 0, client, host, 1}, big.data(), big.size());
        line = "platform::steam::Client::receive drops a malformed datagram of " +
               std::to_string(platform::steam::kMessageHeaderSize + platform::steam::kMaxMessageSize + 1) +
               " bytes from port " + port;
        return bytes;
    }
    case 2:
        line = "platform::steam::Client::receive drops a datagram to another id from port " + port;
        return platform::steam::encode_message({platform::steam::MessageType::data, 0, client, host + 7, 1},
                                               payload.data(), payload.size());
    default:
        line = "platform::steam::Client::receive drops a datagram whose sender " + std::to_string(client) +
               " is not at port " + port;
        return platform::steam::encode_message({platform::steam::MessageType::connect, 2, client, host, 1},
                                               payload.data(), payload.size());
    }
}


class SampleNetworkGame : public NetworkGame {};

// The places of the "[sound] frame N impact NAME x y z" lines between the
// first line starting with `from` and the first starting with `to`.
std::vector<std::string> impacts_between(const GameConsole& console, const std::string& from, const std::string& to) {
    std::vector<std::string> places;
    bool inside = false;
    for (const auto& line : console.lines()) {
        if (!inside) {
            inside = line.text.starts_with(from);
            continue;
        }
        if (line.text.starts_with(to))
            break;
        const size_t impact = line.text.find(" impact ");
        if (!line.text.starts_with("[sound] frame ") || impact == std::string::npos)
            continue;
        const size_t name_end = line.text.find(' ', impact + 8);
        if (name_end != std::string::npos)
            places.push_back(line.text.substr(name_end + 1));
    }
    return places;
}

// Two impact places ("x y z", centimetres to a tenth) within a centimetre on
// each axis.
bool same_place(const std::string& a, const std::string& b) {
    float pa[3], pb[3];
    if (std::sscanf(a.c_str(), "%f %f %f", &pa[0], &pa[1], &pa[2]) != 3 ||
        std::sscanf(b.c_str(), "%f %f %f", &pb[0], &pb[1], &pb[2]) != 3)
        return a == b;
    for (int i = 0; i < 3; ++i)
        if (std::fabs(pa[i] - pb[i]) > 1.0f)
            return false;
    return true;
}

TEST_F(SampleNetworkGame, AJoinedGameFollowsTheHostThroughAFloodOfMalformedDatagrams) {
    const std::string main = read_file(fs::path(KVL_SAMPLE_DIR) / "data/lib/main.lua");
    Peer peer = peer_copy("game2");
    write_main(main + bound + host_tail);
    const int recording_frames = sample_replay::description().frames;
    write_peer_file(peer, "data/lib/main.lua",
                    main + bound + "local recording_frames = " + std::to_string(recording_frames) + "\n" + client_tail);
    fs::copy_file(fs::path(KVL_SAMPLE_DIR) / ".." / "shell" / sample_replay::committed_path,
                  peer.game / sample_replay::game_file);

    const GameProcess host_run = start(game_arguments({"-host"}), "host");
    GameConsole host;
    connect(host);
    ASSERT_TRUE(host.wait_for("INF", "[network] hosting on port 30")) << errors(host_run);
    const uint16_t port = host_port(root);
    ASSERT_NE(port, 0);

    GameProcess client_run = start_peer(peer, "2", "client", {"-join", server_id, "-replay", sample_replay::game_file});
    GameConsole client;
    ASSERT_TRUE(client.connect(peer.port));
    ASSERT_TRUE(client.wait_for("INF", "[network] welcomed")) << errors(client_run) << client.transcript() << "host:\n"
                                                              << host.transcript();

    // Sent in rounds of a tenth, each round paced and then held until the host
    // has counted nine in ten of all sent so far that the kernel delivered (a
    // loaded machine that runs the host late fills its socket's buffer, and the
    // kernel drops and counts the rest).
    // The host writes at most a line a second of each kind, with the count so
    // far: one more datagram a second keeps the lines coming.
    Sender sender;
    ASSERT_NE(sender.port, 0);
    std::atomic<bool> counted{false};
    std::thread last_ones([&] {
        std::string last_line;
        for (int i = 0; i < 600 && !counted; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            sender.send(port, malformed(flood, sender.port, last_line));
        }
    });
    std::string line;
    bool all_counted = true;
    constexpr int round = flood / 10;
    for (int n = 0; n < flood && all_counted; n += batch) {
        for (int i = n; i < n + batch; ++i)
            ASSERT_TRUE(sender.send(port, malformed(i, sender.port, line)));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if ((n + batch) % round != 0)
            continue;
        const long sent = n + batch;
        all_counted = host.wait_for_match("WRN", [sent, port](const std::string& text) {
            const size_t end = text.rfind(" dropped)");
            const size_t start = end == std::string::npos ? end : text.rfind('(', end);
            return text.starts_with("platform::steam::Client::receive drops") && start != std::string::npos &&
                   std::stol(text.substr(start + 1, end - start - 1)) >= (sent - kernel_drops(port)) / 10 * 9;
        });
    }
    counted = true;
    last_ones.join();
    ASSERT_TRUE(all_counted) << errors(host_run);
    int drop_lines = 0;
    for (const auto& console_line : host.lines())
        drop_lines += console_line.channel == "WRN" &&
                      console_line.text.starts_with("platform::steam::Client::receive drops");
    EXPECT_LT(drop_lines, flood / 20) << "the flood's lines were not held back";

    // Both print the count the host's display shows.
    ASSERT_TRUE(host.wait_for_start("INF", "[network] crates moved ")) << errors(host_run);
    const int pushed = sample_world_test::pushed_count(host, sample_world_test::line_of(host, "[network] crates moved "));
    const std::string moved = "[network] crates moved " + std::to_string(pushed);
    EXPECT_EQ(host.index_of("INF", moved), int(sample_world_test::line_of(host, "[network] crates moved ")));
    ASSERT_TRUE(client.wait_for("INF", moved)) << errors(client_run);
    const std::vector<Pose> seen = poses(client);
    int crates = 0, balls = 0, walkers = 0, joined_walkers = 0;
    for (const Pose& pose : seen) {
        crates += pose.type == "crate";
        balls += pose.type == "ball";
        walkers += pose.type == "walker";
        joined_walkers += pose.type == "joined_walker";
        // The host's walker stands; the joined game's walked where the host saw it.
        const double from_start = std::hypot(pose.here[0] - walker_start[0], pose.here[1] - walker_start[1],
                                             pose.here[2] - walker_start[2]);
        if (pose.type == "walker") {
            EXPECT_LE(from_start, tolerance) << "the host's walker moved";
        }
        if (pose.type == "joined_walker") {
            EXPECT_GE(from_start, walked) << "the joined game's walker did not walk";
        }
        const double d = std::hypot(pose.host[0] - pose.here[0], pose.host[1] - pose.here[1],
                                    pose.host[2] - pose.here[2]);
        EXPECT_LE(d, pose.type == "ball" ? ball_tolerance : tolerance)
            << pose.type << " at " << pose.host[0] << " " << pose.host[1] << " " << pose.host[2] << " here "
            << pose.here[0] << " " << pose.here[1] << " " << pose.here[2];
    }
    EXPECT_EQ(crates, 11);
    EXPECT_EQ(balls, 1);
    EXPECT_EQ(walkers, 1);
    EXPECT_EQ(joined_walkers, 1) << client.transcript() << "host:\n" << host.transcript();

    kill(client_run.pid, SIGKILL);
    wait_status(client_run);
    // Killed, the joined game ends with no status of its own, but with no
    // sanitizer report until then either.
    sample_world_test::expect_no_sanitizer_report(errors(client_run));
    ASSERT_TRUE(host.wait_for("INF", "[network] client left"));
    host.read_to_end();
    EXPECT_EQ(wait_status(host_run), 0) << errors(host_run);
    sample_world_test::expect_no_sanitizer_report(errors(host_run));
    EXPECT_EQ(host.count("INF", "[test] host went on"), 1);
}

// 30 frames after a client joined, the host throws its highest crate up at
// 3 m/s: it falls back, and the host hears it land. The clients are told of
// the throw (a crate count of 1000) and of the first impact the host hears
// after it (999): a joined game that quits after that one is still there
// when the host hears it, however late a loaded machine runs either game.
// The throw waits for frame 240, when the stack has come to rest after the
// sample's own push of frame 120: a crate thrown from a stack still moving
// rose a few centimetres and settled back too softly to sound.
const char* const host_throw = R"lua(
local throw_update, throw_frame, throw_at = update, 0, nil
local landing_told = false
sample_sound.impact_listeners[#sample_sound.impact_listeners + 1] = function()
    if throw_at and throw_frame >= throw_at and not landing_told then
        landing_told = true
        Network:clients():crate_count(999)
    end
end
local throw_print = print
function print(...)
    throw_print(...)
    if select("#", ...) > 0 and tostring((...)) == "[network] client joined" then throw_at = math.max(throw_frame + 30, 240) end
end
function update(time, delta)
    throw_update(time, delta)
    throw_frame = throw_frame + 1
    if throw_at and throw_frame == throw_at then
        local top
        for _, body in ipairs(World:find_bodies("sphere", Vector3(0, 0, 0), 100000)) do
            local unit = body:unit()
            if unit ~= nil and unit:type() == "crate" and (top == nil or body:position().z > top:position().z) then
                top = body
            end
        end
        sample_world.pushed = top:unit()
        top:set_velocity(Vector3(0, 0, 300))
        print("[test] thrown")
        Network:clients():crate_count(1000)
    end
end
)lua";

// A joined game that quits ends with 0 and no sanitizer report (its exit
// runs the leak check, which a killed game never reaches); the host sees it
// leave, goes on and ends with 0 too. While joined it hears the crate the
// host threw land, as and where the host heard it.
TEST_F(SampleNetworkGame, AJoinedGameThatQuitsEndsWithZeroAndTheHostGoesOn) {
    const std::string main = read_file(fs::path(KVL_SAMPLE_DIR) / "data/lib/main.lua");
    Peer peer = peer_copy("game2");
    write_main(main + bound + host_tail + host_throw);
    write_peer_file(peer, "data/lib/main.lua", main + bound + quitting_client_tail);

    const GameProcess host_run = start(game_arguments({"-host"}), "host");
    GameConsole host;
    connect(host);
    ASSERT_TRUE(host.wait_for("INF", "[network] hosting on port 30")) << errors(host_run);
    const GameProcess client_run = start_peer(peer, "2", "client", {"-join", server_id});
    GameConsole client;
    ASSERT_TRUE(client.connect(peer.port)) << errors(client_run);
    EXPECT_TRUE(client.wait_for("INF", "[test] client quits")) << errors(client_run);
    client.read_to_end();
    EXPECT_EQ(wait_status(client_run), 0) << errors(client_run) << "host:\n" << host.transcript();
    EXPECT_EQ(client.count("INF", "[network] crates moved 1000"), 1) << client.transcript();
    EXPECT_EQ(client.count("INF", "[network] crates moved 999"), 1) << client.transcript();
    sample_world_test::expect_no_sanitizer_report(errors(client_run));
    ASSERT_TRUE(host.wait_for("INF", "[network] client left")) << errors(host_run);
    // Every impact the joined game heard is the host's, in the host's order;
    // the last of the host's may have been on its way when the client quit.
    const std::vector<std::string> host_heard = impacts_between(host, "[network] client joined", "[test] thrown");
    const std::vector<std::string> client_heard = impacts_between(client, "[network] welcomed", "[test] client quits");
    const std::vector<std::string> host_after = impacts_between(host, "[test] thrown", "[network] client left");
    ASSERT_FALSE(host_after.empty()) << "the host heard no landing\n" << host.transcript();
    ASSERT_FALSE(client_heard.empty()) << "the joined game heard nothing\n" << client.transcript();
    std::vector<std::string> host_all = host_heard;
    host_all.insert(host_all.end(), host_after.begin(), host_after.end());
    ASSERT_LE(client_heard.size(), host_all.size());
    // The place crosses the wire as the host's numbers; printed to a tenth, a
    // place on a rounding edge may print a tenth apart on the two sides.
    EXPECT_TRUE(std::equal(client_heard.begin(), client_heard.end(), host_all.begin(), same_place))
        << "client:\n" << client.transcript() << "host:\n" << host.transcript();
    host.read_to_end();
    EXPECT_EQ(wait_status(host_run), 0) << errors(host_run);
    sample_world_test::expect_no_sanitizer_report(errors(host_run));
    EXPECT_EQ(host.count("INF", "[test] host went on"), 1);
}

// The host quits 60 frames after a client joined.
const char* const short_host_tail = R"lua(
local host_update, host_frame, quit_at = update, 0, nil
local plain_print = print
function print(...)
    plain_print(...)
    if select("#", ...) > 0 and tostring((...)) == "[network] client joined" then quit_at = host_frame + 60 end
end
function update(time, delta)
    host_update(time, delta)
    host_frame = host_frame + 1
    if quit_at and host_frame == quit_at then Application:quit() end
    within_bounds("host")
end
)lua";

// The joined game plays on 4 s (by the clock) after its host left, then quits.
const char* const orphan_client_tail = R"lua(
local client_update, left_at = update, nil
local plain_print = print
function print(...)
    plain_print(...)
    if select("#", ...) > 0 and tostring((...)) == "[network] host left; playing on alone" then
        left_at = clock_seconds()
    end
end
function update(time, delta)
    client_update(time, delta)
    if left_at and (clock_seconds() - left_at) % 86400 >= 4 then
        print("[test] client went on")
        Application:quit()
    end
    within_bounds("client")
end
)lua";

// A joined game whose host has gone leaves the session once: one line of
// its own after the session's lines of the loss, then 4 s of play without an
// error line, and it ends with 0.
TEST_F(SampleNetworkGame, AJoinedGameWhoseHostWentLeavesTheSessionOnce) {
    const std::string main = read_file(fs::path(KVL_SAMPLE_DIR) / "data/lib/main.lua");
    Peer peer = peer_copy("game2");
    write_main(main + bound + short_host_tail);
    write_peer_file(peer, "data/lib/main.lua", main + bound + orphan_client_tail);

    const GameProcess host_run = start(game_arguments({"-host"}), "host");
    GameConsole host;
    connect(host);
    ASSERT_TRUE(host.wait_for("INF", "[network] hosting on port 30")) << errors(host_run);
    const GameProcess client_run = start_peer(peer, "2", "client", {"-join", server_id});
    GameConsole client;
    ASSERT_TRUE(client.connect(peer.port));
    host.read_to_end();
    EXPECT_EQ(wait_status(host_run), 0) << errors(host_run);
    client.read_to_end();
    EXPECT_EQ(wait_status(client_run), 0) << errors(client_run) << client.transcript();
    EXPECT_EQ(client.count("INF", "[network] welcomed"), 1) << client.transcript();
    EXPECT_EQ(client.count("INF", "[network] host left; playing on alone"), 1) << client.transcript();
    // The session's lines of the loss come before it, none after.
    const int left = client.index_of("INF", "[network] host left; playing on alone");
    for (size_t i = size_t(std::max(left, 0)); i < client.lines().size(); ++i)
        EXPECT_NE(client.lines()[i].channel, "ERR") << client.lines()[i].text;
    EXPECT_EQ(client.count("INF", "[test] client went on"), 1);
}

} // namespace sample_network_game_test
