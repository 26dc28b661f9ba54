#include "korvelx/geometry/texture_space_gp.h"

#include "korvelx/geometry/geometry.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvl {

namespace texture_space_detail {

Vector3 read_floats(const vertexstream::channel_base& view, uint32_t i, uint32_t floats) {
    float v[3] = {0, 0, 0};
    std::memcpy(v, view.element(i), floats * sizeof(float));
    return {v[0], v[1], v[2]};
}

void write_vector(const vertexstream::channel_base& view, uint32_t i, const Vector3& value) {
    const float v[3] = {value.x, value.y, value.z};
    std::memcpy(view.element(i), v, sizeof v);
}

uint32_t float_count(uint32_t type) {
    switch (type) {
    case CT_FLOAT1: return 1;
    case CT_FLOAT2: return 2;
    case CT_FLOAT3: return 3;
    case CT_FLOAT4: return 4;
    default: return 0;
    }
}

} // namespace texture_space_detail

TangentFrames compute_tangent_frames(const TangentFrameInput& input) {
    using texture_space_detail::read_floats;
    const uint32_t vertices = input.vertex_count;
    KVL_CHECK_MSG(input.flag_count >= vertices, "[TextureSpaceGP] " + std::to_string(input.flag_count) +
                                                    " flag bytes for " + std::to_string(vertices) + " vertices");
    KVL_CHECK_MSG(input.positions.count >= vertices && input.uvs.count >= vertices,
                  "[TextureSpaceGP] source channels shorter than the vertex count");
    KVL_CHECK_MSG(texture_space_detail::float_count(input.positions.type) >= 3,
                  "[TextureSpaceGP] positions are not three floats");
    KVL_CHECK_MSG(texture_space_detail::float_count(input.uvs.type) >= 2,
                  "[TextureSpaceGP] texture coordinates are not two floats");

    TangentFrames frames;
    frames.tangent.assign(vertices, Vector3{0, 0, 0});
    frames.binormal.assign(vertices, Vector3{0, 0, 0});
    std::vector<Vector3> face_normals(vertices, Vector3{0, 0, 0});

    // Per triangle: the face normal (unnormalised, so larger faces weigh
    // more) and the texture-space axes, added to its three corners.
    const uint32_t whole = input.index_count - input.index_count % 3;
    for (uint32_t i = 0; i < whole; i += 3) {
        const uint32_t c[3] = {input.indices[i], input.indices[i + 1], input.indices[i + 2]};
        for (uint32_t v : c)
            KVL_CHECK_MSG(v < vertices, "[TextureSpaceGP] index " + std::to_string(v) + " past the " +
                                            std::to_string(vertices) + " vertices");
        const Vector3 p0 = read_floats(input.positions, c[0], 3);
        const Vector3 e1 = read_floats(input.positions, c[1], 3) - p0;
        const Vector3 e2 = read_floats(input.positions, c[2], 3) - p0;
        const Vector3 t0 = read_floats(input.uvs, c[0], 2);
        const Vector3 t1 = read_floats(input.uvs, c[1], 2);
        const Vector3 t2 = read_floats(input.uvs, c[2], 2);
        const float du1 = t1.x - t0.x, dv1 = t1.y - t0.y;
        const float du2 = t2.x - t0.x, dv2 = t2.y - t0.y;
        const Vector3 face = cross(e1, e2);
        const float d = du1 * dv2 - du2 * dv1;
        Vector3 tangent{0, 0, 0};
        Vector3 binormal{0, 0, 0};
        if (d != 0) {
            tangent = (e1 * dv2 - e2 * dv1) / d;
            binormal = (e2 * du1 - e1 * du2) / d;
        } else {
            // A texture mapping flat in one direction: each axis from
            // whichever edge moves along it.
            if (du1 != 0)
                binormal = e1 / du1;
            else if (du2 != 0)
                binormal = e2 / du2;
            if (dv1 != 0)
                tangent = e1 / dv1;
            else if (dv2 != 0)
                tangent = e2 / dv2;
        }
        for (uint32_t v : c) {
            face_normals[v] += face;
            frames.tangent[v] += tangent;
            frames.binormal[v] += binormal;
        }
    }

    // Runs of equal bit 1 (and bit 0) share one tangent frame; runs of equal
    // bit 0 share one normal, the average of their frames' B x T, each
    // turned towards the face normals.
    frames.normal.assign(vertices, Vector3{0, 0, 0});
    if (vertices == 0)
        return frames;
    Vector3 sum_t{0, 0, 0}, sum_b{0, 0, 0}, sum_n{0, 0, 0};
    uint32_t tangent_start = 0, normal_start = 0;
    uint8_t bit1 = input.flags[0] & 2, bit0 = input.flags[0] & 1;
    auto close_tangent_group = [&](uint32_t end) {
        sum_t = normalized_or_zero(sum_t);
        sum_b = normalized_or_zero(sum_b);
        Vector3 n = normalized_or_zero(cross(sum_b, sum_t));
        if (dot(n, face_normals[tangent_start]) < 0)
            n = -n;
        sum_n += n;
        for (uint32_t v = tangent_start; v < end; ++v) {
            frames.tangent[v] = sum_t;
            frames.binormal[v] = sum_b;
        }
        tangent_start = end;
        sum_t = sum_b = Vector3{0, 0, 0};
    };
    auto close_normal_group = [&](uint32_t end) {
        sum_n = normalized_or_zero(sum_n);
        for (uint32_t v = normal_start; v < end; ++v)
            frames.normal[v] = dot(face_normals[v], sum_n) < 0 ? -sum_n : sum_n;
        normal_start = end;
        sum_n = Vector3{0, 0, 0};
    };
    for (uint32_t p = 0; p < vertices; ++p) {
        const uint8_t b1 = input.flags[p] & 2, b0 = input.flags[p] & 1;
        if (b1 != bit1 || b0 != bit0) {
            close_tangent_group(p);
            bit1 = b1;
        }
        if (b0 != bit0) {
            close_normal_group(p);
            bit0 = b0;
        }
        sum_t += frames.tangent[p];
        sum_b += frames.binormal[p];
    }
    close_tangent_group(vertices);
    close_normal_group(vertices);
    return frames;
}

void TextureSpaceGP::load(Archive& archive, ReferenceMap& references) {
    UVDuplicationBase::load(archive, references);
    uint8_t set = 0;
    if (archive.checked_read(&set, 1) != 1)
        throw std::range_error("Archive::checked_read() Attempt to read past end of archive '" + archive.name() + "'");
    _uv_set = set;
}

void TextureSpaceGP::save(Archive& archive, CloneMapping& references) {
    UVDuplicationBase::save(archive, references);
    archive.checked_write(&_uv_set, 1);
}

void TextureSpaceGP::add_computed_channels(ChannelList& channels) const {
    channels.push_back({CT_FLOAT3, CK_BINORMAL});
    channels.push_back({CT_FLOAT3, CK_TANGENT});
    channels.push_back({CT_FLOAT3, CK_NORMAL});
}

void TextureSpaceGP::work(const vertexstream& destination, const vertexstream& source, uint32_t first) {
    // The frames need every triangle, so they are computed over the whole
    // geometry and the produced range is written from them.
    const vertexstream whole(*_geometry);
    TangentFrameInput input;
    input.vertex_count = _geometry->vertex_count();
    if (_topology) {
        input.indices = _topology->indices().data();
        input.index_count = static_cast<uint32_t>(_topology->indices().size());
        input.flags = _topology->vertex_groups().data();
        input.flag_count = static_cast<uint32_t>(_topology->vertex_groups().size());
    }
    input.positions = whole.find_channel(CK_POSITION);
    input.uvs = whole.find_channel(CK_UV0 + _uv_set);
    const TangentFrames frames = compute_tangent_frames(input);

    const vertexstream::channel_base tangent = destination.find_channel(CK_TANGENT);
    const vertexstream::channel_base binormal = destination.find_channel(CK_BINORMAL);
    const vertexstream::channel_base normal = destination.find_channel(CK_NORMAL);
    for (uint32_t d = 0; d < tangent.count && first + d < input.vertex_count; ++d) {
        texture_space_detail::write_vector(tangent, d, frames.tangent[first + d]);
        texture_space_detail::write_vector(binormal, d, frames.binormal[first + d]);
        texture_space_detail::write_vector(normal, d, frames.normal[first + d]);
    }
    duplicate_uvs(destination, source);
    copy_channels(destination, source, excluded_keys({CK_TANGENT, CK_BINORMAL, CK_NORMAL}), false);
}

} // namespace kvl
