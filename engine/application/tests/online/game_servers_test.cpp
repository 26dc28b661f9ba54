// The game server a script hosts, the server queries and the game-server
// browser, on the Steam layer of the process with user 1: the process hosts
// and asks at once, over real UDP on 127.0.0.1.
#include "online_fixture.h"

#include "online/game_server_handler.h"
#include "online/gs_browser.h"
#include "online/gs_query.h"

#include "platform/network/socket.h"
#include "korvelx/script/binding/reference_cast.h"
#include "platform/steam/steam_id.h"
#include "platform/steam/steam_query.h"
#include "platform/steam/steam_server_record.h"

#include <poll.h>
#include <unistd.h>

namespace {

using online_test::OnlineFixture;
using platform::steam::QueryKind;

constexpr uint32_t kLocal = 0x7F000001;
const std::string kPlayer = std::to_string(platform::steam::user_id(2));
const std::string kStartFx = "{port_master_server_update = 0, game_dir = 'fx'}";

// A socket on 127.0.0.1 that plays a server: it reads requests and answers
// as the test says.
struct FakeServer {
    platform::SocketHandle socket = platform::socket_open(platform::SocketKind::udp);
    uint16_t port = 0;
    uint32_t peer = 0;
    uint16_t peer_port = 0;
    FakeServer() {
        uint32_t address = 0;
        EXPECT_TRUE(platform::socket_bind(socket, kLocal, 0));
        EXPECT_TRUE(platform::socket_local_address(socket, address, port));
    }
    ~FakeServer() { platform::socket_close(socket); }
    uint32_t next_request() {
        pollfd wait{socket, POLLIN, 0};
        if (poll(&wait, 1, 5000) != 1)
            return 0;
        uint8_t buffer[2000];
        const int n = platform::socket_recv_from(socket, buffer, int(sizeof buffer), peer, peer_port);
        std::string reason;
        auto request = n < 0 ? std::nullopt : platform::steam::parse_query_request(buffer, size_t(n), reason);
        return request ? request->id : 0;
    }
    void answer(QueryKind kind, uint32_t id, const std::vector<std::vector<std::string>>& groups) {
        for (auto& page : platform::steam::encode_query_answer(kind, id, groups))
            platform::socket_send_to(socket, page.data(), int(page.size()), peer, peer_port);
    }
};

// Details fields as a host sends them, with the server's name.
std::vector<std::vector<std::string>> details_named(const std::string& name) {
    return {{"0", std::to_string(platform::steam::game_server_id(77)), "27015", "1", "0", "8", "0", "0", "0", "fx",
             "map", "desc", name, "1.0.0.0", "product"}};
}

class GameServers : public OnlineFixture {
protected:
    void SetUp() override {
        start();
        platform::steam::set_server_query_clock([this] { return now_ms; });
    }
    void TearDown() override { platform::steam::set_server_query_clock({}); }

    // Runs callbacks until the Lua condition holds; bounded.
    bool until(const std::string& condition) {
        for (int i = 0; i < 3000; ++i) {
            run_callbacks();
            if (run("return " + condition) == "true")
                return true;
            usleep(1000);
        }
        return false;
    }
    std::string host_started() {
        EXPECT_EQ(run("return Steam:gameserver_start(function(c, s) status[#status + 1] = tostring(c) .. ',' .. "
                      "tostring(s) end, " + kStartFx + ")"),
                  "true");
        return std::to_string(platform::steam::game_server_query_port());
    }
    zq::SteamGameServerHandler& handler() { return *steam->game_server_handler(); }

    int64_t now_ms = 1000000;
};

TEST_F(GameServers, AHostStartsAnnouncesItsDataAndStops) {
    kvl::LogCapture capture;
    run("status = {}");
    EXPECT_EQ(run("return Steam:gameserver_id()"), "0");
    EXPECT_EQ(count(capture, "WRN",
                    "SteamGameServerHandler::GetSteamID() Cannot retrieve steam id from gameserver that isn't "
                    "started.\n"),
              1);
    // What is set before the start is gone after it.
    run("h = Steam:gs_handler() h:set_server_details({server_name = 'early'}) h:add_player('" + kPlayer + "', 'x')");
    const std::string port = host_started();
    EXPECT_EQ(run("return h:start({})"), "false");
    EXPECT_EQ(count(capture, "WRN", "SteamGameServerHandler::start(), server already started\n"), 1);
    EXPECT_EQ(run("return next(h:players())"), "nil");
    EXPECT_EQ(handler().server_details().server_name, "");
    EXPECT_EQ(run("return #status"), "0");
    ASSERT_TRUE(until("#status == 1"));
    EXPECT_EQ(run("return status[1]"), "true,false");
    EXPECT_EQ(run("local s, c = h:status() return tostring(s) .. ',' .. tostring(c)"), "true,true");
    EXPECT_EQ(run("return Steam:gameserver_id()"), std::to_string(SteamGameServer()->GetSteamID()));
    EXPECT_EQ(run("return h:ip()"), "127.0.0.1");

    run("h:set_server_details({server_name = 'host', map_name = 'harbour', max_num_players = 8}) "
        "h:add_player('" + kPlayer + "', 'ada', 3) h:add_player('" + kPlayer + "', 'bo', 4) "
        "h:set_game_data('mode', 'ctf', 'round', 3) h:set_game_data({map = 'harbour'}) "
        "h:set_game_data('a', 'b', 'c') h:set_game_data(5) Steam:update()");
    // The early one and the first after the start: the repeat adds nothing.
    EXPECT_EQ(count(capture, "INF", "zq::SteamGameServerHandler::add_player : adding player(" + kPlayer + ")\n"), 2);
    EXPECT_EQ(run("return h:players()['" + kPlayer + "']"), "ada");
    // The host's answers, as any asker gets them.
    run("got = nil q = ScriptGSQuery:new('127.0.0.1:" + port + "', function(ok, id) got = tostring(ok) .. ' ' .. id end)");
    ASSERT_TRUE(until("got ~= nil"));
    EXPECT_EQ(run("return got"), "true " + std::to_string(SteamGameServer()->GetSteamID()));
    run("b = GSBrowser:new() b:setup_callbacks(function() valid = true end, function() listed = true end) "
        "b:refresh('fx')");
    ASSERT_TRUE(until("listed == true"));
    run("b:update()");
    ASSERT_TRUE(until("valid == true"));
    // A server is valid once its data has come; its players come with a
    // query of their own, which may still be on its way.
    ASSERT_TRUE(until("#b:servers()[1]:players() == 1"));
    EXPECT_EQ(run("local s = b:servers()[1] local d = s:server_data() "
                  "return d.mode .. d.round .. d.map .. #s:players() .. s:players()[1] .. s:key_value('nope')"),
              "ctf3harbour1adamissing");
    EXPECT_EQ(run("return b:servers()[1]:query_ip()"), "127.0.0.1:" + port);
    EXPECT_EQ(run("return b:servers()[1]:connection_ip()"), "127.0.0.1:27015");
    EXPECT_EQ(run("return b:servers()[1]:ping() >= 0 and b:servers()[1]:member_limit() == 8"), "true");
    EXPECT_EQ(run("return b:servers()[1]:id()"), std::to_string(SteamGameServer()->GetSteamID()));

    run("Steam:gameserver_stop()");
    EXPECT_EQ(run("return status[2]"), "false,false");
    EXPECT_FALSE(SteamGameServer());
    EXPECT_EQ(run("return Steam:gameserver_start(nil, {port_master_server_update = 0, port_server = 70000})"),
              "false");
    EXPECT_EQ(count(capture, "ERR", "SteamGameServerHandler::start(), port_server 70000 is not a port (0 to 65535)\n"),
              1);
    EXPECT_FALSE(SteamGameServer());
}

TEST_F(GameServers, ARefusedPlayerWritesFiveFailureLinesOverSixUpdates) {
    kvl::LogCapture capture;
    run("status = {}");
    host_started();
    run("h = Steam:gs_handler() h:add_player('5', 'refused') h:add_player('" + kPlayer + "', 'ok')");
    for (int i = 0; i < 6; ++i)
        run("h:update_server_details()");
    EXPECT_EQ(count(capture, "ERR", "zq::SteamGameServerHandler::update_server_details : update userdata for id(5) "
                                    "failed!\n"),
              5);
    EXPECT_EQ(run("local n = 0 for _ in pairs(h:players()) do n = n + 1 end return n"), "2");
    run("Steam:gameserver_stop()");
}

struct Reports : zq::GSQuery::Listener {
    std::vector<zq::GSQuery*> done;
    void on_query_done(zq::GSQuery& query) override { done.push_back(&query); }
};

TEST_F(GameServers, QueriesKeepTheLastRuleThePlayersOrderAndOnlyARestartsReport) {
    FakeServer server;
    Reports reports;
    zq::GSQueryServerData rules(0, &reports);
    zq::GSQueryPlayers players(0, &reports);
    zq::GSQueryPing ping(0, &reports);
    rules.restart({kLocal, server.port});
    server.answer(QueryKind::rules, server.next_request(), {{"k", "1"}, {"j", "x"}, {"k", "2"}});
    players.restart({kLocal, server.port});
    server.answer(QueryKind::players, server.next_request(), {{"zed", "1"}, {"amy", "2"}, {"kim", "0"}});
    ping.restart({kLocal, server.port});
    const uint32_t first = server.next_request();
    ping.restart({kLocal, server.port});
    const uint32_t second = server.next_request();
    server.answer(QueryKind::details, first, details_named("old"));
    server.answer(QueryKind::details, second, details_named("new"));
    for (int i = 0; i < 3000 && reports.done.size() < 3; ++i) {
        run_callbacks();
        usleep(1000);
    }
    for (int i = 0; i < 5; ++i)
        run_callbacks();
    ASSERT_EQ(reports.done.size(), 3u);
    EXPECT_EQ(rules.rules(), (std::map<std::string, std::string>{{"j", "x"}, {"k", "2"}}));
    EXPECT_EQ(players.names(), (std::vector<std::string>{"zed", "amy", "kim"}));
    EXPECT_STREQ(ping.details().server_name, "new");
    EXPECT_FALSE(ping.failed());
}

TEST_F(GameServers, AScriptPingOfASilentPortFailsAfterItsTimeOutAndACancelledOneNeverCalls) {
    FakeServer silent;
    const std::string address = "'127.0.0.1:" + std::to_string(silent.port) + "'";
    run("calls = {} q = ScriptGSQuery:new(" + address + ", function(ok, id) calls[#calls + 1] = tostring(ok) .. ' ' .. "
        "id end)");
    run("c = ScriptGSQuery:new(" + address + ", function() calls[#calls + 1] = 'cancelled' end) c:cancel()");
    // A released query is cancelled with its ping.
    run("ScriptGSQuery:new(" + address + ", function() calls[#calls + 1] = 'released' end) collectgarbage()");
    EXPECT_EQ(platform::steam::server_queries_running(), 1u);
    now_ms += 999;
    run_callbacks();
    EXPECT_EQ(run("return #calls"), "0");
    now_ms += 1;
    run_callbacks();
    EXPECT_EQ(run("return table.concat(calls, ';')"), "false 0");
    EXPECT_EQ(run("return tostring(q)"), "[GSQuery]");
    for (const char* call : {"ScriptGSQuery:new('1.2.3:4', function() end)", "ScriptGSQuery:new(5, function() end)",
                             "ScriptGSQuery:new('127.0.0.1:5')", "ScriptGSQuery:new('127.0.0.1:70000', print)"})
        EXPECT_EQ(run(std::string("return ") + call), "nil") << call;
}

TEST_F(GameServers, TheBrowserListsOnlyWhatItAskedAndIgnoresAnswersOfAnOldRequest) {
    kvl::LogCapture capture;
    run("status = {}");
    host_started();
    run("b = GSBrowser:new() listed = 0 b:setup_callbacks(nil, function() listed = listed + 1 end) b:refresh()");
    ASSERT_TRUE(until("listed == 1"));
    EXPECT_EQ(run("return #b:servers()"), "0");
    lua_getglobal(L, "b");
    auto* browser = dynamic_cast<zq::ScriptGSBrowser*>(
        kvl::script::resolve_reference(L, -1, zq::ScriptGSBrowser::TYPE_ID));
    lua_pop(L, 1);
    ASSERT_TRUE(browser);
    const HServerListRequest old = browser->request_handle();
    run("b:cancel_query()");
    // Late answers of the old request: logged, and nothing changes.
    browser->ServerResponded(old, 0);
    browser->RefreshComplete(old, 0);
    EXPECT_EQ(count(capture, "ERR", "[[ ScriptGSBrowser ]] : zq::ScriptGSBrowser::ServerResponded, handle mismatch!\n"),
              1);
    EXPECT_EQ(count(capture, "ERR", "[[ ScriptGSBrowser ]] : zq::ScriptGSBrowser::RefreshComplete, handle mismatch!\n"),
              1);
    EXPECT_EQ(browser->entry_count(), 0u);
    EXPECT_EQ(run("return listed"), "1");
    // A finished query of no entry: its line, and nothing else.
    zq::GSQueryPing stray(platform::steam::game_server_id(99), browser);
    browser->on_query_done(stray);
    EXPECT_EQ(count(capture, "ERR", "ScriptGSBrowser::on_query_done ( ... ) MAJOR FAIL\n"), 1);
    run("b:refresh()");
    ASSERT_TRUE(until("listed == 2"));
    EXPECT_EQ(run("return tostring(b)"), "[GSBrowser]");
    run("b:refresh('other')");
    ASSERT_TRUE(until("listed == 3"));
    run("b:update()");
    for (int i = 0; i < 20; ++i)
        run_callbacks();
    EXPECT_EQ(run("return #b:servers()"), "0");
    EXPECT_NE(error_of("b:refresh(5)").find("MUST BE STRING!"), std::string::npos);
    EXPECT_EQ(run("return b:alive()"), "true");
    // A server callback that refreshes: the reporting query goes only after its report.
    run("r = GSBrowser:new() rn = 0 rdone = 0 "
        "r:setup_callbacks(function() rn = rn + 1 r:refresh() end, function() rdone = rdone + 1 end) r:refresh()");
    ASSERT_TRUE(until("rdone == 1"));
    run("r:update()");
    ASSERT_TRUE(until("rn == 1 and rdone == 2"));
    EXPECT_EQ(run("return #r:servers()"), "0");
    run("r = nil b = nil collectgarbage()");
    run("Steam:gameserver_stop()");
}

} // namespace
