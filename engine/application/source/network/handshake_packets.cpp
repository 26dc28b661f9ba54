#include "network/handshake_packets.h"

#include "network/connection.h"
#include "network/simple_packet.h"

#include "korvelx/utility/log.h"

#include <charconv>
#include <cstring>

void WantsToSendOrderedPacket::handle(Connection& connection, uint16_t) { connection.on_wants_to_send_ordered(); }

void WantsToSendOrderedPacket::on_delivered(Connection& connection, uint16_t) {
    connection.on_wants_to_send_ordered_delivered();
}

void CannotReceiveOrderedPacket::handle(Connection& connection, uint16_t) { connection.on_cannot_receive_ordered(); }

void DebugStringPacket::handle(Connection& connection, uint16_t) {
    // The line goes to the channel in one write where it fits: each insertion
    // takes the channel's lock, and a stream of these strings is a line a message.
    char line[64 + 256];
    if (_value.size() > 256) {
        kvl::log_inf << connection.peer().steam_id << ":" << connection.peer().port << " " << _value << std::endl;
        return;
    }
    char* end = std::to_chars(line, line + 32, connection.peer().steam_id).ptr;
    *end++ = ':';
    end = std::to_chars(end, end + 16, connection.peer().port).ptr;
    *end++ = ' ';
    std::memcpy(end, _value.data(), _value.size());
    end += _value.size();
    *end++ = '\n';
    kvl::log_inf.write(line, end - line);
}
