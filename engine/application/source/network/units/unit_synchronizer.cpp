#include "network/units/unit_synchronizer.h"

#include "network/connection.h"
#include "network/network.h"
#include "network/session_packets.h"
#include "network/simple_packet.h"
#include "network/unit_packets.h"
#include "network/steam/udp_socket.h"
#include "scene/mass_units/mass_unit_manager_interface.h"
#include "world/unit.h"
#include "world/unit_data.h"

#include "korvelx/utility/error.h"

#include <iterator>

namespace {

// Ids a correct server never sends: they are ignored, never mapped.
bool valid_network_id(uint16_t id) { return id < UnitSynchronizer::MAX_UNIT_ID; }

bool synchronizing(const Network& network) { return !network.is_disconnected() && network.synchronize(); }

} // namespace

UnitSynchronizer& UnitSynchronizer::instance() {
    static UnitSynchronizer registry;
    return registry;
}

uint16_t UnitSynchronizer::next_unit_id() {
    KVL_CHECK_MSG(_unit_map.size() < MAX_UNIT_ID, "Unit overflow");
    uint16_t id = _next_unit_id;
    while (_unit_map.count(id))
        id = uint16_t((id + 1) % MAX_UNIT_ID);
    _next_unit_id = uint16_t((id + 1) % MAX_UNIT_ID);
    return id;
}

const UnitData* UnitSynchronizer::unit_data(kvl::idstring name) const {
    return _world ? _world->unit_data(name) : nullptr;
}

Unit* UnitSynchronizer::make_local(kvl::idstring name, const kvl::Vector3& position, const kvl::GQuat& rotation,
                                   int32_t network_id) {
    return _world ? _world->make_unit(name, position, rotation, network_id) : nullptr;
}

Unit* UnitSynchronizer::make_remote(const UnitData& data, const kvl::Vector3& position, const kvl::GQuat& rotation,
                                    int32_t network_id) {
    // A type read without "remote_unit" holds the empty name.
    const bool own_type = data.remote_unit.is_null() || data.remote_unit.empty();
    const kvl::idstring type = own_type ? data.name : data.remote_unit;
    Unit* unit = make_local(type, position, rotation, network_id);
    // A saved unit of a game without a session comes without an id.
    if (unit && network_id >= 0 && network_id < MAX_UNIT_ID)
        _unit_map[uint16_t(network_id)] = unit;
    return unit;
}

Unit* UnitSynchronizer::spawn_unit(kvl::idstring name, const kvl::Vector3& position, const kvl::GQuat& rotation,
                                   int32_t network_id) {
    Network* network = Network::instance();
    if (!network || !synchronizing(*network))
        return make_local(name, position, rotation, network_id);
    const UnitData* data = unit_data(name);
    if (!data)
        return nullptr;
    const int32_t kind = data->network_sync;
    if (kind == UNIT_SYNC_NONE || kind == UNIT_SYNC_HUSK || kind == UNIT_SYNC_SAVE)
        return make_local(name, position, rotation, network_id);
    if (network->is_client()) {
        if (kind != UNIT_SYNC_CLIENT)
            return nullptr;
        const uint16_t client_id = _next_client_id++;
        network->connection(network->server())
            .send(make_packet<ClientSpawnUnitPacket>(name.c_str(), position, rotation, client_id));
        Unit* unit = make_local(name, position, rotation, network_id);
        if (unit) {
            unit->set_client_id(client_id);
            _client_spawns[client_id] = unit;
        }
        return unit;
    }
    const uint16_t id = next_unit_id();
    network->send_to_clients(make_packet<SpawnUnitPacket>(name.c_str(), position, rotation, id));
    Unit* unit = make_local(name, position, rotation, id);
    if (!unit)
        return nullptr;
    if (kind == UNIT_SYNC_CLIENT)
        _owned.insert(unit);
    _unit_map[id] = unit;
    return unit;
}

void UnitSynchronizer::remove_and_destroy(Unit* unit) {
    remove_unit(unit);
    if (_world)
        _world->destroy_unit(unit);
}

void UnitSynchronizer::delete_unit(Unit* unit) {
    if (!unit)
        return;
    Network* network = Network::instance();
    if (unit->network_id() < 0 || unit->detached() || !network || network->is_disconnected()) {
        remove_and_destroy(unit);
        return;
    }
    if (network->is_client()) {
        // The server's unspawn deletes an owned unit; others are not ours to delete.
        if (owns(unit))
            network->connection(network->server()).send(make_packet<ClientUnspawnUnitPacket>(unit));
        return;
    }
    network->send_to_clients(make_packet<UnspawnUnitPacket>(uint16_t(unit->network_id())));
    remove_and_destroy(unit);
}

Unit* UnitSynchronizer::respawn_unit(kvl::idstring name, const kvl::Vector3& position, const kvl::GQuat& rotation,
                                     int32_t network_id, bool mass_unit) {
    const UnitData* data = unit_data(name);
    if (!data || data->network_sync == UNIT_SYNC_NONE || data->network_sync == UNIT_SYNC_SPAWN)
        return nullptr;
    Unit* unit = make_remote(*data, position, rotation, network_id);
    if (MassUnitManagerInterface* mass_units = MassUnitManagerInterface::instance(); unit && mass_unit && mass_units)
        mass_units->adopt_unit(*unit);
    return unit;
}

void UnitSynchronizer::remove_unit(Unit* unit) {
    if (!unit)
        return;
    if (auto found = _unit_map.find(uint16_t(unit->network_id()));
        unit->network_id() >= 0 && found != _unit_map.end() && found->second == unit) {
        _unit_map.erase(found);
        forget_places(uint16_t(unit->network_id()));
    }
    _owned.erase(unit);
    _owners.erase(unit);
    _synchronizers.erase(unit);
    std::erase_if(_client_spawns, [unit](const auto& entry) { return entry.second == unit; });
    for (auto it = _client_units.begin(); it != _client_units.end(); ++it) {
        if (it->second == unit) {
            _client_units.erase(it);
            break;
        }
    }
}

void UnitSynchronizer::reset() {
    _unit_map.clear();
    _owned.clear();
    _owners.clear();
    _client_units.clear();
    _sent_bodies.clear();
    _acknowledged_positions.clear();
    _synchronizers.clear();
    _table_records.clear();
    // A new session numbers its units and clients from the start, and no
    // spawn a client asked for outlives the session it was asked in.
    _client_spawns.clear();
    _next_unit_id = 0;
    _next_client_id = 0;
}

Unit* UnitSynchronizer::spawn_unit_on_client(Connection& client, kvl::idstring name, const kvl::Vector3& position,
                                             const kvl::GQuat& rotation) {
    Network* network = Network::instance();
    if (!network || !network->is_server())
        return nullptr;
    if (client.peer().is_loopback())
        return spawn_unit(name, position, rotation);
    const UnitData* data = unit_data(name);
    if (!data || data->network_sync != UNIT_SYNC_CLIENT)
        return nullptr;
    const uint16_t id = next_unit_id();
    client.send(make_packet<SpawnUnitOnClientPacket>(name.c_str(), position, rotation, id));
    network->send_to_clients_except(make_packet<SpawnUnitPacket>(name.c_str(), position, rotation, id), client);
    Unit* unit = make_remote(*data, position, rotation, id);
    if (unit)
        _owners[unit] = client.peer();
    return unit;
}

Unit* UnitSynchronizer::unit_by_id(int32_t network_id) const {
    if (network_id < 0)
        return nullptr;
    auto found = _unit_map.find(uint16_t(network_id));
    return found == _unit_map.end() || network_id > 0xFFFF ? nullptr : found->second;
}

int32_t UnitSynchronizer::client_id_of(const Unit* unit) const {
    for (const auto& [client_id, waiting] : _client_spawns)
        if (waiting == unit)
            return client_id;
    return -1;
}

Unit* UnitSynchronizer::client_unit(const Address& client, int32_t client_id) const {
    if (client_id < 0 || client_id > 0xFFFF)
        return nullptr;
    auto found = _client_units.find(ClientKey{client.steam_id, uint16_t(client_id)});
    return found == _client_units.end() ? nullptr : found->second;
}

Address UnitSynchronizer::owner_of(const Unit* unit) const {
    auto found = _owners.find(const_cast<Unit*>(unit));
    return found == _owners.end() ? kvl::network::steam::UDPSocket::make_loopback() : found->second;
}

bool UnitSynchronizer::from_my_server(const Connection& from) {
    const Network* network = Network::instance();
    return network && network->is_my_server(from.peer());
}

bool UnitSynchronizer::from_my_client(const Connection& from) {
    const Network* network = Network::instance();
    return network && network->is_my_client(from.peer());
}

void UnitSynchronizer::on_spawn_unit(Connection& from, kvl::idstring name, const kvl::Vector3& position,
                                     const kvl::GQuat& rotation, uint16_t network_id) {
    if (!from_my_server(from))
        return;
    const UnitData* data = unit_data(name);
    if (valid_network_id(network_id) && data && data->network_sync >= UNIT_SYNC_BODIES)
        make_remote(*data, position, rotation, network_id);
    from.send(make_packet<UnitSpawnedPacket>(network_id));
}

void UnitSynchronizer::on_spawn_unit_on_client(Connection& from, kvl::idstring name, const kvl::Vector3& position,
                                               const kvl::GQuat& rotation, uint16_t network_id) {
    if (!from_my_server(from) || !valid_network_id(network_id))
        return;
    Unit* unit = make_local(name, position, rotation, network_id);
    if (!unit)
        return;
    _unit_map[network_id] = unit;
    _owned.insert(unit);
}

void UnitSynchronizer::on_assign_client_unit_id(Connection& from, uint16_t client_id, uint16_t network_id) {
    if (!from_my_server(from) || !valid_network_id(network_id))
        return;
    auto waiting = _client_spawns.find(client_id);
    if (waiting == _client_spawns.end())
        return;
    Unit* unit = waiting->second;
    _client_spawns.erase(waiting);
    if (!unit)
        return;
    unit->set_network_id(network_id);
    unit->set_client_id(-1);
    _unit_map[network_id] = unit;
    _owned.insert(unit);
}

void UnitSynchronizer::on_unspawn_unit(Connection& from, uint16_t network_id) {
    if (!from_my_server(from) || !valid_network_id(network_id))
        return;
    if (Unit* unit = unit_by_id(network_id))
        remove_and_destroy(unit);
}

void UnitSynchronizer::on_client_spawn_unit(Connection& from, kvl::idstring name, const kvl::Vector3& position,
                                            const kvl::GQuat& rotation, uint16_t client_id) {
    if (!from_my_client(from))
        return;
    Network& network = *Network::instance();
    const uint16_t id = next_unit_id();
    network.send_to_clients_except(make_packet<SpawnUnitPacket>(name.c_str(), position, rotation, id), from);
    from.send(make_packet<AssignClientUnitIdPacket>(client_id, id));
    from.send(make_packet<UnitSpawnedPacket>(client_id));
    const UnitData* data = unit_data(name);
    if (!data)
        return;
    if (Unit* unit = make_remote(*data, position, rotation, id)) {
        _owners[unit] = from.peer();
        _client_units[ClientKey{from.peer().steam_id, client_id}] = unit;
    }
}

void UnitSynchronizer::on_client_unspawn_unit(Connection& from, Unit* unit) {
    if (!unit || !from_my_client(from))
        return;
    auto owner = _owners.find(unit);
    if (owner != _owners.end() && owner->second.steam_id == from.peer().steam_id)
        delete_unit(unit);
}
