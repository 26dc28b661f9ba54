#pragma once
// Packets of the session's own traffic: presence, pings, saved-game transfer,
// authentication and spawn answers.
#include "network/packet.h"

#include <vector>

// A packet without payload.
template <int Kind, int Delivery, bool Tracked>
class EmptyPacket : public Packet {
public:
    int32_t kind() const override { return Kind; }
    DeliveryMode delivery() const override { return static_cast<DeliveryMode>(Delivery); }
    bool is_tracked() const override { return Tracked || Delivery != unreliable; }
    void pack(kvl::BytePacker&) const override {}
    void unpack(kvl::ByteUnpacker&, Connection*) override {}
};

class PingPacket : public EmptyPacket<15, unreliable, true> {
public:
    void print(std::ostream& out) const override { out << "[PingPacket]"; }
};
class IAmServerPacket : public EmptyPacket<16, unreliable, false> {
public:
    void print(std::ostream& out) const override { out << "[IAmServerPacket]"; }
    void handle(Connection& connection, uint16_t datagram) override;
};
class IAmClientPacket : public EmptyPacket<17, unreliable, false> {
public:
    void print(std::ostream& out) const override { out << "[IAmClientPacket]"; }
    void handle(Connection& connection, uint16_t datagram) override;
};
class SaveGameReceivedPacket : public EmptyPacket<24, reliable, false> {
public:
    void print(std::ostream& out) const override { out << "[SaveGameReceivedPacket]"; }
    void handle(Connection& connection, uint16_t datagram) override;
};
class IAmServerPacketPing : public EmptyPacket<27, unreliable, false> {
public:
    void print(std::ostream& out) const override { out << "[IAmServerPacketPing]"; }
    void handle(Connection& connection, uint16_t datagram) override;
};

class AssignClientUnitIdPacket : public Packet {
public:
    AssignClientUnitIdPacket() = default;
    AssignClientUnitIdPacket(uint16_t client_id, uint16_t network_id) : _client_id(client_id), _network_id(network_id) {}
    int32_t kind() const override { return 11; }
    DeliveryMode delivery() const override { return ordered; }
    void pack(kvl::BytePacker& packer) const override;
    void unpack(kvl::ByteUnpacker& unpacker, Connection* connection) override;
    void print(std::ostream& out) const override;
    void handle(Connection& connection, uint16_t datagram) override;
    uint16_t client_id() const { return _client_id; }
    uint16_t network_id() const { return _network_id; }

private:
    uint16_t _client_id = 0;
    uint16_t _network_id = 0;
};

class UnitSpawnedPacket : public Packet {
public:
    UnitSpawnedPacket() = default;
    explicit UnitSpawnedPacket(uint32_t unit_id) : _unit_id(unit_id) {}
    int32_t kind() const override { return 25; }
    DeliveryMode delivery() const override { return reliable; }
    void pack(kvl::BytePacker& packer) const override { packer.write_u32(_unit_id); }
    void unpack(kvl::ByteUnpacker& unpacker, Connection*) override { _unit_id = unpacker.read_u32(); }
    void print(std::ostream& out) const override { out << "[UnitSpawnedPacket]"; }
    void handle(Connection& connection, uint16_t datagram) override;
    uint32_t unit_id() const { return _unit_id; }

private:
    uint32_t _unit_id = 0;
};

class SaveGameSegmentPacket : public Packet {
public:
    static constexpr uint32_t SEGMENT_BYTES = 1100;
    static constexpr uint32_t MAX_TOTAL_SIZE = 32767u * SEGMENT_BYTES;

    SaveGameSegmentPacket() = default;
    // Copies the segment's bytes out of the whole saved game.
    SaveGameSegmentPacket(uint16_t transfer_id, uint16_t index, const uint8_t* game, uint32_t total_size);
    int32_t kind() const override { return 19; }
    DeliveryMode delivery() const override { return ordered; }
    void pack(kvl::BytePacker& packer) const override;
    void unpack(kvl::ByteUnpacker& unpacker, Connection* connection) override;
    void print(std::ostream& out) const override;
    void handle(Connection& connection, uint16_t datagram) override;

    // The segment's byte count: 1100, or what is left of the game at its offset.
    static uint32_t segment_size(uint16_t index, uint32_t total_size);
    uint16_t transfer_id() const { return _transfer_id; }
    uint16_t index() const { return _index; }
    uint32_t total_size() const { return _total_size; }
    const std::vector<uint8_t>& data() const { return _data; }

private:
    uint16_t _transfer_id = 0;
    uint16_t _index = 0;
    uint32_t _total_size = 0;
    std::vector<uint8_t> _data;
};

class AuthSessionPacket : public Packet {
public:
    static constexpr uint32_t TICKET_BYTES = 1024;

    AuthSessionPacket() = default;
    // A longer ticket is cut to 1024 bytes.
    AuthSessionPacket(const uint8_t* ticket, uint32_t length);
    int32_t kind() const override { return 28; }
    DeliveryMode delivery() const override { return reliable; }
    void pack(kvl::BytePacker& packer) const override;
    // A length past 1024 is malformed: nothing beyond the bytes received may
    // be handed on as ticket.
    void unpack(kvl::ByteUnpacker& unpacker, Connection* connection) override;
    void print(std::ostream& out) const override { out << "[ AuthSessionPacket ]"; }
    void handle(Connection& connection, uint16_t datagram) override;
    uint32_t length() const { return _length; }
    const uint8_t* ticket() const { return _ticket; }

private:
    uint32_t _length = 0;
    // The tail past the length stays zero.
    uint8_t _ticket[TICKET_BYTES] = {};
};

class AuthSessionResultPacket : public Packet {
public:
    AuthSessionResultPacket() = default;
    explicit AuthSessionResultPacket(uint8_t result) : _result(result) {}
    int32_t kind() const override { return 29; }
    DeliveryMode delivery() const override { return reliable; }
    void pack(kvl::BytePacker& packer) const override { packer.write_u8(_result); }
    void unpack(kvl::ByteUnpacker& unpacker, Connection*) override { _result = unpacker.read_u8(); }
    void print(std::ostream& out) const override { out << "[ AuthSessionResultPacket ]"; }
    void handle(Connection& connection, uint16_t datagram) override;
    uint8_t result() const { return _result; }

private:
    uint8_t _result = 0;
};
