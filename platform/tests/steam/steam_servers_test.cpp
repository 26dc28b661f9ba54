// Hosted game servers and the queries that ask them, over real UDP on
// 127.0.0.1 and records under a temporary root.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "platform/network/socket.h"
#include "platform/steam/steam_id.h"
#include "platform/steam/steam_query.h"
#include "steam_servers_fixture.h"

namespace {

using namespace platform;
using namespace platform::steam;
using namespace steam_test;

constexpr uint32_t kHostAddress = 0x7F000001;

struct ServersFixture : AppFixture {
    std::unique_ptr<Client> asker;
    std::unique_ptr<ServerQueries> queries;

    // An asker on the steady clock unless a clock is given.
    void ask(std::function<int64_t()> now_ms = {}) {
        asker = start(1);
        ASSERT_TRUE(asker);
        ServerQueryOptions o;
        o.now_ms = std::move(now_ms);
        std::string refusal;
        queries = ServerQueries::start(asker->root(), o, refusal);
        ASSERT_TRUE(queries) << refusal;
    }
    // The only record of the app, waiting for the forked host to write it.
    ServerRecord only_record(uint32_t app = kApp) {
        for (int i = 0; i < 5000; ++i) {
            auto records = server_records(temp.path, app);
            if (records.size() == 1 && !records.begin()->second.players.empty())
                return records.begin()->second;
            usleep(1000);
        }
        ADD_FAILURE() << "no record";
        return {};
    }
};

// A socket on 127.0.0.1 that plays a server: it reads requests and answers
// as the test says.
struct FakeServer {
    SocketHandle socket = socket_open(SocketKind::udp);
    uint16_t port = 0;
    uint32_t peer = 0;
    uint16_t peer_port = 0;
    FakeServer() {
        uint32_t address = 0;
        EXPECT_TRUE(socket_bind(socket, kHostAddress, 0));
        EXPECT_TRUE(socket_local_address(socket, address, port));
    }
    ~FakeServer() { socket_close(socket); }
    std::optional<QueryRequest> next_request() {
        pollfd wait{socket, POLLIN, 0};
        if (poll(&wait, 1, 5000) != 1)
            return std::nullopt;
        uint8_t buffer[2000];
        const int n = socket_recv_from(socket, buffer, int(sizeof buffer), peer, peer_port);
        std::string reason;
        return n < 0 ? std::nullopt : parse_query_request(buffer, size_t(n), reason);
    }
    void send(const std::vector<uint8_t>& bytes) {
        EXPECT_EQ(socket_send_to(socket, bytes.data(), int(bytes.size()), peer, peer_port), int(bytes.size()));
    }
};

TEST(SteamServerQuery, RequestAndAnswerBytes) {
    // "KQRY", version 1, kind 2 (rules), id 0x01020304 little-endian.
    const std::vector<uint8_t> request = {'K', 'Q', 'R', 'Y', 1, 2, 4, 3, 2, 1};
    EXPECT_EQ(encode_query_request({QueryKind::rules, 0x01020304}), request);
    std::string reason;
    auto parsed = parse_query_request(request.data(), request.size(), reason);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->kind, QueryKind::rules);
    EXPECT_EQ(parsed->id, 0x01020304u);

    // 30 rules of 51 bytes each pass one datagram: two pages, no rule split.
    std::vector<std::vector<std::string>> groups;
    for (int i = 0; i < 30; ++i)
        groups.push_back({"rule_" + std::to_string(10 + i), std::string(40, char('a' + i % 26))});
    auto pages = encode_query_answer(QueryKind::rules, 9, groups);
    ASSERT_EQ(pages.size(), 2u);
    std::vector<std::string> fields;
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_LE(pages[i].size(), kQueryDatagramMax);
        auto page = parse_query_answer(pages[i].data(), pages[i].size(), reason);
        ASSERT_TRUE(page) << reason;
        EXPECT_EQ(page->page, i);
        EXPECT_EQ(page->pages, 2);
        EXPECT_EQ(page->id, 9u);
        EXPECT_EQ(page->fields.size() % 2, 0u);
        fields.insert(fields.end(), page->fields.begin(), page->fields.end());
    }
    ASSERT_EQ(fields.size(), 60u);
    for (int i = 0; i < 30; ++i) {
        EXPECT_EQ(fields[size_t(2 * i)], groups[size_t(i)][0]);
        EXPECT_EQ(fields[size_t(2 * i + 1)], groups[size_t(i)][1]);
    }
}

TEST(SteamServerQuery, AForkedHostAnswersDetailsRulesPlayersAndPing) {
    ServersFixture f;
    HostSetup setup;
    std::vector<std::pair<std::string, std::string>> rules;
    for (int i = 0; i < 30; ++i) {
        const std::string key = "rule_" + std::to_string(10 + i), value(40, char('a' + i));
        setup.rules[key] = value;
        rules.emplace_back(key, value);
    }
    setup.players = {{user_id(2), "ada", 3}, {user_id(1), "bo", 7}};
    auto peer = forked_host(f.options(0), setup);
    ASSERT_TRUE(peer->running());
    f.ask();
    const ServerRecord record = f.only_record();
    ASSERT_NE(record.query_port, 0);

    Heard ping, data, players;
    ASSERT_NE(f.queries->PingServer(kHostAddress, record.query_port, &ping), kHServerQueryInvalid);
    f.queries->ServerRules(kHostAddress, record.query_port, &data);
    f.queries->PlayerDetails(kHostAddress, record.query_port, &players);
    ASSERT_TRUE(pump_until(*f.queries, ping, "ping"));
    ASSERT_TRUE(pump_until(*f.queries, data, "rules"));
    ASSERT_TRUE(pump_until(*f.queries, players, "players"));

    EXPECT_EQ(ping.item.app_id, kApp);
    EXPECT_EQ(id_account_type(ping.item.steam_id), kAccountTypeGameServer);
    EXPECT_EQ(ping.item.steam_id, record.server_id);
    EXPECT_EQ(ping.item.address.ip, kHostAddress);
    EXPECT_EQ(ping.item.address.connection_port, 27015);
    EXPECT_EQ(ping.item.address.query_port, record.query_port);
    EXPECT_STREQ(ping.item.game_dir, "fx");
    EXPECT_STREQ(ping.item.map, "harbour");
    EXPECT_STREQ(ping.item.server_name, "host");
    EXPECT_EQ(ping.item.players, 2);
    EXPECT_EQ(ping.item.max_players, 8);
    EXPECT_FALSE(ping.item.secure);
    EXPECT_TRUE(ping.item.had_successful_response);
    EXPECT_GE(ping.item.ping, 0);
    EXPECT_EQ(data.rules, rules);
    EXPECT_EQ(players.players, (std::vector<std::pair<std::string, int>>{{"ada", 3}, {"bo", 7}}));
}

TEST(SteamServerQuery, ListsTakeLiveServersOfTheAppAndAKilledOneLeavesBoth) {
    ServersFixture f;
    HostSetup announced, quiet, other_dir, other_app;
    quiet.announced = false;
    quiet.server_name = "quiet";
    other_dir.game_dir = "elsewhere";
    other_dir.server_name = "elsewhere";
    for (auto* s : {&announced, &quiet, &other_dir, &other_app})
        s->players = {{user_id(5), "p", 0}};
    auto a = forked_host(f.options(0), announced);
    auto b = forked_host(f.options(0), quiet);
    auto c = forked_host(f.options(0), other_dir);
    auto d = forked_host(f.options(0, kApp + 1), other_app);
    for (auto* p : {&a, &b, &c, &d})
        ASSERT_TRUE((*p)->running());
    f.ask();
    f.only_record(kApp + 1);

    auto listed_names = [&](bool internet, const char* game_dir, std::string& end) {
        Heard heard;
        MatchMakingKeyValuePair_t filter;
        std::snprintf(filter.key, sizeof filter.key, "gamedir");
        std::snprintf(filter.value, sizeof filter.value, "%s", game_dir);
        MatchMakingKeyValuePair_t* filters[] = {&filter};
        const HServerListRequest request = internet ? f.queries->RequestInternetServerList(kApp, filters, 1, &heard)
                                                    : f.queries->RequestLANServerList(kApp, &heard);
        std::set<std::string> names;
        for (int i = 0; i < 5000 && heard.events.empty(); ++i) {
            f.queries->pump();
            usleep(1000);
        }
        EXPECT_TRUE(heard.events.empty() ? false : true);
        for (auto& e : heard.events)
            if (e.rfind("complete", 0) == 0)
                end = e;
        EXPECT_TRUE(pump_until(*f.queries, heard, end.empty() ? "complete 0" : end));
        for (auto& e : heard.events) {
            if (e.rfind("complete", 0) == 0)
                end = e;
            if (e.rfind("responded ", 0) == 0)
                names.insert(f.queries->GetServerDetails(request, std::stoi(e.substr(10)))->server_name);
        }
        f.queries->ReleaseRequest(request);
        return names;
    };
    // The records are written by the hosts: wait for all three of the app.
    for (int i = 0; i < 5000 && server_records(f.temp.path, kApp).size() < 3; ++i)
        usleep(1000);
    std::string end;
    EXPECT_EQ(listed_names(false, "", end), (std::set<std::string>{"host", "quiet", "elsewhere"}));
    EXPECT_EQ(end, "complete 0");
    EXPECT_EQ(listed_names(true, "fx", end), (std::set<std::string>{"host"}));

    a->kill();
    EXPECT_EQ(listed_names(false, "", end), (std::set<std::string>{"quiet", "elsewhere"}));
    // Whoever lists drops the dead server's record.
    EXPECT_EQ(server_records(f.temp.path, kApp).size(), 2u);
    end.clear();
    EXPECT_TRUE(listed_names(true, "fx", end).empty());
    EXPECT_EQ(end, "complete 2");
}

TEST(SteamServerQuery, LogOnPostsItsCallbacksOnlyInsideRunCallbacks) {
    for (int mode : {2, 3}) {
        SCOPED_TRACE(mode);
        ServersFixture f;
        auto server = f.start(0);
        std::vector<std::string> seen;
        server->register_callback(&seen, SteamServersConnected_t::k_iCallback, [&](const void*) {
            seen.push_back("101");
        });
        server->register_callback(&seen, GSPolicyResponse_t::k_iCallback, [&](const void* r) {
            seen.push_back("115 " + std::to_string(static_cast<const GSPolicyResponse_t*>(r)->secure));
        });
        HostSetup setup;
        setup.mode = mode;
        auto host = host_server(*server, setup);
        ASSERT_TRUE(host);
        EXPECT_TRUE(seen.empty());
        const std::string file = f.temp.path + "/" + server_record_path(kApp, server->game_server_id());
        EXPECT_TRUE(std::filesystem::exists(file));
        server->run_callbacks();
        EXPECT_EQ(seen, (std::vector<std::string>{"101", "115 " + std::to_string(mode == 3 ? 1 : 0)}));
        EXPECT_EQ(server_records(f.temp.path, kApp).begin()->second.secure, mode == 3);
        host->log_off();
        EXPECT_FALSE(std::filesystem::exists(file));
        host->log_on();
        EXPECT_TRUE(std::filesystem::exists(file));
        host.reset();
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

TEST(SteamServerQuery, UserDataIsTakenForValidIndividualsOnly) {
    ServersFixture f;
    auto server = f.start(0);
    auto host = host_server(*server, HostSetup{});
    ASSERT_TRUE(host);
    struct Case {
        uint64_t id;
        bool taken;
    } cases[] = {{user_id(9), true},
                 {0, false},
                 {5, false},
                 {server->game_server_id(), false},
                 {make_id(kUniversePublic, 8, 0x40000, 1), false}};
    for (auto& c : cases)
        EXPECT_EQ(host->update_user(c.id, "n", 1), c.taken) << c.id;
    auto records = server_records(f.temp.path, kApp);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.begin()->second.players, (std::vector<ServerPlayer>{{user_id(9), "n", 1}}));
}

TEST(SteamServerQuery, ASilentPortFailsThePingAfterOneSecondAndTheRulesAfterTwo) {
    ServersFixture f;
    f.ask([&f] { return f.clock; });
    FakeServer silent;
    Heard ping, data, players;
    f.queries->PingServer(kHostAddress, silent.port, &ping);
    f.queries->ServerRules(kHostAddress, silent.port, &data);
    f.queries->PlayerDetails(kHostAddress, silent.port, &players);
    f.clock += 999;
    f.queries->pump();
    EXPECT_TRUE(ping.events.empty());
    f.clock += 1;
    f.queries->pump();
    EXPECT_EQ(ping.events, (std::vector<std::string>{"ping failed"}));
    f.clock += 999;
    f.queries->pump();
    EXPECT_TRUE(data.events.empty());
    EXPECT_TRUE(players.events.empty());
    f.clock += 1;
    f.queries->pump();
    EXPECT_EQ(data.events, (std::vector<std::string>{"rules failed"}));
    EXPECT_EQ(players.events, (std::vector<std::string>{"players failed"}));
    EXPECT_EQ(f.queries->running_queries(), 0u);
}

TEST(SteamServerQuery, ACancelledQuerysLateAnswerChangesNothing) {
    ServersFixture f;
    f.ask();
    FakeServer server;
    Heard cancelled, kept;
    const HServerQuery first = f.queries->ServerRules(kHostAddress, server.port, &cancelled);
    auto request = server.next_request();
    ASSERT_TRUE(request);
    f.queries->CancelServerQuery(first);
    f.queries->ServerRules(kHostAddress, server.port, &kept);
    auto second = server.next_request();
    ASSERT_TRUE(second);
    for (auto& page : encode_query_answer(QueryKind::rules, request->id, {{"late", "1"}}))
        server.send(page);
    for (auto& page : encode_query_answer(QueryKind::rules, second->id, {{"on_time", "2"}}))
        server.send(page);
    ASSERT_TRUE(pump_until(*f.queries, kept, "rules"));
    EXPECT_TRUE(cancelled.events.empty());
    EXPECT_TRUE(cancelled.rules.empty());
    EXPECT_EQ(kept.rules, (std::vector<std::pair<std::string, std::string>>{{"on_time", "2"}}));
}

TEST(SteamServerResponder, AListReleasedBeforeItsAnswersGetsNone) {
    ServersFixture f;
    f.ask();
    auto server = f.start(0);
    HostSetup setup;
    auto host = host_server(*server, setup);
    ASSERT_TRUE(host);
    Heard list, ping;
    const HServerListRequest request = f.queries->RequestLANServerList(kApp, &list);
    f.queries->ReleaseRequest(request);
    // The responder answers in turn: the list's ping was answered before this one.
    f.queries->PingServer(kHostAddress, host->query_port(), &ping);
    ASSERT_TRUE(pump_until(*f.queries, ping, "ping"));
    for (int i = 0; i < 3; ++i)
        f.queries->pump();
    EXPECT_TRUE(list.events.empty());
    EXPECT_EQ(f.queries->GetServerDetails(request, 0), nullptr);
}

TEST(SteamServerResponder, MalformedRequestsAreDroppedWithAWarningWhileTheResponderAnswers) {
    ServersFixture f;
    SharedWarnings warnings;
    f.ask();
    auto server = f.start(0);
    auto host = host_server(*server, HostSetup{});
    ASSERT_TRUE(host);
    const std::vector<uint8_t> good = encode_query_request({QueryKind::details, 7});
    auto changed = [&](size_t at, uint8_t value) {
        auto bytes = good;
        bytes[at] = value;
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* line;
    } cases[] = {
        {"short", {'K', 'Q', 'R'}, "a request of 3 bytes"},
        {"bad magic", changed(0, 'X'), "no request magic"},
        {"version", changed(4, 2), "version 2"},
        {"kind", changed(5, 9), "kind 9"},
        {"over 1200 bytes", std::vector<uint8_t>(1300, 'K'), "a request of 1201 bytes, over 1200"},
    };
    SocketHandle peer = socket_open(SocketKind::udp);
    ASSERT_TRUE(socket_bind(peer, kHostAddress, 0));
    for (auto& c : cases)
        for (int repeat = 0; repeat < 3; ++repeat)
            socket_send_to(peer, c.bytes.data(), int(c.bytes.size()), kHostAddress, host->query_port());
    Heard ping;
    // The responder takes datagrams in turn: this answer comes after the bad ones.
    socket_send_to(peer, good.data(), int(good.size()), kHostAddress, host->query_port());
    pollfd wait{peer, POLLIN, 0};
    ASSERT_EQ(poll(&wait, 1, 5000), 1);
    uint8_t answer[1300];
    uint32_t from = 0;
    uint16_t from_port = 0;
    const int n = socket_recv_from(peer, answer, int(sizeof answer), from, from_port);
    std::string reason;
    auto page = parse_query_answer(answer, size_t(std::max(n, 0)), reason);
    ASSERT_TRUE(page) << reason;
    EXPECT_EQ(page->id, 7u);
    gameserveritem_t item;
    EXPECT_TRUE(server_item_from_details(page->fields, item));
    EXPECT_EQ(item.steam_id, server->game_server_id());
    for (auto& c : cases)
        // Three of a kind from one peer within a second: one line.
        EXPECT_EQ(warnings.with(c.line).size(), 1u) << c.name;
    socket_close(peer);
}

TEST(SteamServerQuery, MalformedAnswersAreDroppedAndTheGoodOneIsTaken) {
    ServersFixture f;
    SharedWarnings warnings;
    f.ask();
    FakeServer server;
    Heard heard;
    f.queries->ServerRules(kHostAddress, server.port, &heard);
    auto request = server.next_request();
    ASSERT_TRUE(request);
    const std::vector<uint8_t> good = encode_query_answer(QueryKind::rules, request->id, {{"k", "v"}})[0];
    auto changed = [&](size_t at, uint8_t value) {
        auto bytes = good;
        bytes[at] = value;
        return bytes;
    };
    auto longer = good;
    longer.resize(1250, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* line;
    } cases[] = {
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 9), "an answer of 9 bytes"},
        {"bad magic", changed(3, 'Y'), "no answer magic"},
        {"page past the count", changed(10, 1), "page 1 of 1"},
        // The first field says 200 bytes; one is there.
        {"field past the end", changed(14, 200), "a field past the end"},
        {"over 1200 bytes", longer, "an answer of 1201 bytes"},
    };
    for (auto& c : cases)
        server.send(c.bytes);
    server.send(good);
    ASSERT_TRUE(pump_until(*f.queries, heard, "rules"));
    EXPECT_EQ(heard.rules, (std::vector<std::pair<std::string, std::string>>{{"k", "v"}}));
    for (auto& c : cases)
        EXPECT_EQ(warnings.with(c.line).size(), 1u) << c.name;
}

} // namespace

namespace {

TEST(SteamServerResponder, TheProcessInterfacesHostAnnounceAndListAServer) {
    TempSteamRoot temp;
    SteamEnvironment environment(temp.path.c_str(), "1");
    ASSERT_TRUE(SteamAPI_Init());
    EXPECT_FALSE(SteamMasterServerUpdater());
    ASSERT_TRUE(SteamGameServer_Init(0, 8766, 27015, 0, 0, kServerModeAuthenticationAndSecure, "fx", "1.0.0.0"))
        << platform::steam::init_refusal();
    ISteamMasterServerUpdater* updater = SteamMasterServerUpdater();
    ASSERT_TRUE(updater);
    ASSERT_EQ(updater->GetNumMasterServers(), 1);
    char address[256];
    EXPECT_EQ(updater->GetMasterServerAddress(0, address, sizeof address), int(temp.path.size()));
    EXPECT_EQ(std::string(address), temp.path);
    std::vector<std::string> seen;
    SteamAPI_RegisterCallback(&seen, 101, [&](const void*) { seen.push_back("101"); });
    SteamAPI_RegisterCallback(&seen, 115, [&](const void* r) {
        seen.push_back("115 " + std::to_string(static_cast<const GSPolicyResponse_t*>(r)->secure));
    });
    SteamGameServer()->LogOn();
    updater->SetActive(true);
    updater->SetKeyValue("round", "3");
    EXPECT_EQ(SteamGameServer()->GetPublicIP(), 0x7F000001u);
    EXPECT_TRUE(seen.empty());

    steam_test::Heard list, rules;
    MatchMakingKeyValuePair_t filter;
    std::snprintf(filter.key, sizeof filter.key, "gamedir");
    std::snprintf(filter.value, sizeof filter.value, "fx");
    MatchMakingKeyValuePair_t* filters[] = {&filter};
    ISteamMatchmakingServers* servers = SteamMatchmakingServers();
    ASSERT_TRUE(servers);
    const HServerListRequest request = servers->RequestInternetServerList(0, filters, 1, &list);
    servers->ServerRules(0x7F000001, platform::steam::game_server_query_port(), &rules);
    for (int i = 0; i < 5000 && !(list.has("complete 0") && rules.has("rules")); ++i) {
        SteamAPI_RunCallbacks();
        usleep(1000);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"101", "115 1"}));
    EXPECT_EQ(list.events, (std::vector<std::string>{"responded 0", "complete 0"}));
    ASSERT_TRUE(servers->GetServerDetails(request, 0));
    EXPECT_EQ(servers->GetServerDetails(request, 0)->steam_id, SteamGameServer()->GetSteamID());
    EXPECT_TRUE(servers->GetServerDetails(request, 0)->secure);
    EXPECT_EQ(rules.rules, (std::vector<std::pair<std::string, std::string>>{{"round", "3"}}));
    servers->ReleaseRequest(request);
    SteamAPI_UnregisterCallback(&seen, 101);
    SteamAPI_UnregisterCallback(&seen, 115);
    SteamGameServer_Shutdown();
    EXPECT_FALSE(SteamMasterServerUpdater());
    EXPECT_TRUE(steam_test::server_records(temp.path, 0).empty());
}

} // namespace
