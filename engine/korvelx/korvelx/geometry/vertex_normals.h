#pragma once
// Smooth vertex normals: every triangle adds its unnormalised face normal
// (so larger faces weigh more) to its three vertices; then each run of
// consecutive vertices whose group byte has the same lowest bit shares the
// normalised sum of its members, so seams duplicated for texturing stay
// smooth.
#include "korvelx/geometry/vertex_stream.h"

#include <cstdint>

namespace kvl {

struct TriangleSource {
    const uint16_t* indices = nullptr;
    uint32_t index_count = 0;
    // One byte per vertex; vertices past the bytes are groups of their own.
    const uint8_t* groups = nullptr;
    uint32_t group_count = 0;
};

// Writes the normals of vertices first to first + normals.count - 1 into the
// normals view (three floats each). Positions are read by vertex number
// from the positions view; a triangle with a vertex outside it is skipped,
// as is a tail of fewer than three indices.
void compute_vertex_normals(const vertexstream::channel_base& normals, const vertexstream::channel_base& positions,
                            const TriangleSource& triangles, uint32_t first);

} // namespace kvl
