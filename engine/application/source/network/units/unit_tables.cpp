// Synchronised tables: the script extensions a unit type names travel to
// every peer unreliably, packed each frame and sent until a copy equal to
// the current one was acknowledged.
#include "network/units/unit_synchronizer.h"

#include "network/connection.h"
#include "network/network.h"
#include "network/rpc_codec.h"
#include "network/rpc_declarations.h"
#include "network/rpc_packets.h"
#include "network/session_packets.h"
#include "world/unit.h"
#include "world/unit_data.h"

#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/interpreter.h"

namespace {

const RpcTable* declared_table(int32_t index) {
    const RpcDeclarations* declarations = rpc_wire::declarations();
    if (!declarations || index < 0 || index >= declarations->table_count())
        return nullptr;
    return &declarations->table(index);
}

} // namespace

void UnitSynchronizer::send_tables(Connection& connection, Unit& unit, bool server_packets) {
    const UnitData* data = unit_data(unit.type_name());
    lua_State* L = kvl::LuaInterpreter::main_lua_state();
    if (!data || !L)
        return;
    const RpcDeclarations* declarations = rpc_wire::declarations();
    for (kvl::idstring name : data->sync_tables) {
        const int32_t index = declarations ? declarations->table_index(name) : -1;
        std::vector<uint8_t> fields;
        if (const RpcTable* table = declared_table(index)) {
            kvl::script::StackGuard guard(L);
            unit.push_extension(name, L);
            fields = rpc_pack_table_fields(*table, L, -1);
        }
        TablePacket* packet = server_packets
                                  ? static_cast<TablePacket*>(make_packet<ServerTablePacket>(&unit, name,
                                                                                             _table_generation,
                                                                                             std::move(fields)))
                                  : make_packet<ClientTablePacket>(&unit, name, _table_generation, std::move(fields));
        // An undeclared table was logged by the packet and cannot be packed.
        if (packet->table_index() < 0)
            continue;
        packet->packed_size();
        if (server_packets && owner_of(&unit).steam_id == connection.peer().steam_id)
            continue;
        if (table_changed(*packet, connection))
            connection.send(packet);
    }
}

bool UnitSynchronizer::table_changed(const TablePacket& packet, const Connection& connection) const {
    const Unit* unit = packet.unit().resolve();
    if (!unit || unit->network_id() < 0)
        return true;
    auto recorded = _table_records.find(
        TableKey{connection.peer().steam_id, uint32_t(unit->network_id()), packet.table_index()});
    if (recorded == _table_records.end())
        return true;
    const TablePacket& last = *recorded->second;
    return last.unit().resolve() != unit || last.generation() != packet.generation() ||
           !last.same_payload(packet);
}

void UnitSynchronizer::on_table_delivered(TablePacket& packet, const Address& peer) {
    const Unit* unit = packet.unit().resolve();
    if (!unit || unit->network_id() < 0)
        return;
    _table_records[TableKey{peer.steam_id, uint32_t(unit->network_id()), packet.table_index()}] = &packet;
}

void UnitSynchronizer::forget_tables(const Address& peer) {
    std::erase_if(_table_records, [&peer](const auto& entry) { return entry.first.steam_id == peer.steam_id; });
}

void UnitSynchronizer::on_table_packet(Connection& from, const TablePacket& packet, bool from_server) {
    Unit* unit = packet.unit().resolve(&from);
    if (!unit || owns(unit))
        return;
    // Only the server speaks for its units, and only a unit's owner for it.
    if (from_server ? !from_my_server(from) : owner_of(unit).steam_id != from.peer().steam_id)
        return;
    const RpcTable* table = declared_table(packet.table_index());
    lua_State* L = kvl::LuaInterpreter::main_lua_state();
    if (!table || !L)
        return;
    kvl::script::StackGuard guard(L);
    unit->push_extension(packet.table_name(), L);
    if (lua_istable(L, -1))
        rpc_copy_table_fields(*table, packet.fields().data(), packet.fields().size(), L, -1, &from);
}

void UnitSynchronizer::on_unit_spawned(Connection& from, uint32_t network_id) {
    if (!from_my_client(from) || network_id >= MAX_UNIT_ID)
        return;
    const Unit* unit = unit_by_id(int32_t(network_id));
    const UnitData* data = unit ? unit_data(unit->type_name()) : nullptr;
    if (data && !data->sync_tables.empty())
        raise_table_generation();
}

void TablePacket::on_delivered(Connection& connection, uint16_t) {
    UnitSynchronizer::instance().on_table_delivered(*this, connection.peer());
}

void ClientTablePacket::handle(Connection& connection, uint16_t) {
    UnitSynchronizer::instance().on_table_packet(connection, *this, false);
}

void ServerTablePacket::handle(Connection& connection, uint16_t) {
    UnitSynchronizer::instance().on_table_packet(connection, *this, true);
}

void UnitSpawnedPacket::handle(Connection& connection, uint16_t) {
    UnitSynchronizer::instance().on_unit_spawned(connection, unit_id());
}
