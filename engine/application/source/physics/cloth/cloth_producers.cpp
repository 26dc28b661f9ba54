// The cloth's three producers: they read the render side's buffers (the
// freeze's copy under threaded rendering, the live ones otherwise).
#include "physics/cloth/cloth.h"

#include "korvelx/geometry/primitive_type.h"
#include "korvelx/render/render_state_object.h"

#include <algorithm>
#include <cstring>

namespace ps3_name_collision {

void Cloth::ClothVertexProducer::describe(kvl::ChannelList& channels, uint32_t& vertex_count) {
    channels = {{kvl::CT_FLOAT3, kvl::CK_POSITION}, {kvl::CT_FLOAT3, kvl::CK_NORMAL}};
    vertex_count = _cloth->render_buffers().vertex_count;
}

void Cloth::ClothVertexProducer::produce(void* destination, uint32_t first, uint32_t vertices) {
    const ClothBuffers& side = _cloth->render_buffers();
    const kvl::Matrix4 to_cloth = _cloth->render_world_transform().rigid_inverse();
    // The render anchor: the vertices ride where the anchor body is drawn.
    const kvl::Vector3 offset = kvl::RenderStateObject::threaded_rendering() ? _cloth->_render_anchor_offset
                                                                            : _cloth->anchor_offset();
    auto* out = static_cast<float*>(destination);
    const uint32_t end = std::min<uint32_t>(first + vertices, std::min<uint32_t>(side.vertex_count,
                                                                                 static_cast<uint32_t>(side.vertices.size())));
    for (uint32_t i = first; i < end; ++i) {
        const kvl::Vector3 p = to_cloth.transform_point(side.vertices[i].position * 100.0f + offset);
        const kvl::Vector3 n = to_cloth.transform_vector(side.vertices[i].normal);
        for (float v : {p.x, p.y, p.z, n.x, n.y, n.z})
            *out++ = v;
    }
}

void Cloth::ClothExtraProducer::describe(kvl::ChannelList& channels, uint32_t& vertex_count) {
    channels.clear();
    if (_cloth->_source_has_uv0) {
        channels.push_back({kvl::CT_FLOAT2, kvl::CK_UV0});
        _has_uv0 = true;
    }
    if (_cloth->_source_has_uv1) {
        channels.push_back({kvl::CT_FLOAT2, kvl::CK_UV1});
        _has_uv1 = true;
    }
    vertex_count = _cloth->render_buffers().vertex_count;
}

void Cloth::ClothExtraProducer::produce(void* destination, uint32_t first, uint32_t vertices) {
    const ClothBuffers& side = _cloth->render_buffers();
    auto* out = static_cast<float*>(destination);
    // A parent past the source mesh (a patch cloth over a smaller model)
    // takes (0, 0).
    const auto put = [&](const std::vector<float>& uvs, uint32_t parent) {
        const bool inside = size_t(parent) * 2 + 1 < uvs.size();
        *out++ = inside ? uvs[size_t(parent) * 2] : 0.0f;
        *out++ = inside ? uvs[size_t(parent) * 2 + 1] : 0.0f;
    };
    for (uint32_t i = first; i < first + vertices; ++i) {
        const uint32_t parent = i < side.parent_count && i < side.parent_indices.size() ? side.parent_indices[i] : i;
        if (_has_uv0)
            put(_cloth->_source_uv0, parent);
        if (_has_uv1)
            put(_cloth->_source_uv1, parent);
    }
}

void Cloth::ClothIndexProducer::describe(uint32_t& primitive_type, uint32_t& index_count) {
    primitive_type = kvl::TRIANGLE_LIST;
    index_count = _cloth->render_buffers().index_count;
}

void Cloth::ClothIndexProducer::produce(uint16_t* destination, uint32_t first, uint32_t count) {
    const ClothBuffers& side = _cloth->render_buffers();
    const uint32_t available = std::min<uint32_t>(side.index_count, static_cast<uint32_t>(side.indices.size()));
    if (first >= available)
        return;
    std::memcpy(destination, side.indices.data() + first, std::min(count, available - first) * sizeof(uint16_t));
}

} // namespace ps3_name_collision
