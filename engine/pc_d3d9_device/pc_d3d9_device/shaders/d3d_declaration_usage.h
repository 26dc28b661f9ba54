#pragma once
// How engine vertex channels are declared to Direct3D: the usage and usage index of a
// channel key, the default declaration type of an engine channel type, and the bytes a
// declaration type takes in a vertex.
#include "korvelx/geometry/vertex_channel.h"
#include "platform/d3d9/d3d9.h"

#include <cstdint>

namespace kvl::wd3d {

struct D3DDeclarationUsage {
    // False for keys that Direct3D does not know (0, 22 to 32, 39 on): such channels
    // still take their room in the vertex but are not declared.
    bool declared = false;
    d3d9::D3DDECLUSAGE usage = d3d9::D3DDECLUSAGE_POSITION;
    d3d9::BYTE usage_index = 0;
};

D3DDeclarationUsage declaration_usage(uint32_t key);

// float1 FLOAT1, float2 FLOAT2, float3 FLOAT3, float4 FLOAT4, colour D3DCOLOR, short2
// SHORT2, short4 SHORT4, the 12-byte type FLOAT3; none (and unknown types) UNUSED.
d3d9::D3DDECLTYPE default_declaration_type(uint32_t channel_type);

// Bytes of one element of a declaration type; 0 for types vertices here never hold.
uint32_t declaration_type_size(d3d9::D3DDECLTYPE type);

} // namespace kvl::wd3d
