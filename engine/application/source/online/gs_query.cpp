#include "online/gs_query.h"

#include "network/steam/network_text.h"
#include "online/online_glue.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/network/ip_address.h"
#include "korvelx/utility/log.h"

namespace zq {

void GSQuery::cancel() {
    if (_handle != kHServerQueryInvalid)
        if (ISteamMatchmakingServers* servers = SteamMatchmakingServers())
            servers->CancelServerQuery(_handle);
    _handle = kHServerQueryInvalid;
    _done = false;
}

void GSQuery::restart(const Address& address) {
    cancel();
    start(address);
}

void GSQuery::finish(bool failed) {
    if (_handle != kHServerQueryInvalid)
        if (ISteamMatchmakingServers* servers = SteamMatchmakingServers())
            servers->CancelServerQuery(_handle);
    _handle = kHServerQueryInvalid;
    _done = true;
    _failed = failed;
    if (_listener)
        _listener->on_query_done(*this);
}

void GSQueryPing::start(const Address& address) {
    _details = gameserveritem_t{};
    if (ISteamMatchmakingServers* servers = SteamMatchmakingServers())
        _handle = servers->PingServer(address.ip, address.port, this);
}

void GSQueryPing::ServerResponded(gameserveritem_t& server) {
    kvl::log_inf << "zq::GSQueryPing::ServerResponded" << "\n" << std::flush;
    _details = server;
    finish(false);
}

void GSQueryPing::ServerFailedToRespond() {
    kvl::log_err << "zq::GSQueryPing::ServerFailedToRespond" << "\n" << std::flush;
    finish(true);
}

void GSQueryServerData::start(const Address& address) {
    _rules.clear();
    if (ISteamMatchmakingServers* servers = SteamMatchmakingServers())
        _handle = servers->ServerRules(address.ip, address.port, this);
}

void GSQueryServerData::RulesResponded(const char* rule, const char* value) {
    _rules[rule ? rule : ""] = value ? value : "";
}

void GSQueryPlayers::start(const Address& address) {
    _names.clear();
    if (ISteamMatchmakingServers* servers = SteamMatchmakingServers())
        _handle = servers->PlayerDetails(address.ip, address.port, this);
}

void GSQueryPlayers::AddPlayerToList(const char* name, int, float) { _names.emplace_back(name ? name : ""); }

ScriptGSQuery::ScriptGSQuery() : _pingquery(std::make_unique<GSQueryPing>(0, this)) {}

ScriptGSQuery::~ScriptGSQuery() {
    // The ping is cancelled before its listener goes.
    _pingquery.reset();
    _result_callback.release();
}

void ScriptGSQuery::cancel() {
    _pingquery->cancel();
    _result_callback.release();
}

void ScriptGSQuery::on_script_release() {
    cancel();
    if (_reporting)
        _release_pending = true;
    else
        delete this;
}

void ScriptGSQuery::on_query_done(GSQuery& query) {
    if (&query != _pingquery.get() || !_result_callback.can_deref())
        return;
    bool is_function = false;
    {
        lua_State* L = _result_callback.state();
        kvl::script::StackGuard guard(L);
        _result_callback.deref(L);
        is_function = lua_isfunction(L, -1);
    }
    if (!is_function)
        return;
    const bool answered = !_pingquery->failed();
    const std::string id = steam_id_to_string(_pingquery->details().steam_id);
    _reporting = true;
    struct EndReport {
        ScriptGSQuery* self;
        ~EndReport() {
            self->_reporting = false;
            if (self->_release_pending)
                delete self;
        }
    } end{this};
    call_stored_callback(_result_callback, [answered, &id](lua_State* L) {
        lua_pushboolean(L, answered);
        lua_pushstring(L, id.c_str());
    });
}

namespace gsq_stubs {

// ScriptGSQuery:new("a.b.c.d:port", function): nil for anything else, or an
// address the socket-address reader refuses.
int new_query(lua_State* L) {
    kvl::SocketAddress address;
    if (lua_type(L, 2) != LUA_TSTRING || !lua_isfunction(L, 3) || !kvl::SocketAddress::parse(lua_tostring(L, 2), address)) {
        lua_pushnil(L);
        return 1;
    }
    auto query = new ScriptGSQuery();
    query->push(L);
    query->result_callback().set(L, 3);
    query->ping().restart({address.address.value, uint16_t(address.port)});
    return 1;
}

int cancel(lua_State* L) {
    self_of<ScriptGSQuery>(L, "cancel").cancel();
    return 0;
}

int text(lua_State* L) { return kvl::script::push_text(L, "[GSQuery]"); }

} // namespace gsq_stubs

void ScriptGSQuery::register_script_methods(kvl::script::ClassBinding<ScriptGSQuery>& binding) {
    binding.function("new", kvl::lua_guarded<gsq_stubs::new_query>);
    binding.function("cancel", kvl::lua_guarded<gsq_stubs::cancel>);
    binding.function("__tostring", kvl::lua_guarded<gsq_stubs::text>);
    binding.function("tostring", kvl::lua_guarded<gsq_stubs::text>);
}

} // namespace zq
