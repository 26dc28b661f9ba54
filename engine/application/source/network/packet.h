#pragma once
// The unit of network traffic: a one-byte kind, a delivery mode and a payload
// that is packed once and cached for every resend and comparison.
#include "korvelx/utility/memory/autoptr.h"
#include "korvelx/utility/packer/byte_packer.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

class Connection;

enum DeliveryMode : int32_t { unreliable = 0, reliable = 1, ordered = 2 };

// Kind byte and payload of one packet must fit a datagram beside its number
// (2 bytes) and the handshake request (1 byte) that rides in every datagram
// until the peer answers; reliable and ordered ones also beside their group's
// id packet (3 bytes).
constexpr int32_t MAX_UNRELIABLE_PACKET_BYTES = 1197;
constexpr int32_t MAX_RELIABLE_PACKET_BYTES = 1195;

class Packet : public kvl::ReferenceCounted {
public:
    ~Packet() override = default;

    virtual int32_t kind() const = 0;
    virtual void pack(kvl::BytePacker& packer) const = 0;
    virtual void unpack(kvl::ByteUnpacker& unpacker, Connection* connection) = 0;
    virtual DeliveryMode delivery() const { return unreliable; }
    virtual bool is_tracked() const { return delivery() != unreliable; }
    virtual bool wants_ack() const { return true; }
    virtual bool is_wanted() const { return true; }
    virtual void handle(Connection& connection, uint16_t datagram) { (void)connection, (void)datagram; }
    virtual void on_delivered(Connection& connection, uint16_t datagram) { (void)connection, (void)datagram; }
    virtual void on_lost(Connection& connection, uint16_t datagram) { (void)connection, (void)datagram; }
    virtual void print(std::ostream& out) const;

    // The payload, packed on first use.
    const uint8_t* packed_bytes() const;
    int32_t packed_size() const;
    // Kind byte and payload.
    int32_t wire_size() const { return packed_size() + 1; }
    bool same_payload(const Packet& other) const;
    // After unpacking: the bytes that the payload took on the wire.
    void set_received_size(int32_t size);
    bool empty() const { return _empty; }

    std::string printed() const;

protected:
    // Receivers that keep the raw received bytes (remote calls) store them here.
    void set_cached_payload(const uint8_t* bytes, int32_t size);

private:
    // Payloads up to this size are kept in the packet itself: packing one
    // allocates nothing.
    static constexpr int32_t INLINE_PAYLOAD_BYTES = 112;

    void pack_once() const;
    // Keeps a copy of the bytes, in the packet when they fit.
    void keep_payload(const uint8_t* bytes, int32_t size) const;

    mutable std::unique_ptr<uint8_t[]> _cached;
    // The kept payload (in _inline or _cached), or null.
    mutable const uint8_t* _payload = nullptr;
    mutable int32_t _cached_size = -1;
    mutable bool _empty = false;
    mutable uint8_t _inline[INLINE_PAYLOAD_BYTES];
};

// A new packet holds one reference in the deferred-release list, so one that
// nobody retains is destroyed at the next safe point.
template <class T, class... Args>
T* make_packet(Args&&... args) {
    T* packet = new T(std::forward<Args>(args)...);
    kvl::AutoPtr::retain(packet);
    kvl::release_deferred(packet);
    return packet;
}

// A counted reference to a packet.
template <class T>
class PacketRef {
public:
    PacketRef() = default;
    PacketRef(T* p) : _p(p) { if (_p) kvl::AutoPtr::retain(_p); }
    PacketRef(const PacketRef& o) : PacketRef(o._p) {}
    PacketRef(PacketRef&& o) noexcept : _p(o._p) { o._p = nullptr; }
    PacketRef& operator=(PacketRef o) { std::swap(_p, o._p); return *this; }
    ~PacketRef() { if (_p) kvl::AutoPtr::release(_p); }
    T* get() const { return _p; }
    T* operator->() const { return _p; }
    T& operator*() const { return *_p; }
    explicit operator bool() const { return _p != nullptr; }

private:
    T* _p = nullptr;
};
