// The script methods of "RPCCaller", and its declared messages as methods.
#include "network/network.h"
#include "network/rpc_caller.h"
#include "network/steam/network_text.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"

#include "lauxlib.h"

namespace {
namespace rpc_caller_stubs {

RPCCaller& self(lua_State* L, const char* method) { return *kvl::script::stub_object<RPCCaller>(L, method); }

const Address& peer_at(lua_State* L, const RPCCaller& caller, const char* method) {
    const lua_Number index = lua_tonumber(L, 2);
    if (!(index >= 0 && size_t(index) < caller.peers().size()))
        luaL_error(L, "%s: peer index out of range", method);
    return caller.peers()[size_t(index)];
}

int num_peers(lua_State* L) {
    lua_pushnumber(L, lua_Number(self(L, "num_peers").peers().size()));
    return 1;
}

int peer_at_index(lua_State* L) {
    const RPCCaller& caller = self(L, "peer_at_index");
    RPCCaller::push_new(L, {peer_at(L, caller, "peer_at_index")});
    return 1;
}

int ip_at_index(lua_State* L) {
    const RPCCaller& caller = self(L, "ip_at_index");
    lua_pushstring(L, steam_id_to_string(peer_at(L, caller, "ip_at_index").steam_id).c_str());
    return 1;
}

int name_at_index(lua_State* L) {
    const RPCCaller& caller = self(L, "name_at_index");
    lua_pushstring(L, steam_id_to_string(peer_at(L, caller, "name_at_index").steam_id).c_str());
    return 1;
}

int to_string(lua_State* L) {
    lua_pushstring(L, self(L, "to_string").text().c_str());
    return 1;
}

int ping_at_index(lua_State* L) {
    const RPCCaller& caller = self(L, "ping_at_index");
    const Address& peer = peer_at(L, caller, "ping_at_index");
    Network* network = Network::instance();
    lua_pushnumber(L, network ? network->connection(peer).statistics().round_trip().average : 0.0f);
    return 1;
}

int is_client(lua_State* L) {
    const RPCCaller& caller = self(L, "is_client");
    Network* network = Network::instance();
    bool all = true;
    for (const Address& peer : caller.peers())
        all = all && network && network->is_my_client(peer);
    lua_pushboolean(L, all);
    return 1;
}

int add(lua_State* L) {
    RPCCaller& caller = self(L, "add");
    if (const RPCCaller* other = kvl::script::reference_cast<RPCCaller>(L, 2))
        caller.add(*other);
    return 0;
}

int remove(lua_State* L) {
    RPCCaller& caller = self(L, "remove");
    if (const RPCCaller* other = kvl::script::reference_cast<RPCCaller>(L, 2))
        caller.remove(*other);
    return 0;
}

// A declared message called on a caller: (caller, parameters...).
int send_message(lua_State* L) {
    const int32_t index = int32_t(lua_tonumber(L, lua_upvalueindex(1)));
    const RPCCaller& caller = self(L, "rpc message");
    caller.send(L, index, 2, lua_gettop(L) - 1);
    return 0;
}

// The class table's fallback: a name that is no built-in method is looked up
// among the declared messages and its sender kept in the class table.
int find_message(lua_State* L) {
    if (lua_type(L, 2) != LUA_TSTRING)
        return 0;
    Network* network = Network::instance();
    const int32_t index = network ? network->declarations().message_index(kvl::idstring(lua_tostring(L, 2))) : -1;
    lua_pushnumber(L, lua_Number(index));
    lua_pushcclosure(L, kvl::lua_guarded<send_message>, 1);
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -2);
    lua_rawset(L, 1);
    return 1;
}

} // namespace rpc_caller_stubs
} // namespace

void RPCCaller::register_script_methods(kvl::script::ClassBinding<RPCCaller>& binding) {
    binding.function("num_peers", kvl::lua_guarded<rpc_caller_stubs::num_peers>);
    binding.function("peer_at_index", kvl::lua_guarded<rpc_caller_stubs::peer_at_index>);
    binding.function("ip_at_index", kvl::lua_guarded<rpc_caller_stubs::ip_at_index>);
    binding.function("name_at_index", kvl::lua_guarded<rpc_caller_stubs::name_at_index>);
    binding.function("to_string", kvl::lua_guarded<rpc_caller_stubs::to_string>);
    binding.function("ping_at_index", kvl::lua_guarded<rpc_caller_stubs::ping_at_index>);
    binding.function("is_client", kvl::lua_guarded<rpc_caller_stubs::is_client>);
    binding.function("add", kvl::lua_guarded<rpc_caller_stubs::add>);
    binding.function("remove", kvl::lua_guarded<rpc_caller_stubs::remove>);
    lua_State* L = binding.state();
    lua_getfield(L, binding.table(), "__properties");
    const char* listed[] = {"num_peers", "is_client", "add", "remove"};
    for (const char* name : listed) {
        lua_pushstring(L, name);
        lua_rawseti(L, -2, int(lua_objlen(L, -2)) + 1);
    }
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushcfunction(L, kvl::lua_guarded<rpc_caller_stubs::find_message>);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, binding.table());
}
