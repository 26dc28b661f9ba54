#include "pc_d3d9_device/shaders/d3d_declaration_usage.h"

namespace kvl::wd3d {

using namespace d3d9;

namespace {

struct DeclarationUsageRow {
    uint32_t key;
    D3DDECLUSAGE usage;
    BYTE index;
};

constexpr DeclarationUsageRow declaration_usage_rows[] = {
    {CK_POSITION, D3DDECLUSAGE_POSITION, 0},       {CK_NORMAL, D3DDECLUSAGE_NORMAL, 0},
    {CK_POSITION1, D3DDECLUSAGE_POSITION, 1},      {CK_NORMAL1, D3DDECLUSAGE_NORMAL, 1},
    {CK_COLOR0, D3DDECLUSAGE_COLOR, 0},            {CK_COLOR1, D3DDECLUSAGE_COLOR, 1},
    {CK_UV0, D3DDECLUSAGE_TEXCOORD, 0},            {CK_UV1, D3DDECLUSAGE_TEXCOORD, 1},
    {CK_UV2, D3DDECLUSAGE_TEXCOORD, 2},            {CK_UV3, D3DDECLUSAGE_TEXCOORD, 3},
    {CK_UV4, D3DDECLUSAGE_TEXCOORD, 4},            {CK_UV5, D3DDECLUSAGE_TEXCOORD, 5},
    {CK_UV6, D3DDECLUSAGE_TEXCOORD, 6},            {CK_UV7, D3DDECLUSAGE_TEXCOORD, 7},
    {CK_BONE_INDICES, D3DDECLUSAGE_BLENDINDICES, 0}, {CK_BONE_INDICES1, D3DDECLUSAGE_BLENDINDICES, 1},
    {CK_BONE_WEIGHTS, D3DDECLUSAGE_BLENDWEIGHT, 0},  {CK_BONE_WEIGHTS1, D3DDECLUSAGE_BLENDWEIGHT, 1},
    {CK_POINT_SIZE, D3DDECLUSAGE_PSIZE, 0},        {CK_BINORMAL, D3DDECLUSAGE_BINORMAL, 0},
    {CK_TANGENT, D3DDECLUSAGE_TANGENT, 0},         {CK_POSITION2, D3DDECLUSAGE_POSITION, 2},
    {CK_NORMAL2, D3DDECLUSAGE_NORMAL, 2},          {CK_BINORMAL1, D3DDECLUSAGE_BINORMAL, 1},
    {CK_TANGENT1, D3DDECLUSAGE_TANGENT, 1},        {CK_BINORMAL2, D3DDECLUSAGE_BINORMAL, 2},
    {CK_TANGENT2, D3DDECLUSAGE_TANGENT, 2},
};

} // namespace

D3DDeclarationUsage declaration_usage(uint32_t key) {
    for (const DeclarationUsageRow& row : declaration_usage_rows)
        if (row.key == key)
            return {true, row.usage, row.index};
    return {};
}

D3DDECLTYPE default_declaration_type(uint32_t channel_type) {
    switch (channel_type) {
    case CT_FLOAT1: return D3DDECLTYPE_FLOAT1;
    case CT_FLOAT2: return D3DDECLTYPE_FLOAT2;
    case CT_FLOAT3: return D3DDECLTYPE_FLOAT3;
    case CT_FLOAT4: return D3DDECLTYPE_FLOAT4;
    case CT_COLOR32: return D3DDECLTYPE_D3DCOLOR;
    case CT_SHORT2: return D3DDECLTYPE_SHORT2;
    case CT_SHORT4: return D3DDECLTYPE_SHORT4;
    case CT_FLOAT3_ALT: return D3DDECLTYPE_FLOAT3;
    default: return D3DDECLTYPE_UNUSED;
    }
}

uint32_t declaration_type_size(D3DDECLTYPE type) {
    switch (type) {
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_FLOAT16_2:
    case D3DDECLTYPE_FLOAT1:
    case D3DDECLTYPE_SHORT2: return 4;
    case D3DDECLTYPE_FLOAT2:
    case D3DDECLTYPE_SHORT4: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    default: return 0;
    }
}

} // namespace kvl::wd3d
