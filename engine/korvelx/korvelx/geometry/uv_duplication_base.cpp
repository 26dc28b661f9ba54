#include "korvelx/geometry/uv_duplication_base.h"

#include "korvelx/objects/clone_mapping.h"
#include "korvelx/geometry/geometry.h"
#include "korvelx/objects/object_file_error.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/geometry/topology.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <string>

namespace kvl {

void UVDuplicationBase::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    references.request_ref(read_u32(archive), &_geometry);
    references.request_ref(read_u32(archive), &_topology);
}

void UVDuplicationBase::save(Archive& archive, CloneMapping& references) {
    PersistentObject::save(archive, references);
    write_u32(archive, references.reference_id(_geometry));
    write_u32(archive, references.reference_id(_topology));
}

void UVDuplicationBase::post_load() {
    if (_geometry && _topology) {
        const uint32_t vertex_count = _geometry->vertex_count();
        for (uint16_t index : _topology->indices())
            if (index >= vertex_count) {
                const std::string what = "[GeometryProducer] topology index " + std::to_string(index) +
                                         " past the geometry's " + std::to_string(vertex_count) + " vertices";
                // A stream's fault while one is read: the reader names the file.
                if (database())
                    throw ObjectFileError(what);
                throw_check_failure(KVL_SOURCE_PATH, __LINE__, "index < vertex_count", what);
            }
    }
    if (_geometry && !_holding) {
        _geometry->add_use();
        _holding = true;
    }
}

void UVDuplicationBase::release_upload_hold() {
    if (!_holding)
        return;
    _holding = false;
    _geometry->release_use();
}

void UVDuplicationBase::describe(ChannelList& channels, uint32_t& vertex_count) {
    channels.clear();
    vertex_count = 0;
    if (_geometry) {
        channels = _geometry->channels();
        vertex_count = _geometry->vertex_count();
    }
    for (const UVDuplication& pair : _uv_duplication) {
        const bool held = std::any_of(channels.begin(), channels.end(),
                                      [&](const ChannelDecl& channel) { return channel.key == pair.target_key; });
        if (!held)
            channels.push_back({CT_FLOAT2, pair.target_key});
    }
    add_computed_channels(channels);
}

void UVDuplicationBase::produce(void* destination, uint32_t first, uint32_t vertices) {
    if (!_geometry)
        return;
    ChannelList layout;
    uint32_t vertex_count = 0;
    describe(layout, vertex_count);
    const vertexstream to(layout, destination, vertices);
    vertexstream from(*_geometry);
    from.set_first_element(static_cast<int32_t>(first));
    work(to, from, first);
}

void UVDuplicationBase::duplicate_uvs(const vertexstream& destination, const vertexstream& source) const {
    for (const UVDuplication& pair : _uv_duplication) {
        vertexstream::channel_base to = destination.find_channel(pair.target_key);
        to.copy_channel_sized<8>(source.find_channel(pair.source_key), false);
    }
}

std::vector<uint32_t> UVDuplicationBase::excluded_keys(std::initializer_list<uint32_t> computed) const {
    std::vector<uint32_t> keys(computed);
    for (const UVDuplication& pair : _uv_duplication)
        keys.push_back(pair.target_key);
    return keys;
}

} // namespace kvl
