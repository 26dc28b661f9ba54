#include "network/network.h"

#include "network/rpc_caller.h"
#include "network/rpc_codec.h"
#include "network/rpc_packets.h"
#include "network/rpc_receivers.h"
#include "network/steam/network_text.h"
#include "context/context.h"

#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/log.h"

#include <algorithm>

const char* network_state_name(int32_t state) {
    switch (state) {
    case Network::DISCONNECTED: return "DISCONNECTED";
    case Network::SERVER: return "SERVER";
    case Network::CLIENT: return "CLIENT";
    default: return "undefined";
    }
}

Network::Network(const NetworkClock& clock) : _clock(clock) {
    register_instance(this);
    _previous_warning_sink =
        platform::steam::set_warning_sink([](const std::string& line) { kvl::log_wrn << line << std::endl; });
    if (const Context* context = Context::instance(); context && context->_rpc_hash)
        rpc_wire::set_hash_enabled(true);
    _socket = std::make_unique<kvl::network::steam::UDPSocket>(clock);
    _rpc_declarations = std::make_unique<RpcDeclarations>();
    _receivers = std::make_unique<RpcReceivers>(*_rpc_declarations);
    rpc_wire::set_declarations(_rpc_declarations.get());
    rpc_wire::set_block_measure(&rpc_measure_block);
    _last_hello_sent = _clock.now();
    _ping_handler.init();
}

Network::~Network() {
    platform::steam::set_warning_sink(std::move(_previous_warning_sink));
    _doomed_connections.clear();
    _connections.clear();
    _socket.reset();
    _receivers.reset();
    if (rpc_wire::declarations() == _rpc_declarations.get()) {
        rpc_wire::set_declarations(nullptr);
        rpc_wire::set_block_measure(nullptr);
        // The context's hashed names were this session's choice, not the
        // next one's.
        rpc_wire::set_hash_enabled(false);
    }
    _rpc_declarations.reset();
}

void Network::load_network_xml(const std::string& path) {
    _rpc_declarations->load_network_xml(path);
    if (auto timeout = _rpc_declarations->client_ping_timeout())
        _client_ping_timeout = *timeout;
    if (auto send_type = _rpc_declarations->steam_send_type())
        _socket->set_send_type(*send_type);
}

void Network::set_network_simulation(float bandwidth, float minimum_latency, float maximum_latency,
                                     float packet_loss, bool out_of_order) {
    _socket->set_simulated_bandwidth(bandwidth);
    _socket->set_simulated_latency(minimum_latency, maximum_latency);
    _socket->set_simulated_packet_loss(packet_loss);
    _socket->set_simulated_out_of_order(out_of_order);
}

void Network::set_state(State state) {
    kvl::log_inf << "[Network] New client-server state : " << network_state_name(state) << std::endl;
    _state_changed = _state_changed || state != _state;
    _state = state;
    _socket->set_mode(state);
    _authentication.set_state(state);
}

void Network::set_disconnected() { set_state(DISCONNECTED); }

void Network::set_server(bool synchronize) {
    set_state(SERVER);
    _synchronize = synchronize;
    _clients.clear();
}

void Network::set_client(const RPCCaller& server, bool synchronize) {
    // A caller without a peer names no server: nothing changes.
    if (server.empty())
        return;
    set_state(CLIENT);
    _synchronize = synchronize;
    _server = server.peers().front();
    _last_server_hello = _clock.now();
}

Connection& Network::connection(const Address& address) {
    auto& slot = _connections[address.steam_id];
    if (!slot)
        slot = std::make_unique<Connection>(address, *_socket, _clock);
    return *slot;
}

Network::Client* Network::find_client(uint64_t steam_id) {
    for (Client& client : _clients)
        if (client.address.steam_id == steam_id)
            return &client;
    return nullptr;
}

bool Network::is_my_client(const Address& address) const {
    return _state == SERVER && std::any_of(_clients.begin(), _clients.end(), [&](const Client& client) {
               return client.address.steam_id == address.steam_id;
           });
}

bool Network::is_my_server(const Address& address) const {
    return _state == CLIENT && address.steam_id == _server.steam_id;
}

void Network::add_client(const RPCCaller& caller, bool ping_client) {
    if (_state != SERVER) {
        kvl::log_err << "[Network] Cannot add clients to computer which is not server." << std::endl;
        return;
    }
    if (caller.empty())
        return;
    const Address& address = caller.peers().front();
    if (find_client(address.steam_id)) {
        kvl::log_inf << "[Network] Duplicate client insertion skipped for " << steam_id_to_string(address.steam_id)
                     << std::endl;
        return;
    }
    connection(address);
    _clients.push_back({address, _clock.now(), kvl::Vector3(0.0f, 0.0f, 0.0f), ping_client});
}

void Network::add_fake_clients(int32_t count, bool drop_in) {
    (void)drop_in; // sending the saved game comes with the saved-game transfer
    for (int32_t i = 0; i < count; ++i) {
        ++_fake_client_count;
        if (_state != SERVER) {
            kvl::log_err << "[Network] Cannot add clients to computer which is not server." << std::endl;
            return;
        }
        const uint32_t port = _fake_client_count + 1 == 0 ? 1u : uint32_t(_fake_client_count + 1);
        const Address address{0, port};
        connection(address);
        _clients.push_back({address, 0.0f, kvl::Vector3(0.0f, 0.0f, 0.0f), false});
        kvl::log_inf << "[Network] Now running with " << _clients.size() << " clients." << std::endl;
    }
}

void Network::remove_client(const RPCCaller& caller) {
    if (_state != SERVER) {
        kvl::log_err << "[Network] Cannot remove clients from computer which is not server." << std::endl;
        return;
    }
    if (caller.empty())
        return;
    const uint64_t id = caller.peers().front().steam_id;
    const auto found = std::find_if(_clients.begin(), _clients.end(),
                                    [&](const Client& client) { return client.address.steam_id == id; });
    if (found == _clients.end()) {
        kvl::log_err << "[Network] " << caller.text() << " is not a client." << std::endl;
        return;
    }
    _clients.erase(found);
}

void Network::set_client_position(const RPCCaller& caller, const kvl::Vector3& position) {
    if (caller.empty()) {
        kvl::log_err << "[Network::set_client_position] Empty RPC caller passed." << std::endl;
        return;
    }
    Client* client = find_client(caller.peers().front().steam_id);
    if (!client) {
        kvl::log_err << "[Network::set_client_position] RPC caller " << caller.text() << " is not a client."
                     << std::endl;
        return;
    }
    client->position = position;
}

void Network::reset_connection(const RPCCaller& caller) {
    if (caller.empty())
        return;
    if (auto taken = take_connection(caller.peers().front().steam_id))
        _doomed_connections.push_back(std::move(taken));
}

void Network::set_timeout(const RPCCaller& caller, int32_t seconds) {
    for (const Address& peer : caller.peers())
        connection(peer).set_timeout(seconds);
}

void Network::reset_all_timeouts(int32_t seconds) {
    for (auto& [id, link] : _connections)
        if (link)
            link->set_timeout(seconds);
}

std::unique_ptr<Connection> Network::take_connection(uint64_t steam_id) {
    const auto found = _connections.find(steam_id);
    if (found == _connections.end())
        return nullptr;
    std::unique_ptr<Connection> taken = std::move(found->second);
    _connections.erase(found);
    return taken;
}

void Network::connection_lost(std::unique_ptr<Connection> lost) {
    const Address address = lost->peer();
    kvl::log_inf << "[Network] Lost connection to " << steam_id_to_string(address.steam_id) << std::endl;
    const char* event = "lost_peer";
    if (_state == CLIENT && address.steam_id == _server.steam_id) {
        event = "lost_server";
    } else if (is_my_client(address)) {
        // The client keeps a fresh connection.
        event = "lost_client";
        connection(address);
    }
    lost.reset();
    raise_event(event, address);
}

void Network::raise_event(const char* event, const Address& address) {
    if (_callback_object.empty() || !_callback_object.can_deref())
        return;
    lua_State* L = _callback_object.state();
    kvl::script::StackGuard guard(L);
    lua_pushcfunction(L, kvl::LuaInterpreter::report_error);
    const int reporter = lua_gettop(L);
    const int object = _callback_object.deref(L);
    if (lua_isnil(L, object))
        return;
    lua_getfield(L, object, event);
    if (!lua_isfunction(L, -1))
        return;
    lua_remove(L, object);
    RPCCaller::push_new(L, {address});
    kvl::script::State(L).call(reporter, lua_gettop(L));
}

void Network::send_to_clients(Packet* packet) {
    for (Client& client : _clients)
        connection(client.address).send(packet);
}

void Network::send_to_clients_except(Packet* packet, const Connection& except) {
    for (Client& client : _clients)
        if (client.address.steam_id != except.peer().steam_id)
            connection(client.address).send(packet);
}

void Network::on_server_hello(const Address& sender) {
    if (is_my_server(sender))
        _last_server_hello = _clock.now();
}

void Network::on_client_hello(const Address& sender) {
    if (!is_my_client(sender))
        return;
    Client* client = find_client(sender.steam_id);
    client->last_hello = _clock.now();
    client->ping_client = false;
}

void Network::on_server_ping_hello(const Address& sender) {
    if (!is_my_client(sender))
        return;
    Client* client = find_client(sender.steam_id);
    client->last_hello = _clock.now();
    client->ping_client = true;
    connection(sender).set_timeout(_client_ping_timeout);
}

void Network::set_callback_object(const kvl::ScriptRef& object) {
    _callback_object = object;
    _receivers->set_default(object);
}

void Network::set_receiver(kvl::idstring name, const kvl::ScriptRef& object) {
    if (name.is_null() || name.empty())
        set_callback_object(object);
    else
        _receivers->set_named(name, object);
}

void Network::register_ping_watch(const std::string& text) {
    uint64_t id = 0;
    if (!kvl::network::parse_steam_id(text.c_str(), id))
        kvl::log_err << "Network::register_ping_watch" << " : fail" << std::endl;
}
