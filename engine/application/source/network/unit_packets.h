#pragma once
// Packets that spawn, remove and move units: spawn messages and the
// bit-packed body, unit and unit position records.
#include "network/packet.h"
#include "network/unit_reference.h"

#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include <string>
#include <vector>

class Unit;

class SpawnUnitPacket : public Packet {
public:
    SpawnUnitPacket() = default;
    SpawnUnitPacket(std::string unit_name, const kvl::Vector3& position, const kvl::GQuat& rotation, uint16_t unit_id)
        : _unit_name(std::move(unit_name)), _position(position), _rotation(rotation), _unit_id(unit_id) {}
    int32_t kind() const override { return 7; }
    DeliveryMode delivery() const override { return ordered; }
    void pack(kvl::BytePacker& packer) const override;
    void unpack(kvl::ByteUnpacker& unpacker, Connection* connection) override;
    void print(std::ostream& out) const override { out << "[SpawnUnitPacket " << _unit_id << "]"; }
    void handle(Connection& connection, uint16_t datagram) override;

    const std::string& unit_name() const { return _unit_name; }
    const kvl::Vector3& position() const { return _position; }
    const kvl::GQuat& rotation() const { return _rotation; }
    uint16_t unit_id() const { return _unit_id; }

protected:
    std::string _unit_name;
    kvl::Vector3 _position;
    kvl::GQuat _rotation;
    uint16_t _unit_id = 0;
};

class ClientSpawnUnitPacket : public SpawnUnitPacket {
public:
    using SpawnUnitPacket::SpawnUnitPacket;
    int32_t kind() const override { return 10; }
    void print(std::ostream& out) const override { out << "[ClientSpawnUnitPacket " << _unit_id << "]"; }
    void handle(Connection& connection, uint16_t datagram) override;
};

class SpawnUnitOnClientPacket : public SpawnUnitPacket {
public:
    using SpawnUnitPacket::SpawnUnitPacket;
    int32_t kind() const override { return 21; }
    void print(std::ostream& out) const override { out << "[SpawnUnitOnClientPacket " << _unit_id << "]"; }
    void handle(Connection& connection, uint16_t datagram) override;
};

class ClientUnspawnUnitPacket : public Packet {
public:
    ClientUnspawnUnitPacket() = default;
    explicit ClientUnspawnUnitPacket(const Unit* unit) : _reference(UnitReference::of(unit)) {}
    int32_t kind() const override { return 20; }
    DeliveryMode delivery() const override { return ordered; }
    void pack(kvl::BytePacker& packer) const override;
    void unpack(kvl::ByteUnpacker& unpacker, Connection* connection) override;
    void print(std::ostream& out) const override;
    void handle(Connection& connection, uint16_t datagram) override;
    const UnitReference& reference() const { return _reference; }

private:
    UnitReference _reference;
};

struct BodyRecord {
    int32_t index = 0;
    kvl::Vector3 position;
    kvl::GQuat rotation;
    kvl::Vector3 linear_velocity;
    kvl::Vector3 angular_velocity;
};

class BodyPacket : public Packet {
public:
    struct UnitEntry {
        int32_t network_id = -1;
        std::vector<BodyRecord> bodies;
    };

    int32_t kind() const override { return 9; }
    void pack(kvl::BytePacker& packer) const override;
    void unpack(kvl::ByteUnpacker& unpacker, Connection* connection) override;
    void print(std::ostream& out) const override { out << "[BodyPacket]"; }
    void handle(Connection& connection, uint16_t datagram) override;

    void set_unit(int32_t network_id) { _current_unit = network_id; }
    // Adds to the current unit's entry, beginning a new one when needed.
    void add_body(const BodyRecord& body);
    // 64 unit entries, past 11000 bits, or no room for one more body in a
    // new unit entry within a datagram.
    bool is_full() const;
    int32_t size_in_bits() const { return _size_in_bits; }
    int32_t estimated_bytes() const { return _size_in_bits / 8; }
    const std::vector<UnitEntry>& entries() const { return _entries; }

private:
    std::vector<UnitEntry> _entries;
    int32_t _current_unit = -1;
    int32_t _size_in_bits = 6;
};

struct UnitRecord {
    int32_t network_id = -1;
    kvl::Vector3 position;
    kvl::GQuat rotation;
};

class UnitPacket : public Packet {
public:
    UnitPacket() = default;
    explicit UnitPacket(float time) : _time(time) {}
    int32_t kind() const override { return 12; }
    void pack(kvl::BytePacker& packer) const override;
    void unpack(kvl::ByteUnpacker& unpacker, Connection* connection) override;
    void print(std::ostream& out) const override { out << "[UnitPacket]"; }
    void handle(Connection& connection, uint16_t datagram) override;

    void add(const UnitRecord& record) { _records.push_back(record); }
    // 256 records, past 11000 bits, or no room for one more record within a
    // datagram (103 records).
    bool is_full() const;
    float time() const { return _time; }
    const std::vector<UnitRecord>& records() const { return _records; }

private:
    float _time = 0.0f;
    std::vector<UnitRecord> _records;
};

struct UnitPositionRecord {
    int32_t network_id = -1;
    kvl::Vector3 position;
};

class UnitPositionPacket : public Packet {
public:
    UnitPositionPacket() = default;
    explicit UnitPositionPacket(float time) : _time(time) {}
    int32_t kind() const override { return 18; }
    bool is_tracked() const override { return true; }
    void pack(kvl::BytePacker& packer) const override;
    void unpack(kvl::ByteUnpacker& unpacker, Connection* connection) override;
    void print(std::ostream& out) const override { out << "[UnitPositionPacket]"; }
    void handle(Connection& connection, uint16_t datagram) override;
    void on_delivered(Connection& connection, uint16_t datagram) override;
    // Whether the two positions pack to the same bytes.
    static bool same_packed_position(const kvl::Vector3& a, const kvl::Vector3& b);

    void add(const UnitPositionRecord& record) { _records.push_back(record); }
    // 256 records, past 11000 bits, or no room for one more record within a
    // datagram (144 records).
    bool is_full() const;
    float time() const { return _time; }
    const std::vector<UnitPositionRecord>& records() const { return _records; }

private:
    float _time = 0.0f;
    std::vector<UnitPositionRecord> _records;
};
