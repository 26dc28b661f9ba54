#pragma once
// The remote calls and tables that "network.xml" declares, the settings it
// carries and the hash that peers compare before they accept each other's
// calls.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/packer/value_packers.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kvl {
class XMLNode;
}

enum RpcParameterType : int32_t {
    RPC_UNKNOWN = 0,
    RPC_BOOL = 1,
    RPC_INT = 2,
    RPC_FLOAT = 3,
    RPC_VECTOR3 = 4,
    RPC_ROTATION = 5,
    RPC_STRING = 6,
    RPC_LONGSTRING = 7,
    RPC_UNIT = 8,
    RPC_BODY = 9,
    RPC_OBJECT3D = 10,
    RPC_ANIMATION_STATE = 11,
    RPC_EFFECT = 12,
    RPC_PHYSIC_EFFECT = 13,
    RPC_TABLE = 14,
    RPC_UNIT_VECTOR = 15,
    RPC_XUID = 16,
    RPC_SOUNDBANK = 17,
    RPC_CUE = 18,
    RPC_XNADDR = 19,
    RPC_XSESSIONINFO = 20,
};

struct RpcParameter {
    kvl::idstring name;
    int32_t type = RPC_UNKNOWN;
    bool quantised = false;
    kvl::IntPacker int_packer;
    kvl::FloatPacker float_packer;
    kvl::FloatPacker vector_packer;
    kvl::FloatPacker unit_vector_packer;
    kvl::RotationPacker rotation_packer;

    // Reads a "param" or "var" element; has_unit is the "unit" mark of the
    // message or table being read.
    void parse(const kvl::XMLNode& node, bool& has_unit);
};

struct RpcMessage {
    kvl::idstring name;
    kvl::idstring receiver;
    std::vector<RpcParameter> parameters;
    int32_t delivery = 2;
    int32_t check = 0;
};

struct RpcTable {
    kvl::idstring name;
    std::vector<RpcParameter> vars;
};

// Steam send types that the "steam" settings name.
enum SteamSendType : int32_t {
    unreliable_send = 0,
    unreliable_send_nd = 1,
    reliable_send = 2,
    reliable_send_wb = 3,
};

class RpcDeclarations {
public:
    // Parses and hashes the file, then declares its messages and tables and
    // takes its settings. An unparsable file leaves everything as it was.
    void load_network_xml(const std::string& path);

    int32_t message_count() const { return static_cast<int32_t>(_messages.size()); }
    const RpcMessage& message(int32_t index) const { return _messages.at(size_t(index)); }
    // The last message of that name, or -1.
    int32_t message_index(kvl::idstring name) const;
    int32_t table_count() const { return static_cast<int32_t>(_tables.size()); }
    int32_t table_index(kvl::idstring name) const;
    const RpcTable& table(int32_t index) const { return _tables.at(size_t(index)); }

    // -1 until a file was loaded.
    int32_t declaration_hash() const { return _declaration_hash; }
    // What the settings of the file asked for, when they did.
    std::optional<int32_t> client_ping_timeout() const { return _client_ping_timeout; }
    std::optional<int32_t> steam_send_type() const { return _steam_send_type; }

    // The hash formed from the first four digest bytes, each sign-extended.
    static int32_t hash_from_digest(const uint8_t digest[4]);
    // The digest's hash of a parsed tree: the fixed text "KVLN", then each node's
    // name and attributes, walked from an explicit stack.
    static int32_t hash_tree(const kvl::XMLNode& root);

private:
    void declare(const kvl::XMLNode& root);
    // A table that holds itself, directly or through others, could never be
    // packed: its table parameters that close a cycle become unknown.
    void refuse_table_cycles();

    std::vector<RpcMessage> _messages;
    std::vector<RpcTable> _tables;
    std::map<kvl::idstring, int32_t> _table_index;
    int32_t _declaration_hash = -1;
    std::optional<int32_t> _client_ping_timeout;
    std::optional<int32_t> _steam_send_type;
};
