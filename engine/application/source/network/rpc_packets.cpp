#include "network/rpc_packets.h"

#include "network/packet_error.h"
#include "network/rpc_declarations.h"

#include "korvelx/utility/log.h"
#include "korvelx/utility/packer/bit_packer.h"

namespace {
const RpcDeclarations* g_rpc_declarations = nullptr;
bool g_rpc_hash_enabled = false;

size_t rpc_measure_empty_block(const std::vector<RpcParameter>& parameters, const uint8_t*, size_t) {
    if (!parameters.empty())
        throw PacketError("RPC parameters cannot be read");
    return 0;
}
rpc_wire::BlockMeasure g_rpc_block_measure = &rpc_measure_empty_block;

// The table packets' bit block, packed on the main thread.
uint8_t g_table_bit_block[1500];
} // namespace

namespace rpc_wire {
void set_declarations(const RpcDeclarations* declarations) { g_rpc_declarations = declarations; }
const RpcDeclarations* declarations() { return g_rpc_declarations; }
void set_hash_enabled(bool enabled) { g_rpc_hash_enabled = enabled; }
bool hash_enabled() { return g_rpc_hash_enabled; }
int32_t unreliable_kind() { return g_rpc_hash_enabled ? 104 : 4; }
int32_t reliable_kind() { return g_rpc_hash_enabled ? 105 : 4; }
int32_t ordered_kind() { return g_rpc_hash_enabled ? 106 : 6; }
void set_block_measure(BlockMeasure measure) { g_rpc_block_measure = measure ? measure : &rpc_measure_empty_block; }
size_t measure_block(const std::vector<RpcParameter>& parameters, const uint8_t* bytes, size_t size) {
    return g_rpc_block_measure(parameters, bytes, size);
}
} // namespace rpc_wire

RPCParentPacket::RPCParentPacket(int32_t message_index, std::vector<uint8_t> parameter_block)
    : _message_index(message_index), _parameter_block(std::move(parameter_block)) {
    if (g_rpc_declarations)
        _declaration_hash = g_rpc_declarations->declaration_hash();
}

void RPCParentPacket::pack(kvl::BytePacker& packer) const {
    if (g_rpc_hash_enabled)
        packer.write_u32(static_cast<uint32_t>(_declaration_hash));
    packer.write_u8(_message_index);
    packer.write(_parameter_block.data(), _parameter_block.size());
}

void RPCParentPacket::unpack(kvl::ByteUnpacker& unpacker, Connection*) {
    if (g_rpc_hash_enabled)
        _declaration_hash = static_cast<int32_t>(unpacker.read_u32());
    _message_index = unpacker.read_u8();
    if (!g_rpc_declarations || _message_index >= g_rpc_declarations->message_count())
        throw PacketError("RPC message index out of range");
    const auto& parameters = g_rpc_declarations->message(_message_index).parameters;
    const size_t size = rpc_wire::measure_block(parameters, unpacker.cursor(), unpacker.left());
    _parameter_block.assign(unpacker.cursor(), unpacker.cursor() + size);
    unpacker.skip(size);
    // The raw parameters are what the receiver reads.
    set_cached_payload(_parameter_block.data(), static_cast<int32_t>(_parameter_block.size()));
}

TablePacket::TablePacket(const Unit* unit, kvl::idstring table_name, int32_t generation, std::vector<uint8_t> fields)
    : _unit(UnitReference::of(unit)), _table_name(table_name), _generation(generation), _fields(std::move(fields)) {
    _table_index = g_rpc_declarations ? g_rpc_declarations->table_index(table_name) : -1;
    if (_table_index < 0)
        kvl::log_err << "[Network] No table named " << table_name << " in network settings." << std::endl;
}

bool TablePacket::is_wanted() const { return _table_index >= 0 && _unit.resolve() != nullptr; }

void TablePacket::pack(kvl::BytePacker& packer) const {
    packer.write_u8(_table_index);
    kvl::BitPacker bits(g_table_bit_block, sizeof g_table_bit_block);
    _unit.write(bits);
    bits.write_bytes(_fields.data(), _fields.size());
    packer.write(bits.data(), bits.size());
}

void TablePacket::unpack(kvl::ByteUnpacker& unpacker, Connection*) {
    _table_index = unpacker.read_u8();
    if (!g_rpc_declarations || _table_index >= g_rpc_declarations->table_count())
        throw PacketError("Table index out of range");
    const RpcTable& table = g_rpc_declarations->table(_table_index);
    _table_name = table.name;
    kvl::BitUnpacker bits(unpacker.cursor(), unpacker.left());
    _unit = UnitReference::read(bits);
    const size_t header = bits.size();
    unpacker.skip(header);
    const size_t size = rpc_wire::measure_block(table.vars, unpacker.cursor(), unpacker.left());
    _fields.assign(unpacker.cursor(), unpacker.cursor() + size);
    unpacker.skip(size);
}
