#include "network/session_packets.h"

#include "network/packet_error.h"

#include <algorithm>
#include <cstring>

void AssignClientUnitIdPacket::pack(kvl::BytePacker& packer) const {
    packer.write_u16(_client_id);
    packer.write_u16(_network_id);
}

void AssignClientUnitIdPacket::unpack(kvl::ByteUnpacker& unpacker, Connection*) {
    _client_id = unpacker.read_u16();
    _network_id = unpacker.read_u16();
}

void AssignClientUnitIdPacket::print(std::ostream& out) const {
    out << "[AssignClientUnitPacket " << _client_id << " " << _network_id << "]";
}

uint32_t SaveGameSegmentPacket::segment_size(uint16_t index, uint32_t total_size) {
    const uint64_t offset = uint64_t(index) * SEGMENT_BYTES;
    if (offset >= total_size)
        return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(SEGMENT_BYTES, total_size - offset));
}

SaveGameSegmentPacket::SaveGameSegmentPacket(uint16_t transfer_id, uint16_t index, const uint8_t* game,
                                             uint32_t total_size)
    : _transfer_id(transfer_id), _index(index), _total_size(total_size) {
    const uint32_t size = segment_size(index, total_size);
    const uint8_t* from = game + size_t(index) * SEGMENT_BYTES;
    _data.assign(from, from + size);
}

void SaveGameSegmentPacket::pack(kvl::BytePacker& packer) const {
    packer.write_u16(_transfer_id);
    packer.write_u16(_index);
    packer.write_u32(_total_size);
    packer.write(_data.data(), _data.size());
}

void SaveGameSegmentPacket::unpack(kvl::ByteUnpacker& unpacker, Connection*) {
    _transfer_id = unpacker.read_u16();
    _index = unpacker.read_u16();
    _total_size = unpacker.read_u32();
    // The receiver allocates the total: no game of more segments than a
    // signed 16-bit index reaches can be sent.
    if (_total_size > MAX_TOTAL_SIZE)
        throw PacketError("Save game total size past 32767 segments");
    if (uint64_t(_index) * SEGMENT_BYTES > _total_size)
        throw PacketError("Save game segment beyond its total size");
    _data.resize(segment_size(_index, _total_size));
    unpacker.read(_data.data(), _data.size());
}

void SaveGameSegmentPacket::print(std::ostream& out) const {
    out << "[SaveGameSegmentPacket " << _index << " of " << _total_size << "]";
}

AuthSessionPacket::AuthSessionPacket(const uint8_t* ticket, uint32_t length)
    : _length(std::min(length, TICKET_BYTES)) {
    if (_length > 0)
        std::memcpy(_ticket, ticket, _length);
}

void AuthSessionPacket::pack(kvl::BytePacker& packer) const {
    packer.write_u32(_length);
    packer.write(_ticket, TICKET_BYTES);
}

void AuthSessionPacket::unpack(kvl::ByteUnpacker& unpacker, Connection*) {
    const uint32_t length = unpacker.read_u32();
    unpacker.read(_ticket, TICKET_BYTES);
    if (length > TICKET_BYTES) {
        _length = 0;
        throw PacketError("Authentication ticket longer than 1024 bytes");
    }
    _length = length;
}
