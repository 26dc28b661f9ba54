#include "korvelx/geometry/topology.h"

#include "korvelx/objects/object_file_error.h"
#include "korvelx/objects/record_arrays.h"
#include "korvelx/objects/record_fields.h"

#include <string>

namespace kvl {

Topology::Topology(uint32_t primitive_type, std::vector<uint16_t> indices, std::vector<uint8_t> vertex_groups)
    : _primitive_type(primitive_type), _indices(std::move(indices)),
      _index_count(static_cast<uint32_t>(_indices.size())), _loaded_index_count(_index_count),
      _vertex_groups(std::move(vertex_groups)) {}

void Topology::load(Archive& archive, ReferenceMap& references) {
    const uint32_t primitive_type = read_u32(archive);
    // A kind no device draws would reach the driver unchecked.
    if (primitive_type > TRIANGLE_FAN)
        throw_object_file_error(archive, "Topology::load() Unknown primitive type " + std::to_string(primitive_type));
    const uint32_t index_count = read_u32(archive);
    archive.check_count(index_count, 2);
    std::vector<uint16_t> indices(index_count);
    read_u16s(archive, indices.data(), index_count);
    const uint32_t group_count = read_u32(archive);
    archive.check_count(group_count, 1);
    std::vector<uint8_t> groups(group_count);
    read_record_bytes(archive, groups.data(), group_count);
    if (archive.position() < archive.size())
        PersistentObject::load(archive, references);
    else
        _name = idstring();
    _primitive_type = primitive_type;
    _indices = std::move(indices);
    _index_count = index_count;
    _loaded_index_count = index_count;
    _vertex_groups = std::move(groups);
}

void Topology::save(Archive& archive, CloneMapping& references) {
    write_u32(archive, _primitive_type);
    write_u32(archive, static_cast<uint32_t>(_indices.size()));
    write_u16s(archive, _indices.data(), _indices.size());
    write_u32(archive, static_cast<uint32_t>(_vertex_groups.size()));
    write_record_bytes(archive, _vertex_groups.data(), _vertex_groups.size());
    PersistentObject::save(archive, references);
}

void Topology::release_cpu_copy() {
    if (!_discard)
        return;
    std::vector<uint16_t>().swap(_indices);
    _index_count = 0;
}

} // namespace kvl
