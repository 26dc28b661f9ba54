#include "korvelx/geometry/geometry.h"

#include "korvelx/objects/object_file_error.h"
#include "korvelx/objects/record_arrays.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <limits>
#include <string>

namespace kvl {

Geometry::Geometry(const ChannelList& channels, uint32_t vertex_count) { lay_out(channels, vertex_count); }

void Geometry::lay_out(const ChannelList& channels, uint32_t vertex_count) {
    uint64_t size = 0;
    for (const ChannelDecl& channel : channels) {
        KVL_CHECK_MSG(valid_channel_type(channel.type),
                      "[Geometry] unknown vertex channel type " + std::to_string(channel.type));
        size += channel_type_size(channel.type);
    }
    const uint64_t bytes = size * vertex_count;
    KVL_CHECK_MSG(bytes <= std::numeric_limits<uint32_t>::max(), "[Geometry] vertex memory too large");
    std::vector<uint32_t> offsets;
    offsets.reserve(channels.size());
    uint64_t offset = 0;
    for (const ChannelDecl& channel : channels) {
        offsets.push_back(static_cast<uint32_t>(offset));
        offset += static_cast<uint64_t>(channel_type_size(channel.type)) * vertex_count;
    }
    _memory.assign(static_cast<size_t>(bytes), 0);
    _channels = channels;
    _block_offsets = std::move(offsets);
    _vertex_count = vertex_count;
    _loaded_vertex_count = vertex_count;
    _vertex_size = static_cast<uint32_t>(size);
}

void Geometry::load(Archive& archive, ReferenceMap& references) {
    const uint32_t vertex_count = read_u32(archive);
    const uint32_t channel_count = read_u32(archive);
    archive.check_count(channel_count, 8);
    ChannelList channels(channel_count);
    uint64_t size = 0;
    for (ChannelDecl& channel : channels) {
        channel.type = read_u32(archive);
        channel.key = read_u32(archive);
        // A type outside the size table is a damaged record, not a size.
        if (!valid_channel_type(channel.type))
            throw_object_file_error(archive, "[Geometry] unknown vertex channel type " + std::to_string(channel.type));
        size += channel_type_size(channel.type);
    }
    // Vertices without channels take no bytes, yet producers add channels to
    // them: a count is never more than the bytes left, whatever a vertex holds.
    archive.check_count(vertex_count, std::max<uint64_t>(size, 1));
    lay_out(channels, vertex_count);
    read_record_bytes(archive, _memory.data(), _memory.size());
    if (archive.position() < archive.size())
        PersistentObject::load(archive, references);
    else
        _name = idstring();
}

void Geometry::save(Archive& archive, CloneMapping& references) {
    write_u32(archive, _vertex_count);
    write_u32(archive, static_cast<uint32_t>(_channels.size()));
    for (const ChannelDecl& channel : _channels) {
        write_u32(archive, channel.type);
        write_u32(archive, channel.key);
    }
    write_record_bytes(archive, _memory.data(), _memory.size());
    PersistentObject::save(archive, references);
}

void Geometry::release_cpu_copy() {
    if (!_discard)
        return;
    std::vector<unsigned char>().swap(_memory);
    _vertex_count = 0;
    _vertex_size = 0;
}

} // namespace kvl
