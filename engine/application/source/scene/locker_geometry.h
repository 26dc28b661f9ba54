#pragma once
// The merged vertices of a locked batch: every source model's vertices, in
// batch order, moved from the source's world space into the merged model's.
#include "korvelx/geometry/geometry_producer.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include <vector>

namespace kvl {
class Model;
}

class LockerGeometry : public kvl::GeometryProducer {
public:
    struct Source {
        kvl::GeometryProducer* producer = nullptr;
        kvl::Model* model = nullptr;
        // The lightmap scale and offset of the first atom's material.
        kvl::Vector3 lightmap_scale{1.0f, 1.0f, 0.0f};
        kvl::Vector3 lightmap_offset{0.0f, 0.0f, 0.0f};
    };

    LockerGeometry() = default;
    void describe(kvl::ChannelList& channels, uint32_t& vertex_count) override;
    void produce(void* destination, uint32_t first, uint32_t vertices) override;

    // Joins the source's channels to the merged list and counts its vertices.
    void add_source(const Source& source, const kvl::ChannelList& channels, uint32_t vertex_count);
    void set_inverse_transform(const kvl::Matrix4& inverse) { _inverse_transform = inverse; }
    uint32_t vertex_count() const { return _vertex_count; }
    const kvl::ChannelList& channels() const { return _channels; }

private:
    void produce_all(unsigned char* destination);

    struct Entry {
        Source source;
        kvl::ChannelList channels;
        uint32_t vertex_count = 0;
    };
    uint32_t _vertex_count = 0;
    kvl::ChannelList _channels;
    std::vector<Entry> _sources;
    kvl::Matrix4 _inverse_transform = kvl::Matrix4::identity();
};

// Bytes of one element of a channel type.
uint32_t locker_channel_size(uint32_t type);
