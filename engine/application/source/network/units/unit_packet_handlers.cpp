// The spawn, unspawn and id packets hand themselves to the unit registry,
// which checks the sender's role.
#include "network/connection.h"
#include "network/session_packets.h"
#include "network/simple_packet.h"
#include "network/unit_packets.h"
#include "network/units/unit_synchronizer.h"

void SpawnUnitPacket::handle(Connection& connection, uint16_t) {
    UnitSynchronizer::instance().on_spawn_unit(connection, kvl::idstring(_unit_name.c_str()), _position, _rotation,
                                               _unit_id);
}

void ClientSpawnUnitPacket::handle(Connection& connection, uint16_t) {
    UnitSynchronizer::instance().on_client_spawn_unit(connection, kvl::idstring(_unit_name.c_str()), _position,
                                                      _rotation, _unit_id);
}

void SpawnUnitOnClientPacket::handle(Connection& connection, uint16_t) {
    UnitSynchronizer::instance().on_spawn_unit_on_client(connection, kvl::idstring(_unit_name.c_str()), _position,
                                                         _rotation, _unit_id);
}

void ClientUnspawnUnitPacket::handle(Connection& connection, uint16_t) {
    UnitSynchronizer::instance().on_client_unspawn_unit(connection, _reference.resolve(&connection));
}

void AssignClientUnitIdPacket::handle(Connection& connection, uint16_t) {
    UnitSynchronizer::instance().on_assign_client_unit_id(connection, _client_id, _network_id);
}

void UnspawnUnitPacket::handle(Connection& connection, uint16_t) {
    UnitSynchronizer::instance().on_unspawn_unit(connection, _value);
}

void BodyPacket::handle(Connection& connection, uint16_t datagram) {
    UnitSynchronizer::instance().on_body_packet(connection, *this, datagram);
}

void UnitPacket::handle(Connection& connection, uint16_t) {
    UnitSynchronizer::instance().on_unit_packet(connection, *this);
}

void UnitPositionPacket::handle(Connection& connection, uint16_t) {
    UnitSynchronizer::instance().on_unit_position_packet(connection, *this);
}

void UnitPositionPacket::on_delivered(Connection& connection, uint16_t) {
    UnitSynchronizer::instance().on_positions_delivered(*this, connection.peer());
}
