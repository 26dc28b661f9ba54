#pragma once
// "GSBrowser": the game servers of this game, listed from the local network
// or from the Internet list by game directory, each asked for its details,
// rules and players; and "ScriptSteamGameServer", a snapshot of one server
// whose rules arrived. Scripts own both.
#include "online/gs_query.h"

#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/classes/owned_script_reference.h"

#include "platform/steam/steam_api.h"
#include "platform/threads/critical_section.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zq {

class ScriptSteamGameServer : public kvl::OwnedScriptReference<ScriptSteamGameServer> {
public:
    static constexpr uint32_t TYPE_ID = 1006437671;
    static constexpr const char* TYPE_NAME = "ScriptSteamGameServer";

    ScriptSteamGameServer(uint64_t id, std::map<std::string, std::string> rules, std::vector<std::string> players,
                          const gameserveritem_t& details)
        : _id(id), _server_data(std::move(rules)), _players(std::move(players)), _details(details) {}

    void on_script_release() override { delete this; }

    uint64_t id() const { return _id; }
    const std::map<std::string, std::string>& server_data() const { return _server_data; }
    const std::vector<std::string>& players() const { return _players; }
    const gameserveritem_t& details() const { return _details; }
    // "missing" for a rule the server did not report.
    std::string key_value(const std::string& rule) const;
    // "%u.%u.%u.%u:%i" with the connection or query port; "" until pinged.
    std::string connection_ip() const;
    std::string query_ip() const;
    // -1 until pinged.
    int32_t ping() const;
    int32_t num_members() const;
    int32_t member_limit() const;

    static void register_script_methods(kvl::script::ClassBinding<ScriptSteamGameServer>& binding);

private:
    bool pinged() const;
    uint64_t _id;
    std::map<std::string, std::string> _server_data;
    std::vector<std::string> _players;
    gameserveritem_t _details;
};

class ScriptGSBrowser : public GSQuery::Listener,
                        public ISteamMatchmakingServerListResponse,
                        public kvl::OwnedScriptReference<ScriptGSBrowser> {
public:
    static constexpr uint32_t TYPE_ID = 1006437665;
    static constexpr const char* TYPE_NAME = "GSBrowser";

    struct Entry {
        uint64_t server_id = 0;
        std::unique_ptr<GSQueryPing> ping_query;
        std::unique_ptr<GSQueryServerData> serverdata_query;
        std::unique_ptr<GSQueryPlayers> players_query;
        bool valid = false;
        bool started = false;
        GSQuery::Address address;
    };

    ScriptGSBrowser();
    ~ScriptGSBrowser() override;

    // Deletes the browser; during one of its reports, once that returned.
    void on_script_release() override;

    // Without a game directory: the local network's servers.
    void refresh(const std::string* game_dir);
    void update();
    void cancel_query();
    std::vector<ScriptSteamGameServer*> servers();
    size_t entry_count() const { return _servers.size(); }
    HServerListRequest request_handle() const { return _request_handle; }
    kvl::ScriptRef& server_callback() { return _server_callback; }
    kvl::ScriptRef& complete_callback() { return _complete_callback; }

    void on_query_done(GSQuery& query) override;
    void ServerResponded(HServerListRequest request, int server) override;
    void ServerFailedToRespond(HServerListRequest request, int server) override;
    void RefreshComplete(HServerListRequest request, int response) override;

    static void register_script_methods(kvl::script::ClassBinding<ScriptGSBrowser>& binding);

private:
    // A report runs a script callback that may clear the entries or release
    // the browser: what goes is kept until the outermost report returned.
    void begin_report() { ++_reporting; }
    void end_report();
    void report_query(GSQuery& query);
    void clear_entries();
    void drop_request();
    void call_if_function(const kvl::ScriptRef& callback);

    std::vector<std::unique_ptr<Entry>> _servers;
    std::vector<std::unique_ptr<Entry>> _retired;
    HServerListRequest _request_handle = 0;
    kvl::ScriptRef _server_callback;
    kvl::ScriptRef _complete_callback;
    platform::CriticalSection _lock{4000};
    int _reporting = 0;
    bool _release_pending = false;
};

} // namespace zq
