#pragma once
// Remote-call packets and table packets: a message or table index into the
// declarations, then a parameter block laid out by the declared types.
#include "network/packet.h"
#include "network/unit_reference.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_ref.h"

#include <vector>

class RpcDeclarations;
struct RpcParameter;

// The process-wide settings of remote calls: the declarations in force and
// the kinds, 4/4/6 until the session turns the declarations hash on, which
// makes them 104/105/106 and puts the hash in front of every call.
namespace rpc_wire {
void set_declarations(const RpcDeclarations* declarations);
const RpcDeclarations* declarations();
void set_hash_enabled(bool enabled);
bool hash_enabled();
int32_t unreliable_kind();
int32_t reliable_kind();
int32_t ordered_kind();

// Bytes of the parameter block of the given declared parameters at the start
// of bytes. The remote calls install the reader of the declared encodings;
// until then only empty parameter lists can be read (PacketError otherwise).
using BlockMeasure = size_t (*)(const std::vector<RpcParameter>& parameters, const uint8_t* bytes, size_t size);
void set_block_measure(BlockMeasure measure);
size_t measure_block(const std::vector<RpcParameter>& parameters, const uint8_t* bytes, size_t size);
} // namespace rpc_wire

class RPCParentPacket : public Packet {
public:
    RPCParentPacket() = default;
    // The parameter block comes packed by the caller.
    RPCParentPacket(int32_t message_index, std::vector<uint8_t> parameter_block);

    void pack(kvl::BytePacker& packer) const override;
    // An index beyond the declared messages is a PacketError.
    void unpack(kvl::ByteUnpacker& unpacker, Connection* connection) override;
    void print(std::ostream& out) const override { out << "[RPCPacket " << _message_index << "]"; }
    // Decodes the parameters, checks the declarations hash and hands the
    // call to the session's receivers.
    void handle(Connection& connection, uint16_t datagram) override;

    int32_t message_index() const { return _message_index; }
    int32_t declaration_hash() const { return _declaration_hash; }
    const std::vector<uint8_t>& parameter_block() const { return _parameter_block; }

private:
    int32_t _message_index = 0;
    int32_t _declaration_hash = -1;
    std::vector<uint8_t> _parameter_block;
    std::vector<kvl::ScriptRef> _arguments;
};

class RPCUnreliablePacket : public RPCParentPacket {
public:
    using RPCParentPacket::RPCParentPacket;
    int32_t kind() const override { return rpc_wire::unreliable_kind(); }
};
class RPCReliablePacket : public RPCParentPacket {
public:
    using RPCParentPacket::RPCParentPacket;
    int32_t kind() const override { return rpc_wire::reliable_kind(); }
    DeliveryMode delivery() const override { return reliable; }
};
class RPCOrderedPacket : public RPCParentPacket {
public:
    using RPCParentPacket::RPCParentPacket;
    int32_t kind() const override { return rpc_wire::ordered_kind(); }
    DeliveryMode delivery() const override { return ordered; }
};

class TablePacket : public Packet {
public:
    TablePacket() = default;
    // Logs "[Network] No table named ..." when the declarations hold no such
    // table; such a packet is never wanted.
    TablePacket(const Unit* unit, kvl::idstring table_name, int32_t generation, std::vector<uint8_t> fields);

    bool is_tracked() const override { return true; }
    bool is_wanted() const override;
    void pack(kvl::BytePacker& packer) const override;
    // An undeclared index is a PacketError.
    void unpack(kvl::ByteUnpacker& unpacker, Connection* connection) override;
    // The acknowledged copy is what the peer holds.
    void on_delivered(Connection& connection, uint16_t datagram) override;

    int32_t table_index() const { return _table_index; }
    kvl::idstring table_name() const { return _table_name; }
    const UnitReference& unit() const { return _unit; }
    int32_t generation() const { return _generation; }
    const std::vector<uint8_t>& fields() const { return _fields; }

private:
    int32_t _table_index = -1;
    UnitReference _unit;
    kvl::idstring _table_name;
    int32_t _generation = 0;
    std::vector<uint8_t> _fields;
};

class ClientTablePacket : public TablePacket {
public:
    using TablePacket::TablePacket;
    int32_t kind() const override { return 13; }
    void handle(Connection& connection, uint16_t datagram) override;
    void print(std::ostream& out) const override { out << "[ClientTablePacket " << table_name() << "]"; }
};
class ServerTablePacket : public TablePacket {
public:
    using TablePacket::TablePacket;
    int32_t kind() const override { return 14; }
    void handle(Connection& connection, uint16_t datagram) override;
    void print(std::ostream& out) const override { out << "[ServerTablePacket " << table_name() << "]"; }
};
