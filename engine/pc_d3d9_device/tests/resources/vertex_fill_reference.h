#pragma once
// A plain vertex-at-a-time writer of compressed vertices, for checking the device's
// grouped encoders: the stored layout, the colour byte by its rounding rule, half() for
// texture coordinates and the other channels copied. Also the values the tests feed it.
#include "pc_d3d9_device/resources/d3d_vertex_compressor.h"

#include "korvelx/geometry/vertex_channel.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace kvl::wd3d::testing {

// The nearest integer to (v * 0.5 + 0.5) * 255, ties to even, its low 8 bits; past the
// 32-bit range and for NaN the conversion gives 0x80000000, so 0.
inline uint8_t reference_colour_byte(float v) {
    const float scaled = (v * 0.5f + 0.5f) * 255.0f;
    if (!(std::fabs(scaled) < 2147483648.0f))
        return 0;
    return uint8_t(static_cast<int64_t>(std::nearbyint(scaled)) & 0xFF);
}

inline bool reference_unit_vector_key(uint32_t key) {
    for (uint32_t unit : {2u, 4u, 20u, 21u, 34u, 35u, 36u, 37u, 38u})
        if (key == unit)
            return true;
    return false;
}

// Writes count vertices of the source layout in the stored form, one after the other.
inline std::vector<uint8_t> reference_compressed_vertices(const ChannelList& channels, const uint8_t* source,
                                                          uint32_t count, bool halves) {
    std::vector<uint8_t> out;
    const uint32_t source_stride = vertex_size(channels);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* vertex = source + size_t(i) * source_stride;
        for (const ChannelDecl& channel : channels) {
            const uint32_t size = channel_type_size(channel.type);
            float v[4] = {};
            std::memcpy(v, vertex, std::min<uint32_t>(size, sizeof v));
            if ((channel.type == CT_FLOAT3 || channel.type == CT_FLOAT4) && reference_unit_vector_key(channel.key)) {
                // Memory order B, G, R, A: z, y, x, then w (0 for three components).
                out.push_back(reference_colour_byte(v[2]));
                out.push_back(reference_colour_byte(v[1]));
                out.push_back(reference_colour_byte(v[0]));
                out.push_back(channel.type == CT_FLOAT4 ? reference_colour_byte(v[3]) : 0);
            } else if (halves && channel.type == CT_FLOAT2 && channel.key >= CK_UV0 && channel.key <= CK_UV7) {
                const uint16_t pair[2] = {half(v[0]), half(v[1])};
                const auto* bytes = reinterpret_cast<const uint8_t*>(pair);
                out.insert(out.end(), bytes, bytes + 4);
            } else {
                out.insert(out.end(), vertex, vertex + size);
            }
            vertex += size;
        }
    }
    return out;
}

// Components that matter to the encodings: -1, 0, 1, both zeros, values on and beside
// a colour byte's rounding tie, out-of-range, non-finite and half-float edge values.
inline std::vector<float> vertex_fill_values() {
    std::vector<float> values = {-1.0f, 1.0f, 0.0f, -0.0f, 0.5f, -0.5f, 1.5f, -3.0f, 0.25f, -0.75f, 1.0e10f,
                                 -1.0e10f, 65504.0f, 65520.0f, 1.0e-10f, -1.0e-10f, 5.9604645e-08f,
                                 6.103515625e-05f, 1.00048828125f, 2047.9999f,
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::quiet_NaN()};
    // Each byte's tie (k + 0.5 after scaling) and the floats beside it.
    for (int k = 0; k < 255; k += 7) {
        float v = float(2.0 * (k + 0.5) / 255.0 - 1.0);
        v = std::nextafter(std::nextafter(v, -2.0f), -2.0f);
        for (int step = 0; step < 5; ++step, v = std::nextafter(v, 2.0f))
            values.push_back(v);
    }
    return values;
}

// count vertices of the layout: every fourth vertex wholly from the edge values, the
// others smooth (unit-range vectors, coordinates within [-8, 8]), so that groups of
// every kind occur.
inline std::vector<uint8_t> vertex_fill_source(const ChannelList& channels, uint32_t count) {
    const std::vector<float> edges = vertex_fill_values();
    const uint32_t floats = vertex_size(channels) / 4;
    std::vector<float> vertices(size_t(count) * floats);
    uint32_t state = 2024;
    for (size_t i = 0; i < vertices.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const size_t vertex = i / floats;
        vertices[i] = vertex % 4 == 3 ? edges[(i * 5 + vertex) % edges.size()]
                                      : (float(state >> 8) / float(1 << 24) - 0.5f) * (vertex % 2 ? 16.0f : 2.4f);
    }
    std::vector<uint8_t> bytes(vertices.size() * sizeof(float));
    std::memcpy(bytes.data(), vertices.data(), bytes.size());
    return bytes;
}

} // namespace kvl::wd3d::testing
