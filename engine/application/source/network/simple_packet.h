#pragma once
// Packets whose payload is one value: an unsigned short as a uint16, a
// string as a one-byte length and its text.
#include "network/packet.h"

#include <string>
#include <type_traits>

template <int Kind, class Value, int Delivery>
class SimplePacket : public Packet {
public:
    SimplePacket() = default;
    explicit SimplePacket(Value value) : _value(std::move(value)) {}

    int32_t kind() const override { return Kind; }
    DeliveryMode delivery() const override { return static_cast<DeliveryMode>(Delivery); }
    void pack(kvl::BytePacker& packer) const override {
        if constexpr (std::is_same_v<Value, std::string>)
            packer.write_string(_value);
        else
            packer.write_u16(_value);
    }
    void unpack(kvl::ByteUnpacker& unpacker, Connection*) override {
        if constexpr (std::is_same_v<Value, std::string>)
            _value = unpacker.read_string();
        else
            _value = unpacker.read_u16();
    }
    const Value& value() const { return _value; }

protected:
    Value _value{};
};

class AcknowledgePacket : public SimplePacket<0, unsigned short int, 0> {
public:
    using SimplePacket::SimplePacket;
    bool wants_ack() const override { return false; }
    void print(std::ostream& out) const override { out << "[AcknowledgePacket " << _value << "]"; }
};

class ReliableIdPacket : public SimplePacket<1, unsigned short int, 0> {
public:
    using SimplePacket::SimplePacket;
    void print(std::ostream& out) const override { out << "[ReliableIdPacket " << _value << "]"; }
};

class OrderedSeqnoPacket : public SimplePacket<2, unsigned short int, 0> {
public:
    using SimplePacket::SimplePacket;
    void print(std::ostream& out) const override { out << "[OrderedSeqnoPacket " << _value << "]"; }
};

class DebugStringPacket : public SimplePacket<3, std::string, 2> {
public:
    using SimplePacket::SimplePacket;
    void print(std::ostream& out) const override { out << "[DebugStringPacket " << _value << "]"; }
    void handle(Connection& connection, uint16_t datagram) override;
};

class UnspawnUnitPacket : public SimplePacket<8, unsigned short int, 2> {
public:
    using SimplePacket::SimplePacket;
    void print(std::ostream& out) const override { out << "[UnspawnUnitPacket " << _value << "]"; }
    void handle(Connection& connection, uint16_t datagram) override;
};
