// The session's per-frame step.
#include "network/network.h"

#include "network/rpc_caller.h"
#include "network/rpc_receivers.h"
#include "network/session_packets.h"
#include "network/steam/network_text.h"
#include "network/units/unit_synchronizer.h"

#include "application/application.h"

#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/shared_random.h"

#include <algorithm>

void Network::update() {
    if (_ping_handler.enabled())
        _ping_handler.update();
    _doomed_connections.clear();
    if (_state_changed) {
        _socket->clear_queues();
        _state_changed = false;
    }
    if (_state == DISCONNECTED)
        return;
    _receivers->replay();
    socket_update();
    exchange_hellos();
    receive_datagrams();
    check_connections();
    UnitSynchronizer::instance().update_synchronizers();
    service_connections();
    socket_update();
}

void Network::socket_update() {
    if (!_socket->is_bound()) {
        kvl::log_inf << "kvl::network::steam::UDPSocket::update" << " dismissing, UNBOUND!" << std::endl;
        return;
    }
    _socket->flush_sends();
    _socket->receive_all();
}

bool Network::synchronisation_allowed() const {
    const Application* application = Application::instance();
    return _state != DISCONNECTED && _synchronize && !(application && application->paused());
}

void Network::exchange_hellos() {
    if (_state == DISCONNECTED)
        return;
    const float now = _clock.now();
    if (!(now - _last_hello_sent > 0.5f))
        return;
    _last_hello_sent = now;
    if (_state == CLIENT) {
        connection(_server).send(make_packet<IAmClientPacket>());
    } else {
        for (size_t i = 0; i < _clients.size(); ++i) {
            const Address address = _clients[i].address;
            if (_clients[i].ping_client)
                connection(address).send(make_packet<IAmServerPacketPing>());
            else
                connection(address).send(make_packet<IAmServerPacket>());
        }
    }
    if (_state == CLIENT) {
        Connection& c = connection(_server);
        const float t = float(c.timeout());
        if (now - _last_server_hello > t && now > c.timeout_start() + t) {
            kvl::log_err << "[Network] Lost connection -- no hello from server." << std::endl;
            std::unique_ptr<Connection> lost = take_connection(_server.steam_id);
            connection_lost(std::move(lost));
            _last_server_hello = now;
        }
        return;
    }
    for (size_t i = 0; i < _clients.size();) {
        const Address address = _clients[i].address;
        if (address.steam_id == 0 && address.port != 0) {
            ++i;
            continue;
        }
        Connection& c = connection(address);
        const float t = float(c.timeout());
        if (now - _clients[i].last_hello > t && now > c.timeout_start() + t) {
            kvl::log_err << "[Network] Lost connection -- no hello from client." << std::endl;
            std::unique_ptr<Connection> lost = take_connection(address.steam_id);
            _clients[i].last_hello = now;
            const size_t before = _clients.size();
            connection_lost(std::move(lost));
            // A script that removed this client leaves the next one at i.
            if (_clients.size() == before - 1)
                continue;
        }
        ++i;
    }
}

void Network::receive_datagrams() {
    auto& incoming = _socket->incoming();
    while (!incoming.empty()) {
        kvl::network::steam::Datagram datagram = std::move(incoming.front());
        incoming.pop_front();
        Connection& from = connection(datagram.address);
        try {
            from.read_datagram(datagram.data.data(), size_t(datagram.size));
        } catch (const kvl::UnpackError&) {
            std::string note;
            if (from.malformed_line_due("unpack", note))
                kvl::log_err << "[Network] Received packet that could not be unpacked from "
                             << steam_id_to_string(datagram.address.steam_id) << note << std::endl;
        }
    }
}

void Network::check_connections() {
    std::vector<std::unique_ptr<Connection>> lost;
    auto& bad = _socket->bad_addresses();
    while (!bad.empty()) {
        const Address address = bad.back();
        bad.pop_back();
        if (!has_connection(address.steam_id))
            continue;
        kvl::log_err << "[Network] Connection lost: socket " << steam_id_to_string(address.steam_id)
                     << " reported as bad." << std::endl;
        lost.push_back(take_connection(address.steam_id));
    }
    for (auto it = _connections.begin(); it != _connections.end();) {
        if (!it->second) {
            it = _connections.erase(it);
        } else if (it->second->is_lost()) {
            lost.push_back(std::move(it->second));
            it = _connections.erase(it);
        } else {
            ++it;
        }
    }
    const float now = _clock.now();
    while (_connections.size() > MAX_CONNECTIONS) {
        auto is_ping = [&](uint64_t id) {
            if (_state != SERVER)
                return true;
            const Client* client = find_client(id);
            return !(client && !client->ping_client);
        };
        auto victim = _connections.end();
        bool victim_is_ping = false;
        float victim_idle = 0.0f;
        for (auto it = _connections.begin(); it != _connections.end(); ++it) {
            const bool ping = is_ping(it->first);
            const float idle = now - it->second->last_activity();
            const bool better = victim == _connections.end() || (ping && !victim_is_ping) ||
                                (ping == victim_is_ping && idle > victim_idle);
            if (better) {
                victim = it;
                victim_is_ping = ping;
                victim_idle = idle;
            }
        }
        kvl::log_err << "[Network] Connection lost -- too many connections. Ping con. = " << (victim_is_ping ? 1 : 0)
                     << std::endl;
        lost.push_back(std::move(victim->second));
        _connections.erase(victim);
    }
    for (auto& connection : lost)
        connection_lost(std::move(connection));
}

void Network::service_connections() {
    std::vector<Connection*> order;
    for (auto& [id, link] : _connections)
        order.push_back(link.get());
    const size_t n = order.size();
    for (size_t i = 0; i < n; ++i) {
        const uint32_t x = kvl::next_random_state();
        const size_t j = i + size_t((uint64_t(n - i) * x) >> 32);
        std::swap(order[i], order[j]);
    }
    const bool synchronizing = synchronisation_allowed();
    for (Connection* link : order) {
        // A client send callback may have changed the connections.
        if (!has_connection(link->peer().steam_id) || _connections[link->peer().steam_id].get() != link)
            continue;
        service(*link, synchronizing);
    }
}

void Network::service(Connection& link, bool synchronizing) {
    link.statistics().expire();
    if (!link.can_send_more())
        return;
    if (synchronizing && is_my_client(link.peer()) && !_client_send_callback.empty() &&
        _client_send_callback.can_deref()) {
        lua_State* L = _client_send_callback.state();
        kvl::script::StackGuard guard(L);
        lua_pushcfunction(L, kvl::LuaInterpreter::report_error);
        const int reporter = lua_gettop(L);
        _client_send_callback.deref(L);
        RPCCaller::push_new(L, {link.peer()});
        kvl::script::State(L).call(reporter, lua_gettop(L));
    }
    if (synchronizing && is_my_client(link.peer()))
        UnitSynchronizer::instance().send_updates_to_client(link);
    if (synchronizing && _state == CLIENT && link.peer().steam_id == _server.steam_id)
        UnitSynchronizer::instance().send_updates_to_server(link);
    _socket->set_bytes_sent(0);
    link.update();
    link.flush_unreliable();
    while (link.can_send_more()) {
        const int32_t before = _socket->bytes_sent();
        if ((link.reliable_sender().has_data() || link.ordered_sender().has_data()) && link.may_send_ordered())
            link.write_datagram(1500);
        if (_socket->bytes_sent() == before)
            break;
    }
}
