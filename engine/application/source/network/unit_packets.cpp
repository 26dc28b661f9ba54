#include "network/unit_packets.h"

#include "korvelx/utility/packer/bit_packer.h"
#include "korvelx/utility/packer/value_packers.h"

#include <algorithm>

namespace {

// Each bit-packed kind packs into its own 1500-byte block, on the main thread.
uint8_t g_unit_bit_block[1500];

const kvl::IntPacker& unit_network_id_packer() {
    static const kvl::IntPacker packer(-1, 4094);
    return packer;
}
const kvl::FloatPacker& unit_position_packer() {
    static const kvl::FloatPacker packer(-100000.0f, 100000.0f, 1.0f);
    return packer;
}
const kvl::FloatPacker& body_linear_packer() {
    static const kvl::FloatPacker packer(-10000.0f, 10000.0f, 10.0f);
    return packer;
}
const kvl::FloatPacker& body_angular_packer() {
    static const kvl::FloatPacker packer(-40.0f, 40.0f, 0.1f);
    return packer;
}
const kvl::RotationPacker& unit_rotation_packer() {
    static const kvl::RotationPacker packer(26);
    return packer;
}

void write_unit_vector(kvl::BitPacker& packer, const kvl::FloatPacker& quantiser, const kvl::Vector3& v) {
    quantiser.write(packer, v.x);
    quantiser.write(packer, v.y);
    quantiser.write(packer, v.z);
}

kvl::Vector3 read_unit_vector(kvl::BitUnpacker& unpacker, const kvl::FloatPacker& quantiser) {
    kvl::Vector3 v;
    v.x = quantiser.read(unpacker);
    v.y = quantiser.read(unpacker);
    v.z = quantiser.read(unpacker);
    return v;
}

kvl::Vector3 clamp_unit_vector(const kvl::Vector3& v, float limit) {
    return kvl::Vector3(std::clamp(v.x, -limit, limit), std::clamp(v.y, -limit, limit), std::clamp(v.z, -limit, limit));
}

// Whether a packet whose bit block would reach bits (after a header of
// header_bytes) still fits a datagram with its kind byte.
bool unit_packet_fits(int32_t header_bytes, int64_t bits) {
    return 1 + header_bytes + (bits + 7) / 8 <= MAX_UNRELIABLE_PACKET_BYTES;
}

void append_bit_block(kvl::BytePacker& packer, const kvl::BitPacker& bits) { packer.write(bits.data(), bits.size()); }

constexpr int32_t BODY_RECORD_BITS = 153;
constexpr int32_t BODY_ENTRY_BITS = 16;
constexpr int32_t UNIT_RECORD_BITS = 92;
constexpr int32_t POSITION_RECORD_BITS = 66;

} // namespace

void SpawnUnitPacket::pack(kvl::BytePacker& packer) const {
    packer.write_string(_unit_name);
    for (float f : {_position.x, _position.y, _position.z, _rotation.x, _rotation.y, _rotation.z, _rotation.w})
        packer.write_float(f);
    packer.write_u16(_unit_id);
}

void SpawnUnitPacket::unpack(kvl::ByteUnpacker& unpacker, Connection*) {
    _unit_name = unpacker.read_string();
    _position.x = unpacker.read_float();
    _position.y = unpacker.read_float();
    _position.z = unpacker.read_float();
    _rotation.x = unpacker.read_float();
    _rotation.y = unpacker.read_float();
    _rotation.z = unpacker.read_float();
    _rotation.w = unpacker.read_float();
    _unit_id = unpacker.read_u16();
}

void ClientUnspawnUnitPacket::pack(kvl::BytePacker& packer) const {
    uint8_t block[10];
    kvl::BitPacker bits(block, sizeof block);
    _reference.write(bits);
    append_bit_block(packer, bits);
}

void ClientUnspawnUnitPacket::unpack(kvl::ByteUnpacker& unpacker, Connection*) {
    kvl::BitUnpacker bits(unpacker.cursor(), unpacker.left());
    _reference = UnitReference::read(bits);
    unpacker.skip(bits.size());
}

void ClientUnspawnUnitPacket::print(std::ostream& out) const {
    out << "[ClientUnspawnUnitPacket " << _reference.id << "]";
}

void BodyPacket::add_body(const BodyRecord& body) {
    if (_entries.empty() || _entries.back().network_id != _current_unit || _entries.back().bodies.size() >= 16) {
        _entries.push_back(UnitEntry{_current_unit, {}});
        _size_in_bits += BODY_ENTRY_BITS;
    }
    BodyRecord held = body;
    held.position = clamp_unit_vector(body.position, 100000.0f);
    held.linear_velocity = clamp_unit_vector(body.linear_velocity, 10000.0f);
    held.angular_velocity = clamp_unit_vector(body.angular_velocity, 40.0f);
    _entries.back().bodies.push_back(held);
    _size_in_bits += BODY_RECORD_BITS;
}

bool BodyPacket::is_full() const {
    if (_entries.size() >= 64 || _size_in_bits > 11000)
        return true;
    return !unit_packet_fits(0, int64_t(_size_in_bits) + BODY_ENTRY_BITS + BODY_RECORD_BITS);
}

void BodyPacket::pack(kvl::BytePacker& packer) const {
    kvl::BitPacker bits(g_unit_bit_block, sizeof g_unit_bit_block);
    kvl::IntPacker(1, 64).write(bits, int64_t(_entries.size()));
    const kvl::IntPacker body_count(1, 16);
    const kvl::IntPacker body_index(-1, 1022);
    for (const UnitEntry& entry : _entries) {
        unit_network_id_packer().write(bits, entry.network_id);
        body_count.write(bits, int64_t(entry.bodies.size()));
        for (const BodyRecord& body : entry.bodies) {
            body_index.write(bits, body.index);
            write_unit_vector(bits, unit_position_packer(), body.position);
            unit_rotation_packer().write(bits, body.rotation);
            write_unit_vector(bits, body_linear_packer(), body.linear_velocity);
            write_unit_vector(bits, body_angular_packer(), body.angular_velocity);
        }
    }
    append_bit_block(packer, bits);
}

void BodyPacket::unpack(kvl::ByteUnpacker& unpacker, Connection*) {
    kvl::BitUnpacker bits(unpacker.cursor(), unpacker.left());
    _entries.clear();
    const int32_t entries = kvl::IntPacker(1, 64).read(bits);
    const kvl::IntPacker body_count(1, 16);
    const kvl::IntPacker body_index(-1, 1022);
    for (int32_t e = 0; e < entries; ++e) {
        UnitEntry entry;
        entry.network_id = unit_network_id_packer().read(bits);
        const int32_t count = body_count.read(bits);
        for (int32_t b = 0; b < count; ++b) {
            BodyRecord body;
            body.index = body_index.read(bits);
            body.position = read_unit_vector(bits, unit_position_packer());
            body.rotation = unit_rotation_packer().read(bits);
            body.linear_velocity = read_unit_vector(bits, body_linear_packer());
            body.angular_velocity = read_unit_vector(bits, body_angular_packer());
            entry.bodies.push_back(body);
        }
        _entries.push_back(std::move(entry));
    }
    unpacker.skip(bits.size());
}

bool UnitPacket::is_full() const {
    const int64_t n = int64_t(_records.size());
    if (n >= 256 || UNIT_RECORD_BITS * n + 8 + 32 > 11000)
        return true;
    return !unit_packet_fits(4, 8 + UNIT_RECORD_BITS * (n + 1));
}

void UnitPacket::pack(kvl::BytePacker& packer) const {
    packer.write_float(_time);
    kvl::BitPacker bits(g_unit_bit_block, sizeof g_unit_bit_block);
    kvl::IntPacker(1, 256).write(bits, int64_t(_records.size()));
    for (const UnitRecord& record : _records) {
        unit_network_id_packer().write(bits, record.network_id);
        write_unit_vector(bits, unit_position_packer(), record.position);
        unit_rotation_packer().write(bits, record.rotation);
    }
    append_bit_block(packer, bits);
}

void UnitPacket::unpack(kvl::ByteUnpacker& unpacker, Connection*) {
    _time = unpacker.read_float();
    kvl::BitUnpacker bits(unpacker.cursor(), unpacker.left());
    _records.clear();
    const int32_t count = kvl::IntPacker(1, 256).read(bits);
    for (int32_t i = 0; i < count; ++i) {
        UnitRecord record;
        record.network_id = unit_network_id_packer().read(bits);
        record.position = read_unit_vector(bits, unit_position_packer());
        record.rotation = unit_rotation_packer().read(bits);
        _records.push_back(record);
    }
    unpacker.skip(bits.size());
}

bool UnitPositionPacket::is_full() const {
    const int64_t n = int64_t(_records.size());
    if (n >= 256 || POSITION_RECORD_BITS * n + 9 + 32 > 11000)
        return true;
    return !unit_packet_fits(4, 9 + POSITION_RECORD_BITS * (n + 1));
}

void UnitPositionPacket::pack(kvl::BytePacker& packer) const {
    packer.write_float(_time);
    kvl::BitPacker bits(g_unit_bit_block, sizeof g_unit_bit_block);
    kvl::IntPacker(1, 512).write(bits, int64_t(_records.size()));
    for (const UnitPositionRecord& record : _records) {
        unit_network_id_packer().write(bits, record.network_id);
        write_unit_vector(bits, unit_position_packer(), clamp_unit_vector(record.position, 100000.0f));
    }
    append_bit_block(packer, bits);
}

void UnitPositionPacket::unpack(kvl::ByteUnpacker& unpacker, Connection*) {
    _time = unpacker.read_float();
    kvl::BitUnpacker bits(unpacker.cursor(), unpacker.left());
    _records.clear();
    const int32_t count = kvl::IntPacker(1, 512).read(bits);
    for (int32_t i = 0; i < count; ++i) {
        UnitPositionRecord record;
        record.network_id = unit_network_id_packer().read(bits);
        record.position = read_unit_vector(bits, unit_position_packer());
        _records.push_back(record);
    }
    unpacker.skip(bits.size());
}

bool UnitPositionPacket::same_packed_position(const kvl::Vector3& a, const kvl::Vector3& b) {
    uint8_t first[16] = {};
    uint8_t second[16] = {};
    kvl::BitPacker a_bits(first, sizeof first);
    kvl::BitPacker b_bits(second, sizeof second);
    write_unit_vector(a_bits, unit_position_packer(), clamp_unit_vector(a, 100000.0f));
    write_unit_vector(b_bits, unit_position_packer(), clamp_unit_vector(b, 100000.0f));
    return std::equal(first, first + sizeof first, second);
}
