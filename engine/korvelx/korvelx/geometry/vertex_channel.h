#pragma once
// Vertex channels: a channel is one typed attribute of a vertex, declared as
// a (type, key) pair. The type fixes the element's size and its device
// declaration type; the key names the attribute and fixes its device usage.
// Keys without a usage exist only on the CPU side.
#include <cstdint>
#include <vector>

namespace kvl {

enum ChannelType : uint32_t {
    CT_NONE = 0,
    CT_FLOAT1 = 1,
    CT_FLOAT2 = 2,
    CT_FLOAT3 = 3,
    CT_FLOAT4 = 4,
    CT_COLOR32 = 5,
    CT_SHORT2 = 6,
    CT_SHORT4 = 7,
    CT_FLOAT3_ALT = 8,
};

// The size table has one entry per type, no more.
constexpr uint32_t CHANNEL_TYPE_COUNT = 9;

enum ChannelKey : uint32_t {
    CK_NONE = 0,
    CK_POSITION = 1,
    CK_NORMAL = 2,
    CK_POSITION1 = 3,
    CK_NORMAL1 = 4,
    CK_COLOR0 = 5,
    CK_COLOR1 = 6,
    CK_UV0 = 7,
    CK_UV1 = 8,
    CK_UV2 = 9,
    CK_UV3 = 10,
    CK_UV4 = 11,
    CK_UV5 = 12,
    CK_UV6 = 13,
    CK_UV7 = 14,
    CK_BONE_INDICES = 15,
    CK_BONE_INDICES1 = 16,
    CK_BONE_WEIGHTS = 17,
    CK_BONE_WEIGHTS1 = 18,
    CK_POINT_SIZE = 19,
    CK_BINORMAL = 20,
    CK_TANGENT = 21,
    CK_POSITION2 = 33,
    CK_NORMAL2 = 34,
    CK_BINORMAL1 = 35,
    CK_TANGENT1 = 36,
    CK_BINORMAL2 = 37,
    CK_TANGENT2 = 38,
};

// Keys below this one may reach the device; from 40 on they are sources of
// billboard generation.
constexpr uint32_t DEVICE_CHANNEL_KEY_COUNT = 39;

// The device's declaration types, in the device layer's own order.
enum class DeviceDeclType : uint8_t { NONE, FLOAT1, FLOAT2, FLOAT3, FLOAT4, COLOR, SHORT2, SHORT4 };

// The device's declaration usages.
enum class DeviceUsage : uint8_t { NONE, POSITION, NORMAL, COLOR, TEXCOORD, BLENDINDICES, BLENDWEIGHT, PSIZE, BINORMAL, TANGENT };

struct ChannelDecl {
    uint32_t type = CT_NONE;
    uint32_t key = CK_NONE;

    bool operator==(const ChannelDecl&) const = default;
};

// A vertex layout: the order is the order of the attributes inside an
// interleaved vertex and of the blocks of planar memory.
using ChannelList = std::vector<ChannelDecl>;

struct ChannelKeyInfo {
    const char* name;
    DeviceUsage usage;
    uint8_t usage_index;
};

// Bytes of one element. A type outside the table fails a check.
uint32_t channel_type_size(uint32_t type);
bool valid_channel_type(uint32_t type);
DeviceDeclType channel_decl_type(uint32_t type);
// The script name of types 1 to 4, else null.
const char* channel_type_name(uint32_t type);

// Name and device usage of a key; keys without a row (reserved, billboard
// sources) have no name and usage NONE.
ChannelKeyInfo channel_key_info(uint32_t key);

// Sum of the element sizes of the channels.
uint32_t vertex_size(const ChannelList& channels);

} // namespace kvl
