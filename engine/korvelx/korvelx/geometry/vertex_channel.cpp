#include "korvelx/geometry/vertex_channel.h"

#include "korvelx/utility/error.h"

#include <string>

namespace kvl {

namespace {

struct TypeRow {
    uint32_t size;
    DeviceDeclType decl;
    const char* name;
};

constexpr TypeRow type_rows[CHANNEL_TYPE_COUNT] = {
    {0, DeviceDeclType::NONE, nullptr},      {4, DeviceDeclType::FLOAT1, "float"},
    {8, DeviceDeclType::FLOAT2, "float2"},   {12, DeviceDeclType::FLOAT3, "float3"},
    {16, DeviceDeclType::FLOAT4, "float4"},  {4, DeviceDeclType::COLOR, nullptr},
    {4, DeviceDeclType::SHORT2, nullptr},    {8, DeviceDeclType::SHORT4, nullptr},
    {12, DeviceDeclType::FLOAT3, nullptr},
};

constexpr ChannelKeyInfo no_key{nullptr, DeviceUsage::NONE, 0};

constexpr ChannelKeyInfo key_rows[DEVICE_CHANNEL_KEY_COUNT] = {
    no_key,
    {"position", DeviceUsage::POSITION, 0},
    {"normal", DeviceUsage::NORMAL, 0},
    {"position1", DeviceUsage::POSITION, 1},
    {"normal1", DeviceUsage::NORMAL, 1},
    {"color0", DeviceUsage::COLOR, 0},
    {"color1", DeviceUsage::COLOR, 1},
    {"uv0", DeviceUsage::TEXCOORD, 0},
    {"uv1", DeviceUsage::TEXCOORD, 1},
    {"uv2", DeviceUsage::TEXCOORD, 2},
    {"uv3", DeviceUsage::TEXCOORD, 3},
    {"uv4", DeviceUsage::TEXCOORD, 4},
    {"uv5", DeviceUsage::TEXCOORD, 5},
    {"uv6", DeviceUsage::TEXCOORD, 6},
    {"uv7", DeviceUsage::TEXCOORD, 7},
    {"bone_indices", DeviceUsage::BLENDINDICES, 0},
    {"bone_indices1", DeviceUsage::BLENDINDICES, 1},
    {"bone_weights", DeviceUsage::BLENDWEIGHT, 0},
    {"bone_weights1", DeviceUsage::BLENDWEIGHT, 1},
    {"point_size", DeviceUsage::PSIZE, 0},
    {"binormal", DeviceUsage::BINORMAL, 0},
    {"tangent", DeviceUsage::TANGENT, 0},
    // 22 to 32 are reserved.
    no_key, no_key, no_key, no_key, no_key, no_key, no_key, no_key, no_key, no_key, no_key,
    {"position2", DeviceUsage::POSITION, 2},
    {"normal2", DeviceUsage::NORMAL, 2},
    {"binormal1", DeviceUsage::BINORMAL, 1},
    {"tangent1", DeviceUsage::TANGENT, 1},
    {"binormal2", DeviceUsage::BINORMAL, 2},
    {"tangent2", DeviceUsage::TANGENT, 2},
};

} // namespace

bool valid_channel_type(uint32_t type) { return type < CHANNEL_TYPE_COUNT; }

uint32_t channel_type_size(uint32_t type) {
    KVL_CHECK_MSG(valid_channel_type(type), "unknown vertex channel type " + std::to_string(type));
    return type_rows[type].size;
}

DeviceDeclType channel_decl_type(uint32_t type) {
    KVL_CHECK_MSG(valid_channel_type(type), "unknown vertex channel type " + std::to_string(type));
    return type_rows[type].decl;
}

const char* channel_type_name(uint32_t type) { return valid_channel_type(type) ? type_rows[type].name : nullptr; }

ChannelKeyInfo channel_key_info(uint32_t key) { return key < DEVICE_CHANNEL_KEY_COUNT ? key_rows[key] : no_key; }

uint32_t vertex_size(const ChannelList& channels) {
    uint32_t size = 0;
    for (const ChannelDecl& channel : channels)
        size += channel_type_size(channel.type);
    return size;
}

} // namespace kvl
