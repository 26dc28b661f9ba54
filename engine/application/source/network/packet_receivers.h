#pragma once
// The receive side of a connection: unreliable packets are handled at once,
// reliable ones once per group id, ordered ones in sequence.
#include "network/packet_senders.h"

#include <cstdint>
#include <vector>

// A received packet is handed over with the number of its datagram; only
// what is held back keeps a reference.
class PacketReceiver {
public:
    virtual ~PacketReceiver() = default;
    virtual void receive(Packet& packet, uint16_t datagram, Connection& connection) = 0;
};

class UnreliablePacketReceiver : public PacketReceiver {
public:
    void receive(Packet& packet, uint16_t datagram, Connection& connection) override;
};

// Remembers which of the last 800 group ids arrived.
class ReliablePacketReceiver : public PacketReceiver {
public:
    static constexpr int32_t WORDS = 25;
    static constexpr int32_t BUFFER_SIZE = WORDS * 32;

    void receive(Packet& packet, uint16_t datagram, Connection& connection) override;
    // On a group id: moves the window so the id lies in it, then notes
    // whether the id arrived before and marks it.
    void on_group_id(uint16_t id);
    bool duplicate() const { return _duplicate; }
    int32_t base() const { return _base; }

private:
    int32_t offset_of(uint16_t id) const;
    void advance(uint16_t id);
    bool test(uint16_t id) const;
    void mark(uint16_t id);

    bool _duplicate = false;
    uint32_t _window[WORDS] = {};
    int32_t _head = 0;
    int32_t _base = 0;
};

class OrderedPacketReceiver : public PacketReceiver {
public:
    enum Mode : int32_t { hold_back = 0, discard = 1, deliver = 2 };
    struct HeldPacket {
        PacketRef<Packet> packet;
        uint16_t datagram = 0;
    };
    struct HeldGroup {
        uint16_t sequence = 0;
        std::vector<HeldPacket> packets;
    };

    void receive(Packet& packet, uint16_t datagram, Connection& connection) override;
    // The sequence number of the group whose packets follow.
    void on_sequence(uint16_t sequence);
    // Handles held groups that the gap before them no longer holds back.
    void deliver_held(Connection& connection);

    uint16_t expected() const { return _expected; }
    int32_t mode() const { return _mode; }
    size_t held_groups() const { return _held.size(); }

private:
    uint16_t _expected = 0;
    int32_t _mode = discard;
    std::vector<HeldGroup> _held;
};
