#include "network/handshake_packets.h"

#include "network/connection.h"
#include "network/simple_packet.h"

#include "korvelx/utility/log.h"

void WantsToSendOrderedPacket::handle(Connection& connection, uint16_t) { connection.on_wants_to_send_ordered(); }

void WantsToSendOrderedPacket::on_delivered(Connection& connection, uint16_t) {
    connection.on_wants_to_send_ordered_delivered();
}

void CannotReceiveOrderedPacket::handle(Connection& connection, uint16_t) { connection.on_cannot_receive_ordered(); }

void DebugStringPacket::handle(Connection& connection, uint16_t) {
    kvl::log_inf << connection.peer().steam_id << ":" << connection.peer().port << " " << _value << std::endl;
}
