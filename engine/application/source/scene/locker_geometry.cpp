#include "scene/locker_geometry.h"

#include "korvelx/geometry/vertex_stream.h"
#include "korvelx/scene/model.h"

#include <cstring>

uint32_t locker_channel_size(uint32_t type) {
    switch (type) {
    case kvl::CT_FLOAT1:
    case kvl::CT_COLOR32:
    case kvl::CT_SHORT2:
        return 4;
    case kvl::CT_FLOAT2:
    case kvl::CT_SHORT4:
        return 8;
    case kvl::CT_FLOAT3:
    case kvl::CT_FLOAT3_ALT:
        return 12;
    case kvl::CT_FLOAT4:
        return 16;
    default:
        return 0;
    }
}

namespace {

uint32_t locker_vertex_size(const kvl::ChannelList& channels) {
    uint32_t size = 0;
    for (const kvl::ChannelDecl& channel : channels)
        size += locker_channel_size(channel.type);
    return size;
}

bool locker_has_key(const kvl::ChannelList& channels, uint32_t key) {
    for (const kvl::ChannelDecl& channel : channels)
        if (channel.key == key)
            return true;
    return false;
}

} // namespace

void LockerGeometry::add_source(const Source& source, const kvl::ChannelList& channels, uint32_t vertex_count) {
    for (const kvl::ChannelDecl& channel : channels)
        if (!locker_has_key(_channels, channel.key))
            _channels.push_back(channel);
    _sources.push_back({source, channels, vertex_count});
    _vertex_count += vertex_count;
}

void LockerGeometry::describe(kvl::ChannelList& channels, uint32_t& vertex_count) {
    channels = _channels;
    vertex_count = _vertex_count;
}

void LockerGeometry::produce(void* destination, uint32_t first, uint32_t vertices) {
    if (first == 0 && vertices >= _vertex_count) {
        produce_all(static_cast<unsigned char*>(destination));
        return;
    }
    // A part of the vertices: made whole, then the range copied.
    const uint32_t stride = locker_vertex_size(_channels);
    std::vector<unsigned char> whole(size_t(_vertex_count) * stride);
    produce_all(whole.data());
    if (first >= _vertex_count)
        return;
    const uint32_t count = std::min(vertices, _vertex_count - first);
    std::memcpy(destination, whole.data() + size_t(first) * stride, size_t(count) * stride);
}

void LockerGeometry::produce_all(unsigned char* destination) {
    const uint32_t stride = locker_vertex_size(_channels);
    std::vector<unsigned char> source_bytes;
    uint32_t offset = 0;
    for (Entry& entry : _sources) {
        const uint32_t count = entry.vertex_count;
        source_bytes.assign(size_t(count) * locker_vertex_size(entry.channels), 0);
        entry.source.producer->produce(source_bytes.data(), 0, count);
        const kvl::vertexstream in(entry.channels, source_bytes.data(), count);
        const kvl::vertexstream out(_channels, destination + size_t(offset) * stride, count);
        const kvl::Matrix4 m = entry.source.model->world_transform() * _inverse_transform;
        for (const kvl::vertexstream::channel_base& to : out.channels()) {
            if (!in.has_channel(to.key))
                continue;
            const kvl::vertexstream::channel_base from = in.find_channel(to.key);
            const bool float3 = to.type == kvl::CT_FLOAT3 && from.type == kvl::CT_FLOAT3;
            if (to.key == kvl::CK_POSITION && float3) {
                for (uint32_t i = 0; i < count; ++i)
                    to.at<kvl::Vector3>(i) = m.transform_point(from.at<kvl::Vector3>(i));
            } else if ((to.key == kvl::CK_NORMAL || to.key == kvl::CK_BINORMAL || to.key == kvl::CK_TANGENT) &&
                       float3) {
                for (uint32_t i = 0; i < count; ++i)
                    to.at<kvl::Vector3>(i) = m.transform_vector(from.at<kvl::Vector3>(i));
            } else if (to.key == kvl::CK_UV3 && to.type == kvl::CT_FLOAT2 && from.type == kvl::CT_FLOAT2) {
                const kvl::Vector3& scale = entry.source.lightmap_scale;
                const kvl::Vector3& shift = entry.source.lightmap_offset;
                for (uint32_t i = 0; i < count; ++i) {
                    const float* uv = &from.at<float>(i);
                    float* result = &to.at<float>(i);
                    result[0] = uv[0] * scale.x + shift.x;
                    result[1] = uv[1] * scale.y + shift.y;
                }
            } else if (locker_channel_size(to.type) == locker_channel_size(from.type)) {
                const uint32_t size = locker_channel_size(to.type);
                for (uint32_t i = 0; i < count; ++i)
                    std::memcpy(to.element(i), from.element(i), size);
            }
        }
        offset += count;
    }
}
