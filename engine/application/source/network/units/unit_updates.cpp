// Each frame's state for one peer: the server sends every client the bodies
// and places of the network units (bodies within the connection's budget, in
// turn), a client sends the server those of the units it owns.
#include "network/units/unit_synchronizer.h"
#include "network/units/sync_clock.h"

#include "network/connection.h"
#include "network/network.h"
#include "network/unit_packets.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"
#include "world/unit_data.h"

namespace {

bool model_awake(const Unit& unit) { return unit.scene_model() && unit.scene_model()->awake(); }

template <class PacketList>
void send_each(Connection& connection, const PacketList& packets) {
    for (const auto& packet : packets)
        connection.send(packet.get());
}

} // namespace

bool UnitSynchronizer::position_changed(const Unit& unit, const kvl::Vector3& position, Connection& connection) const {
    if (owner_of(&unit).steam_id == connection.peer().steam_id)
        return false;
    auto acknowledged = _acknowledged_positions.find(
        PeerUnitKey{uint16_t(unit.network_id()), connection.peer().steam_id});
    if (acknowledged == _acknowledged_positions.end())
        return true;
    return !UnitPositionPacket::same_packed_position(position, acknowledged->second);
}

void UnitSynchronizer::add_unit_record(Connection& connection, Unit& unit, RecordPackets& records) {
    const UnitData* data = unit_data(unit.type_name());
    if (data && data->sync_rotation) {
        if (records.units.empty() || records.units.back()->is_full())
            records.units.push_back(make_packet<UnitPacket>(sync_game_time()));
        records.units.back()->add(UnitRecord{unit.network_id(), unit.position(), unit.rotation()});
        return;
    }
    if (!position_changed(unit, unit.position(), connection))
        return;
    if (_position_wait_start == 0.0f)
        _position_wait_start = sync_wall_time();
    if (records.positions.empty() || records.positions.back()->is_full())
        records.positions.push_back(make_packet<UnitPositionPacket>(sync_game_time()));
    records.positions.back()->add(UnitPositionRecord{unit.network_id(), unit.position()});
}

void UnitSynchronizer::send_records(Connection& connection, const std::vector<PacketRef<BodyPacket>>& bodies,
                                    const RecordPackets& records) {
    send_each(connection, bodies);
    send_each(connection, records.units);
    send_each(connection, records.positions);
}

void UnitSynchronizer::send_updates_to_client(Connection& connection) {
    _body_list.clear();
    _record_list.clear();
    _table_list.clear();
    for (const auto& [id, unit] : _unit_map) {
        const UnitData* data = unit_data(unit->type_name());
        const int32_t kind = data ? data->network_sync : UNIT_SYNC_NONE;
        if (kind < UNIT_SYNC_BODIES || kind > UNIT_SYNC_UNIT)
            continue;
        if (!data->sync_tables.empty())
            _table_list.push_back(unit);
        if (!model_awake(*unit) || unit->link_parent())
            continue;
        const bool bodies = kind == UNIT_SYNC_BODIES ||
                            (kind == UNIT_SYNC_CLIENT && unit->driving() == Unit::DRIVING_ORIENTATION_OBJECT);
        (bodies ? _body_list : _record_list).push_back(unit);
    }
    std::vector<PacketRef<BodyPacket>> body_packets;
    const int32_t n = int32_t(_body_list.size());
    int32_t bytes = 0;
    for (int32_t visited = 0; visited < n && bytes < connection.settings().sync_budget; ++visited) {
        const int32_t at = ((connection.round_robin() % n) + n) % n;
        add_unit_bodies(connection, *_body_list[size_t(at)], body_packets, &bytes);
        connection.set_round_robin(at + 1);
    }
    RecordPackets records;
    for (Unit* unit : _record_list)
        add_unit_record(connection, *unit, records);
    send_records(connection, body_packets, records);
    for (Unit* unit : _table_list)
        send_tables(connection, *unit, true);
}

void UnitSynchronizer::send_updates_to_server(Connection& connection) {
    std::vector<PacketRef<BodyPacket>> body_packets;
    RecordPackets records;
    for (Unit* unit : _owned) {
        if (unit->network_id() < 0 || unit->link_parent())
            continue;
        if (unit->driving() == Unit::DRIVING_ORIENTATION_OBJECT)
            add_unit_bodies(connection, *unit, body_packets);
        else
            add_unit_record(connection, *unit, records);
    }
    send_records(connection, body_packets, records);
    for (Unit* unit : _owned)
        if (unit->network_id() >= 0)
            send_tables(connection, *unit, false);
}

void UnitSynchronizer::on_positions_delivered(const UnitPositionPacket& packet, const Address& peer) {
    _position_wait_start = 0.0f;
    for (const UnitPositionRecord& record : packet.records())
        if (record.network_id >= 0)
            _acknowledged_positions[PeerUnitKey{uint16_t(record.network_id), peer.steam_id}] = record.position;
}

float UnitSynchronizer::time_since_position_ack() const {
    return _position_wait_start == 0.0f ? 0.0f : sync_wall_time() - _position_wait_start;
}
