// The script methods of "Network".
#include "network/network.h"
#include "network/rpc_caller.h"
#include "network/savegame/save_game_memory.h"
#include "network/simple_packet.h"
#include "network/steam/network_text.h"
#include "network/units/unit_synchronizer.h"
#include "network/units/unit_synchronizer_script.h"

#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/lua_boundary.h"
#include "korvelx/script/network/ip_address.h"
#include "korvelx/script/network/local_host.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/script/binding/var.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include "platform/steam/steam_api.h"
#include "platform/steam/steam_id.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {
namespace network_stubs {

Network& self(lua_State* L, const char* method) { return *kvl::script::stub_object<Network>(L, method); }

const RPCCaller& caller_at(lua_State* L, int index) { return RPCCaller::at(L, index); }

int32_t integer_at(lua_State* L, int index, const char* call, const char* what) {
    return kvl::script::integer_number(L, index, call, what);
}

bool optional_bool(lua_State* L, int index, bool fallback) {
    return lua_isnoneornil(L, index) ? fallback : bool(lua_toboolean(L, index));
}

int push_caller(lua_State* L, std::vector<Address> peers) {
    RPCCaller::push_new(L, std::move(peers));
    return 1;
}

int bind(lua_State* L) {
    Network& network = self(L, "bind");
    network.socket().bind(integer_at(L, 2, "Network:bind", "port"));
    network.set_callback_object(kvl::ScriptRef(L, 3));
    return 0;
}

int unbind(lua_State* L) {
    Network& network = self(L, "unbind");
    network.socket().unbind();
    network.set_callback_object(kvl::ScriptRef());
    return 0;
}

int set_receiver(lua_State* L) {
    Network& network = self(L, "set_receiver");
    const kvl::idstring name = kvl::script::name_argument(L, 2, "Network:set_receiver", "name");
    network.set_receiver(name, kvl::ScriptRef(L, 3));
    return 0;
}

int set_client_send_callback(lua_State* L) {
    self(L, "set_client_send_callback").set_client_send_callback(kvl::ScriptRef(L, 2));
    return 0;
}

int handshake(lua_State* L) {
    Network& network = self(L, "handshake");
    const std::string text = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
    const size_t colon = text.find(':');
    int32_t port = colon == std::string::npos ? 0 : int32_t(std::atoi(text.c_str() + colon + 1));
    if (!lua_isnoneornil(L, 3))
        port = integer_at(L, 3, "Network:handshake", "port");
    const Address address = kvl::network::steam::UDPSocket::make_address(text.substr(0, colon), port);
    if (address.steam_id == 0) {
        lua_pushnil(L);
        return 1;
    }
    network.socket().bind(port);
    return push_caller(L, {address});
}

int reset_connection(lua_State* L) {
    Network& network = self(L, "reset_connection");
    network.reset_connection(caller_at(L, 2));
    return 0;
}

int hostname(lua_State* L) {
    self(L, "hostname");
    kvl::HostInfo host;
    host.local();
    lua_pushstring(L, host.name.c_str());
    return 1;
}

int get_interfaces(lua_State* L) {
    self(L, "get_interfaces");
    lua_newtable(L);
    int n = 0;
    for (const kvl::InterfaceAddress& row : kvl::get_local_addresses()) {
        char text[32];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", (row.address >> 24) & 0xFF, (row.address >> 16) & 0xFF,
                      (row.address >> 8) & 0xFF, row.address & 0xFF);
        lua_pushstring(L, text);
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

int send_debug_string(lua_State* L) {
    Network& network = self(L, "send_debug_string");
    const RPCCaller& caller = caller_at(L, 2);
    const std::string text = lua_isstring(L, 3) ? lua_tostring(L, 3) : "";
    for (const Address& peer : caller.peers())
        network.connection(peer).send(make_packet<DebugStringPacket>(text));
    return 0;
}

// The socket has no broadcast: a script that calls it learns so by name.
int broadcast(lua_State* L) {
    self(L, "broadcast");
    throw kvl::LuaRuntimeError("[Lua] Network:broadcast is not available on this platform");
}

int set_disconnected(lua_State* L) {
    self(L, "set_disconnected").set_disconnected();
    return 0;
}

int set_server(lua_State* L) {
    self(L, "set_server").set_server(optional_bool(L, 2, true));
    return 0;
}

int set_client(lua_State* L) {
    Network& network = self(L, "set_client");
    network.set_client(caller_at(L, 2), optional_bool(L, 3, true));
    return 0;
}

int is_disconnected(lua_State* L) {
    lua_pushboolean(L, self(L, "is_disconnected").is_disconnected());
    return 1;
}

int is_server(lua_State* L) {
    lua_pushboolean(L, self(L, "is_server").is_server());
    return 1;
}

int is_client(lua_State* L) {
    lua_pushboolean(L, self(L, "is_client").is_client());
    return 1;
}

int multiplayer(lua_State* L) {
    lua_pushboolean(L, self(L, "multiplayer").multiplayer());
    return 1;
}

int set_multiplayer(lua_State* L) {
    self(L, "set_multiplayer").set_multiplayer(lua_toboolean(L, 2));
    return 0;
}

int add_client(lua_State* L) {
    Network& network = self(L, "add_client");
    network.add_client(caller_at(L, 2), optional_bool(L, 3, false));
    return 0;
}

int add_ping_client(lua_State* L) {
    Network& network = self(L, "add_ping_client");
    network.add_client(caller_at(L, 2), optional_bool(L, 3, true));
    return 0;
}

int add_fake_clients(lua_State* L) {
    Network& network = self(L, "add_fake_clients");
    network.add_fake_clients(integer_at(L, 2, "Network:add_fake_clients", "count"), lua_toboolean(L, 3));
    return 0;
}

int remove_client(lua_State* L) {
    Network& network = self(L, "remove_client");
    network.remove_client(caller_at(L, 2));
    return 0;
}

int cancel_authentication_session(lua_State* L) {
    Network& network = self(L, "cancel_authentication_session");
    if (!network.is_server()) {
        kvl::log_err << "[Network] Cannot cancel authentication session from computer which is not server."
                     << std::endl;
        return 0;
    }
    uint64_t id = 0;
    const char* text = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
    if (!kvl::network::parse_steam_id(text, id)) {
        kvl::log_err << "[Network] Cannot convert string to steamId " << text << std::endl;
        return 0;
    }
    network.authentication().cancel_send_ticket(id);
    network.authentication().cancel_receive_ticket(id);
    return 0;
}

int no_effect(lua_State* L) {
    self(L, "no effect");
    return 0;
}

int drop_in(lua_State* L) {
    Network& network = self(L, "drop_in");
    for (const Address& peer : caller_at(L, 2).peers()) {
        if (!(network.is_server() && network.is_my_client(peer))) {
            kvl::log_err << "[Network] Cannot drop in computer which is not a client." << std::endl;
            continue;
        }
        SaveTransfer::send(network.connection(peer), save_game_to_memory(L));
    }
    return 0;
}

std::vector<Address> client_addresses(const Network& network, bool with_ping_clients) {
    std::vector<Address> peers;
    for (const Network::Client& client : network.clients())
        if (with_ping_clients || !client.ping_client)
            peers.push_back(client.address);
    return peers;
}

std::vector<Address> clients_of(const Network& network) {
    if (!network.is_server()) {
        kvl::log_err << "[Network] Non-server does not have clients." << std::endl;
        return {};
    }
    return client_addresses(network, false);
}

std::vector<Address> all_of(const Network& network) {
    if (network.is_server()) {
        std::vector<Address> peers = client_addresses(network, true);
        peers.push_back(kvl::network::steam::UDPSocket::make_loopback());
        return peers;
    }
    if (network.is_disconnected())
        return {kvl::network::steam::UDPSocket::make_loopback()};
    return {};
}

std::vector<Address> without(std::vector<Address> peers, const RPCCaller& gone) {
    RPCCaller caller(std::move(peers));
    caller.remove(gone);
    return caller.peers();
}

int clients(lua_State* L) { return push_caller(L, clients_of(self(L, "clients"))); }

int server(lua_State* L) {
    const Network& network = self(L, "server");
    if (network.is_server())
        return push_caller(L, {kvl::network::steam::UDPSocket::make_loopback()});
    if (network.is_client())
        return push_caller(L, {network.server()});
    return push_caller(L, {});
}

int self_caller(lua_State* L) {
    self(L, "self");
    return push_caller(L, {kvl::network::steam::UDPSocket::make_loopback()});
}

int all(lua_State* L) { return push_caller(L, all_of(self(L, "all"))); }

int clients_except(lua_State* L) {
    return push_caller(L, without(clients_of(self(L, "clients_except")), caller_at(L, 2)));
}

int all_except(lua_State* L) { return push_caller(L, without(all_of(self(L, "all_except")), caller_at(L, 2))); }

int set_server_is_playing(lua_State* L) {
    self(L, "set_server_is_playing").set_server_is_playing(lua_toboolean(L, 2));
    return 0;
}

int playing(lua_State* L) {
    const Network& network = self(L, "playing");
    if (!network.is_server()) {
        kvl::log_err << "[Network] Non-server does not have playing." << std::endl;
        return push_caller(L, {});
    }
    std::vector<Address> peers = client_addresses(network, true);
    if (network.server_is_playing())
        peers.push_back(kvl::network::steam::UDPSocket::make_loopback());
    return push_caller(L, peers);
}

int set_client_position(lua_State* L) {
    Network& network = self(L, "set_client_position");
    network.set_client_position(caller_at(L, 2),
                                kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, 3));
    return 0;
}

int clients_within_distance(lua_State* L) {
    const Network& network = self(L, "clients_within_distance");
    const kvl::Vector3 at = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, 2);
    const float distance = float(lua_tonumber(L, 3));
    if (!network.is_server()) {
        kvl::log_err << "[Network] Non-server does not have clients." << std::endl;
        return push_caller(L, {});
    }
    std::vector<Address> peers;
    for (const Network::Client& client : network.clients()) {
        const float dx = client.position.x - at.x, dy = client.position.y - at.y, dz = client.position.z - at.z;
        if (distance >= std::sqrt(dx * dx + dy * dy + dz * dz))
            peers.push_back(client.address);
    }
    return push_caller(L, peers);
}

int set_timeout(lua_State* L) {
    Network& network = self(L, "set_timeout");
    network.set_timeout(caller_at(L, 2), integer_at(L, 3, "Network:set_timeout", "timeout"));
    return 0;
}

int timeout(lua_State* L) {
    Network& network = self(L, "timeout");
    const RPCCaller& caller = caller_at(L, 2);
    int32_t smallest = 0, largest = 0;
    for (size_t i = 0; i < caller.peers().size(); ++i) {
        const int32_t t = network.connection(caller.peers()[i]).timeout();
        smallest = i == 0 ? t : std::min(smallest, t);
        largest = i == 0 ? t : std::max(largest, t);
    }
    lua_pushnumber(L, lua_Number(smallest));
    lua_pushnumber(L, lua_Number(largest));
    return 2;
}

int qos(lua_State* L) {
    Network& network = self(L, "qos");
    const RPCCaller& caller = caller_at(L, 2);
    lua_newtable(L);
    if (!caller.empty())
        network.connection(caller.peers().front()).qos(L, lua_gettop(L));
    return 1;
}

int set_throttling_disabled(lua_State* L) {
    Network& network = self(L, "set_throttling_disabled");
    const bool disabled = lua_toboolean(L, 3);
    for (const Address& peer : caller_at(L, 2).peers())
        network.connection(peer).statistics().set_throttling_disabled(disabled);
    return 0;
}

int reset_all_timeouts(lua_State* L) {
    Network& network = self(L, "reset_all_timeouts");
    network.reset_all_timeouts(lua_isnoneornil(L, 2) ? 3000
                                                    : integer_at(L, 2, "Network:reset_all_timeouts", "timeout"));
    return 0;
}

int time_since_position_ack(lua_State* L) {
    self(L, "time_since_position_ack");
    lua_pushnumber(L, UnitSynchronizer::instance().time_since_position_ack());
    return 1;
}

int zero(lua_State* L) {
    self(L, "download");
    lua_pushnumber(L, 0);
    return 1;
}

int download_status(lua_State* L) {
    self(L, "download_status");
    lua_pushstring(L, "not implemented");
    return 1;
}

int using_steam(lua_State* L) {
    self(L, "using_steam");
    lua_pushboolean(L, true);
    return 1;
}

void push_session_state(lua_State* L, uint64_t id) {
    lua_newtable(L);
    ISteamNetworking* networking = SteamNetworking();
    P2PSessionState_t state;
    if (!networking || !networking->GetP2PSessionState(id, &state))
        return;
    lua_pushboolean(L, state.connection_active != 0);
    lua_setfield(L, -2, "active");
    lua_pushboolean(L, state.connecting != 0);
    lua_setfield(L, -2, "connecting");
    lua_pushboolean(L, state.using_relay != 0);
    lua_setfield(L, -2, "using_relay");
    lua_pushnumber(L, lua_Number(state.bytes_queued_for_send));
    lua_setfield(L, -2, "bytes_queued");
    lua_pushnumber(L, lua_Number(state.packets_queued_for_send));
    lua_setfield(L, -2, "packets_queued");
    char ip[20];
    const uint32_t a = state.remote_ip;
    std::snprintf(ip, sizeof ip, "%u.%u.%u.%u", (a >> 24) & 0xFF, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
    lua_pushstring(L, ip);
    lua_setfield(L, -2, "ip");
    lua_pushnumber(L, lua_Number(state.remote_port));
    lua_setfield(L, -2, "port");
}

int dummy(lua_State* L) {
    self(L, "dummy");
    ISteamUser* user = SteamUser();
    if (!user) {
        lua_newtable(L);
        return 1;
    }
    push_session_state(L, user->GetSteamID());
    return 1;
}

int connection_details(lua_State* L) {
    self(L, "connection_details");
    const RPCCaller& caller = caller_at(L, 2);
    if (caller.empty()) {
        lua_newtable(L);
        return 1;
    }
    push_session_state(L, caller.peers().front().steam_id);
    return 1;
}

int register_ping_watch(lua_State* L) {
    Network& network = self(L, "register_ping_watch");
    network.register_ping_watch(lua_isstring(L, 2) ? lua_tostring(L, 2) : "");
    return 0;
}

int get_pings(lua_State* L) {
    self(L, "get_pings").ping_handler().get_pings(L);
    return 1;
}

int authentication_session_start(lua_State* L) {
    Network& network = self(L, "authentication_session_start");
    // A ticket goes from a client to its game server, to the address given.
    const char* const call = "Network:authentication_session_start";
    if (!network.is_client())
        kvl::script::refuse_argument(L, call, 1, "network", "a client's network", "a network that is no client");
    const uint32_t account = platform::steam::id_account_type(network.server().steam_id);
    if (account != 3 && account != 4)
        kvl::script::refuse_argument(L, call, 1, "network", "a client of a game server's account",
                                     "a client of another account");
    const std::string address = lua_isstring(L, 2) ? lua_tostring(L, 2) : "";
    kvl::SocketAddress parsed;
    if (!kvl::SocketAddress::parse(address, parsed))
        kvl::script::refuse_argument(L, call, 2, "address", "the game server's \"a.b.c.d:port\"",
                                     kvl::script::argument_text(L, 2));
    network.authentication_session_start(address);
    return 0;
}

} // namespace network_stubs
} // namespace

void Network::register_script_methods(kvl::script::ClassBinding<Network>& binding) {
    const std::pair<const char*, lua_CFunction> methods[] = {
        {"bind", kvl::lua_guarded<network_stubs::bind>},
        {"unbind", kvl::lua_guarded<network_stubs::unbind>},
        {"set_receiver", kvl::lua_guarded<network_stubs::set_receiver>},
        {"set_client_send_callback", kvl::lua_guarded<network_stubs::set_client_send_callback>},
        {"handshake", kvl::lua_guarded<network_stubs::handshake>},
        {"reset_connection", kvl::lua_guarded<network_stubs::reset_connection>},
        {"hostname", kvl::lua_guarded<network_stubs::hostname>},
        {"get_interfaces", kvl::lua_guarded<network_stubs::get_interfaces>},
        {"send_debug_string", kvl::lua_guarded<network_stubs::send_debug_string>},
        {"broadcast", kvl::lua_guarded<network_stubs::broadcast>},
        {"set_disconnected", kvl::lua_guarded<network_stubs::set_disconnected>},
        {"set_server", kvl::lua_guarded<network_stubs::set_server>},
        {"set_client", kvl::lua_guarded<network_stubs::set_client>},
        {"is_disconnected", kvl::lua_guarded<network_stubs::is_disconnected>},
        {"is_server", kvl::lua_guarded<network_stubs::is_server>},
        {"is_client", kvl::lua_guarded<network_stubs::is_client>},
        {"multiplayer", kvl::lua_guarded<network_stubs::multiplayer>},
        {"set_multiplayer", kvl::lua_guarded<network_stubs::set_multiplayer>},
        {"add_client", kvl::lua_guarded<network_stubs::add_client>},
        {"add_ping_client", kvl::lua_guarded<network_stubs::add_ping_client>},
        {"add_fake_clients", kvl::lua_guarded<network_stubs::add_fake_clients>},
        {"remove_client", kvl::lua_guarded<network_stubs::remove_client>},
        {"cancel_authentication_session", kvl::lua_guarded<network_stubs::cancel_authentication_session>},
        {"set_server_kbps", kvl::lua_guarded<network_stubs::no_effect>},
        {"set_uplink_kbps", kvl::lua_guarded<network_stubs::no_effect>},
        {"drop_in", kvl::lua_guarded<network_stubs::drop_in>},
        {"clients", kvl::lua_guarded<network_stubs::clients>},
        {"server", kvl::lua_guarded<network_stubs::server>},
        {"self", kvl::lua_guarded<network_stubs::self_caller>},
        {"all", kvl::lua_guarded<network_stubs::all>},
        {"clients_except", kvl::lua_guarded<network_stubs::clients_except>},
        {"all_except", kvl::lua_guarded<network_stubs::all_except>},
        {"set_server_is_playing", kvl::lua_guarded<network_stubs::set_server_is_playing>},
        {"playing", kvl::lua_guarded<network_stubs::playing>},
        {"set_client_position", kvl::lua_guarded<network_stubs::set_client_position>},
        {"clients_within_distance", kvl::lua_guarded<network_stubs::clients_within_distance>},
        {"spawn_unit_on_client", kvl::lua_guarded<network_unit_methods::spawn_unit_on_client>},
        {"detach_unit", kvl::lua_guarded<network_unit_methods::detach_unit>},
        {"owner", kvl::lua_guarded<network_unit_methods::owner>},
        {"take_ownership", kvl::lua_guarded<network_unit_methods::take_ownership>},
        {"resign_ownership", kvl::lua_guarded<network_unit_methods::resign_ownership>},
        {"set_timeout", kvl::lua_guarded<network_stubs::set_timeout>},
        {"timeout", kvl::lua_guarded<network_stubs::timeout>},
        {"qos", kvl::lua_guarded<network_stubs::qos>},
        {"set_throttling_disabled", kvl::lua_guarded<network_stubs::set_throttling_disabled>},
        {"reset_all_timeouts", kvl::lua_guarded<network_stubs::reset_all_timeouts>},
        {"time_since_position_ack", kvl::lua_guarded<network_stubs::time_since_position_ack>},
        {"download", kvl::lua_guarded<network_stubs::zero>},
        {"download_status", kvl::lua_guarded<network_stubs::download_status>},
        {"remove_download", kvl::lua_guarded<network_stubs::no_effect>},
        {"download_read_bytes", kvl::lua_guarded<network_stubs::zero>},
        {"using_steam", kvl::lua_guarded<network_stubs::using_steam>},
        {"authentication_session_start", kvl::lua_guarded<network_stubs::authentication_session_start>},
        {"dummy", kvl::lua_guarded<network_stubs::dummy>},
        {"register_ping_watch", kvl::lua_guarded<network_stubs::register_ping_watch>},
        {"get_pings", kvl::lua_guarded<network_stubs::get_pings>},
        {"connection_details", kvl::lua_guarded<network_stubs::connection_details>},
    };
    for (const auto& [name, function] : methods)
        binding.function(name, function);
}
