#pragma once
// The bit encodings of remote-call parameters by their declared types:
// packing a script value, decoding one back onto the Lua stack, and
// measuring a received block without making its values.
#include "network/rpc_declarations.h"

#include "lua.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Connection;
class Unit;
namespace kvl {
class BitPacker;
class BitUnpacker;
} // namespace kvl

// The unit that "object3d" and "animation_state" parameters are found in:
// the latest "unit" of the message or table.
struct RpcUnitContext {
    Unit* unit = nullptr;
};

// Packs the value at the stack index.
void rpc_pack_value(kvl::BitPacker& packer, const RpcParameter& parameter, lua_State* L, int index,
                    RpcUnitContext& context);
// Pushes exactly one decoded value.
void rpc_decode_value(kvl::BitUnpacker& unpacker, const RpcParameter& parameter, lua_State* L,
                      RpcUnitContext& context, Connection* sender);
// Reads past one value as decoding would.
void rpc_skip_value(kvl::BitUnpacker& unpacker, const RpcParameter& parameter);
// Bytes of a parameter block at the start of bytes (UnpackError when short).
size_t rpc_measure_block(const std::vector<RpcParameter>& parameters, const uint8_t* bytes, size_t size);

// Packs the declared parameters from the stack values at first, first + 1...;
// a missing argument packs as nil.
std::vector<uint8_t> rpc_pack_block(const std::vector<RpcParameter>& parameters, lua_State* L, int first,
                                    int count);
// A synchronised table's fields, packed from the script table at the stack
// index by its declared variables (a missing table packs every field as nil).
std::vector<uint8_t> rpc_pack_table_fields(const RpcTable& table, lua_State* L, int index);
// Decodes a received table's fields into the script table at the stack
// index; a field that decodes as nil leaves the key as it was.
void rpc_copy_table_fields(const RpcTable& table, const uint8_t* bytes, size_t size, lua_State* L, int index,
                           Connection* sender);
// Pushes every declared parameter's value; the count pushed.
int rpc_decode_block(const std::vector<RpcParameter>& parameters, const uint8_t* bytes, size_t size, lua_State* L,
                     Connection* sender);
