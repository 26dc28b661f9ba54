#include "network/packet_receivers.h"

#include "network/connection.h"

#include "korvelx/utility/error.h"

void UnreliablePacketReceiver::receive(Packet& packet, uint16_t datagram, Connection& connection) {
    connection.hand_on(packet, datagram);
}

void ReliablePacketReceiver::receive(Packet& packet, uint16_t datagram, Connection& connection) {
    if (!_duplicate)
        connection.hand_on(packet, datagram);
}

int32_t ReliablePacketReceiver::offset_of(uint16_t id) const {
    return id >= _base ? int32_t(id) - _base : int32_t(id) - _base + 65536;
}

void ReliablePacketReceiver::advance(uint16_t id) {
    while (offset_of(id) >= BUFFER_SIZE) {
        _window[_head] = 0;
        _head = (_head + 1) % WORDS;
        _base = (_base + 32) % 65536;
    }
}

bool ReliablePacketReceiver::test(uint16_t id) const {
    const int32_t o = offset_of(id);
    KVL_CHECK_MSG(o < BUFFER_SIZE, "Unexpected offset.");
    return (_window[(_head + o / 32) % WORDS] >> (o % 32)) & 1u;
}

void ReliablePacketReceiver::mark(uint16_t id) {
    const int32_t o = offset_of(id);
    KVL_CHECK_MSG(o < BUFFER_SIZE, "Unexpected offset.");
    _window[(_head + o / 32) % WORDS] |= 1u << (o % 32);
}

void ReliablePacketReceiver::on_group_id(uint16_t id) {
    advance(id);
    _duplicate = test(id);
    mark(id);
}

void OrderedPacketReceiver::on_sequence(uint16_t sequence) {
    if (sequence == _expected) {
        _mode = deliver;
        _expected = static_cast<uint16_t>(_expected + 1);
    } else if (uint16_t(sequence - _expected) >= 1000) {
        // Delivered already, or too far ahead.
        _mode = discard;
    } else {
        _mode = hold_back;
        _held.push_back(HeldGroup{sequence, {}});
    }
}

void OrderedPacketReceiver::receive(Packet& packet, uint16_t datagram, Connection& connection) {
    if (_mode == deliver)
        connection.hand_on(packet, datagram);
    else if (_mode == hold_back)
        _held.back().packets.push_back(HeldPacket{PacketRef<Packet>(&packet), datagram});
}

void OrderedPacketReceiver::deliver_held(Connection& connection) {
    for (size_t i = 0; i < _held.size();) {
        if (_held[i].sequence == _expected) {
            HeldGroup group = std::move(_held[i]);
            _held.erase(_held.begin() + std::ptrdiff_t(i));
            _expected = static_cast<uint16_t>(_expected + 1);
            for (const HeldPacket& held : group.packets)
                connection.hand_on(*held.packet, held.datagram);
            i = 0;
        } else if (uint16_t(_held[i].sequence - _expected) > 1000) {
            _held.erase(_held.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }
}
