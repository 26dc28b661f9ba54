#include "pc_d3d9_device/resources/d3d_vertex_compressor.h"

#include "pc_d3d9_device/shaders/d3d_declaration_usage.h"

#include "korvelx/utility/log.h"

#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <ostream>

namespace kvl::wd3d {

using namespace d3d9;

namespace {

// Sign and exponent of a half for the top nine bits of a float whose exponent lies in
// the range a half holds without rounding into another class; 0 sends the value to the
// slow path.
std::array<uint16_t, 512> half_exponent_table;
std::once_flag half_exponent_table_once;

void fill_half_exponent_table() {
    for (uint32_t top = 0; top < 512; ++top) {
        const uint32_t sign = top >> 8;
        const uint32_t exponent = top & 0xFF;
        half_exponent_table[top] =
            exponent >= 113 && exponent <= 141 ? uint16_t(sign << 15 | (exponent - 112) << 10) : uint16_t(0);
    }
}

uint16_t half_slow(uint32_t bits) {
    const uint32_t sign = bits >> 31;
    const int32_t exponent = int32_t(bits >> 23 & 0xFF) - 112;
    uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent <= 0) {
        if (exponent < -10)
            return 0;
        mantissa = (mantissa | 0x800000) >> (1 - exponent);
        if (mantissa & 0x1000)
            mantissa += 0x2000;
        return uint16_t(mantissa >> 13 | sign << 15);
    }
    if (exponent == 143) {
        if (mantissa == 0)
            return uint16_t(sign << 15 | 0x7C00);
        const uint32_t payload = mantissa >> 13;
        return uint16_t(sign << 15 | 0x7C00 | payload | (payload == 0 ? 1u : 0u));
    }
    int32_t stored_exponent = exponent;
    if (mantissa & 0x1000) {
        mantissa += 0x2000;
        if (mantissa & 0x800000) {
            mantissa = 0;
            ++stored_exponent;
        }
    }
    if (stored_exponent > 30)
        return uint16_t(sign << 15 | 0x7C00);
    return uint16_t(sign << 15 | uint32_t(stored_exponent) << 10 | mantissa >> 13);
}

} // namespace

uint16_t half(float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    if ((bits & 0x7FFFFFFF) == 0)
        return 0;
    if (const uint16_t high = half_exponent_table[bits >> 23])
        return uint16_t(high + (((bits & 0x7FFFFF) + 0x1000) >> 13));
    return half_slow(bits);
}

bool unit_vector_key(uint32_t key) {
    switch (key) {
    case CK_NORMAL:
    case CK_NORMAL1:
    case CK_BINORMAL:
    case CK_TANGENT:
    case CK_NORMAL2:
    case CK_BINORMAL1:
    case CK_TANGENT1:
    case CK_BINORMAL2:
    case CK_TANGENT2: return true;
    default: return false;
    }
}

bool texture_coordinate_key(uint32_t key) { return key >= CK_UV0 && key <= CK_UV7; }

D3DVertexCompressor::D3DVertexCompressor(const D3DCAPS9& caps) {
    std::call_once(half_exponent_table_once, fill_half_exponent_table);
    if (caps.DeclTypes & D3DDTCAPS_FLOAT16_2) {
        log_inf << "[D3DVertexCompressor]texcoord compression: D3DDTCAPS_FLOAT16_2, normal, tangent, binormal "
                   "compression: color"
                << std::endl;
        _compressor = std::make_unique<compressor_with_texcoords>();
        _texture_coordinates = true;
    } else {
        log_inf << "[D3DVertexCompressor]normal, tangent, binormal compression: color" << std::endl;
        _compressor = std::make_unique<compressor_without_texcoords>();
    }
    _writer.compressor = _compressor.get();
}

D3DDECLTYPE D3DVertexCompressor::stored_type(const ChannelDecl& channel) const {
    D3DDECLTYPE stored = default_declaration_type(channel.type);
    D3DDECLTYPE compressed{};
    if (_compressor->can_compress(channel, compressed))
        stored = compressed;
    return stored;
}

ChannelList D3DVertexCompressor::stored_layout(const ChannelList& channels) const {
    ChannelList layout;
    layout.reserve(channels.size());
    for (const ChannelDecl& channel : channels) {
        D3DDECLTYPE compressed{};
        layout.push_back(_compressor->can_compress(channel, compressed) ? ChannelDecl{CT_COLOR32, channel.key}
                                                                        : channel);
    }
    return layout;
}

void D3DVertexCompressor::write(const vertexstream& destination, const vertexstream& source, uint32_t count) const {
    _writer.compressor->compress(destination, source, count);
    _taken.clear();
    _writer.compressor->handled_keys(_taken);
    copy_channels(destination, source, _taken, _writer.flags != 0);
}

} // namespace kvl::wd3d
