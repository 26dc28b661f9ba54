#include "korvelx/geometry/vertex_normals.h"

#include "korvelx/utility/maths/vector3.h"

#include <cstring>
#include <vector>

namespace kvl {

namespace {

// Component by component: one wide copy into a stack array and narrow reads
// back out of it stall the store forwarding.
Vector3 read3(const vertexstream::channel_base& view, uint32_t i) {
    const unsigned char* element = view.element(i);
    Vector3 v;
    std::memcpy(&v.x, element, 4);
    std::memcpy(&v.y, element + 4, 4);
    std::memcpy(&v.z, element + 8, 4);
    return v;
}

void write3(const vertexstream::channel_base& view, uint32_t i, const Vector3& value) {
    const float v[3] = {value.x, value.y, value.z};
    std::memcpy(view.element(i), v, sizeof v);
}

bool holds_three_floats(uint32_t type) { return type == CT_FLOAT3 || type == CT_FLOAT4 || type == CT_FLOAT3_ALT; }

} // namespace

void compute_vertex_normals(const vertexstream::channel_base& normals, const vertexstream::channel_base& positions,
                            const TriangleSource& triangles, uint32_t first) {
    const uint32_t vertices = normals.count;
    // Sums gather in a packed array; the view may be strided and interleaved.
    std::vector<Vector3> sums(vertices);
    if (holds_three_floats(positions.type)) {
        const uint32_t whole = triangles.index_count - triangles.index_count % 3;
        for (uint32_t i = 0; i < whole; i += 3) {
            const uint32_t corner[3] = {triangles.indices[i], triangles.indices[i + 1], triangles.indices[i + 2]};
            if (corner[0] >= positions.count || corner[1] >= positions.count || corner[2] >= positions.count)
                continue;
            const Vector3 p0 = read3(positions, corner[0]);
            const Vector3 face = cross(read3(positions, corner[1]) - p0, read3(positions, corner[2]) - p0);
            for (uint32_t v : corner) {
                const uint32_t d = v - first; // wraps above the range when v < first
                if (d < vertices)
                    sums[d] += face;
            }
        }
    }
    // Runs of the same group bit share one normal; a vertex without a group
    // byte is a run of its own.
    uint32_t start = 0;
    while (start < vertices) {
        const uint32_t vertex = first + start;
        uint32_t end = start + 1;
        if (vertex < triangles.group_count) {
            const uint8_t bit = triangles.groups[vertex] & 1;
            while (end < vertices && first + end < triangles.group_count &&
                   (triangles.groups[first + end] & 1) == bit)
                ++end;
        }
        Vector3 sum = sums[start];
        for (uint32_t d = start + 1; d < end; ++d)
            sum += sums[d];
        const Vector3 normal = normalized_or_zero(sum);
        for (uint32_t d = start; d < end; ++d)
            write3(normals, d, normal);
        start = end;
    }
}

} // namespace kvl
