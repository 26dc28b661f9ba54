#pragma once
// Server queries: one game server asked by address for its details (a ping),
// its rules or its players through Steam's server queries, reporting to one
// listener when done; and "ScriptGSQuery", a script's ping of one address.
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/classes/owned_script_reference.h"

#include "platform/steam/steam_api.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zq {

class GSQuery {
public:
    enum Kind : int32_t { PING = 0, SERVER_DATA = 1, PLAYERS = 2 };

    struct Address {
        uint32_t ip = 0; // host order
        uint16_t port = 0;
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        // The query may be cancelled or restarted here, not deleted: its
        // owner deletes it once the report has returned.
        virtual void on_query_done(GSQuery& query) = 0;
    };

    GSQuery(Kind kind, uint64_t server_id, Listener* listener)
        : _kind(kind), _server_id(server_id), _listener(listener) {}
    // Cancels a running query.
    virtual ~GSQuery() { cancel(); }
    GSQuery(const GSQuery&) = delete;
    GSQuery& operator=(const GSQuery&) = delete;

    virtual void start(const Address& address) = 0;
    // Cancels a running query, then starts anew: only the new one reports.
    void restart(const Address& address);
    // A running query is cancelled through Steam and will not report.
    void cancel();

    Kind kind() const { return _kind; }
    uint64_t server_id() const { return _server_id; }
    bool failed() const { return _failed; }
    bool done() const { return _done; }
    bool running() const { return _handle != kHServerQueryInvalid; }

protected:
    // The last of the query's answers: tells the listener, touching nothing
    // of this object afterwards.
    void finish(bool failed);
    HServerQuery _handle = kHServerQueryInvalid;

private:
    Kind _kind;
    uint64_t _server_id;
    bool _failed = false;
    bool _done = false;
    Listener* _listener;
};

class GSQueryPing : public GSQuery, public ISteamMatchmakingPingResponse {
public:
    GSQueryPing(uint64_t server_id, Listener* listener) : GSQuery(PING, server_id, listener) {}
    void start(const Address& address) override;
    const gameserveritem_t& details() const { return _details; }

    void ServerResponded(gameserveritem_t& server) override;
    void ServerFailedToRespond() override;

private:
    gameserveritem_t _details;
};

class GSQueryServerData : public GSQuery, public ISteamMatchmakingRulesResponse {
public:
    GSQueryServerData(uint64_t server_id, Listener* listener) : GSQuery(SERVER_DATA, server_id, listener) {}
    void start(const Address& address) override;
    const std::map<std::string, std::string>& rules() const { return _rules; }

    void RulesResponded(const char* rule, const char* value) override;
    void RulesFailedToRespond() override { finish(true); }
    void RulesRefreshComplete() override { finish(false); }

private:
    std::map<std::string, std::string> _rules;
};

class GSQueryPlayers : public GSQuery, public ISteamMatchmakingPlayersResponse {
public:
    GSQueryPlayers(uint64_t server_id, Listener* listener) : GSQuery(PLAYERS, server_id, listener) {}
    void start(const Address& address) override;
    const std::vector<std::string>& names() const { return _names; }

    void AddPlayerToList(const char* name, int score, float time_played) override;
    void PlayersFailedToRespond() override { finish(true); }
    void PlayersRefreshComplete() override { finish(false); }

private:
    std::vector<std::string> _names;
};

// A script's ping of one "a.b.c.d:port": its callback gets (answered, the
// server's id text). Scripts own it.
class ScriptGSQuery : public kvl::OwnedScriptReference<ScriptGSQuery>, public GSQuery::Listener {
public:
    static constexpr uint32_t TYPE_ID = 3294119516u;
    static constexpr const char* TYPE_NAME = "ScriptGSQuery";

    ScriptGSQuery();
    ~ScriptGSQuery() override;

    // Cancels and deletes; during its own report, once the report returned.
    void on_script_release() override;
    void on_query_done(GSQuery& query) override;
    // The ping asks no more and the callback is forgotten.
    void cancel();

    GSQueryPing& ping() { return *_pingquery; }
    kvl::ScriptRef& result_callback() { return _result_callback; }

    static void register_script_methods(kvl::script::ClassBinding<ScriptGSQuery>& binding);

private:
    kvl::ScriptRef _result_callback;
    std::unique_ptr<GSQueryPing> _pingquery;
    bool _reporting = false;
    bool _release_pending = false;
};

} // namespace zq
