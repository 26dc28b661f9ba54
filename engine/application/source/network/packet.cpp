#include "network/packet.h"

#include "korvelx/utility/error.h"

#include <cstring>
#include <sstream>

namespace {
// One payload is packed at a time, on the main thread.
uint8_t g_packet_scratch[3000];
} // namespace

void Packet::print(std::ostream& out) const { out << "[Unknown packet, type: " << kind() << "]"; }

std::string Packet::printed() const {
    std::ostringstream out;
    print(out);
    return out.str();
}

void Packet::keep_payload(const uint8_t* bytes, int32_t size) const {
    _cached.reset();
    _payload = nullptr;
    if (size <= 0)
        return;
    uint8_t* kept = _inline;
    if (size > INLINE_PAYLOAD_BYTES) {
        _cached.reset(new uint8_t[size_t(size)]);
        kept = _cached.get();
    }
    std::memcpy(kept, bytes, size_t(size));
    _payload = kept;
}

void Packet::pack_once() const {
    if (_cached_size >= 0)
        return;
    kvl::BytePacker packer(g_packet_scratch, sizeof g_packet_scratch);
    pack(packer);
    _cached_size = static_cast<int32_t>(packer.size());
    _empty = _cached_size == 0;
    keep_payload(g_packet_scratch, _cached_size);
}

const uint8_t* Packet::packed_bytes() const {
    pack_once();
    return _payload;
}

int32_t Packet::packed_size() const {
    pack_once();
    return _cached_size;
}

bool Packet::same_payload(const Packet& other) const {
    if (packed_size() != other.packed_size())
        return false;
    return _cached_size == 0 || std::memcmp(packed_bytes(), other.packed_bytes(), size_t(_cached_size)) == 0;
}

void Packet::set_received_size(int32_t size) {
    // A receiver that already kept its raw bytes keeps them.
    if (_cached_size >= 0 && _payload)
        return;
    _cached_size = size;
    _empty = size == 0;
}

void Packet::set_cached_payload(const uint8_t* bytes, int32_t size) {
    _cached_size = size;
    _empty = size == 0;
    keep_payload(bytes, size);
}
