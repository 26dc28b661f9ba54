#pragma once
// Topology: the index data of one stored mesh, with the vertex groups that
// the normal computation smooths over (one byte per vertex; the lowest bit
// alternates from one group of vertices sharing a position to the next).
#include "korvelx/render/hw_uploadable_resource.h"
#include "korvelx/objects/persistent_object.h"
#include "korvelx/geometry/primitive_type.h"

#include <cstdint>
#include <vector>

namespace kvl {

class Topology : public PersistentObject, public HwUploadableResource {
public:
    static constexpr uint32_t TYPE_ID = 0x4C507A13;

    Topology() = default;
    Topology(uint32_t primitive_type, std::vector<uint16_t> indices, std::vector<uint8_t> vertex_groups);

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // Primitive type, index count, the indices, the vertex-group byte count
    // and bytes, then the name, read only when the record has bytes left.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    // Empties the indices when the discard flag is set.
    void release_cpu_copy() override;

    uint32_t primitive_type() const { return _primitive_type; }
    // What the CPU copy holds: 0 once it is released.
    uint32_t index_count() const { return _index_count; }
    // The count of the indices loaded or last set. It stays when the CPU copy
    // goes (the device's buffer still holds them), so any thread may read it
    // while the render thread releases the copy.
    uint32_t loaded_index_count() const { return _loaded_index_count; }
    const std::vector<uint16_t>& indices() const { return _indices; }
    // New index data of the same primitive type (a model reordering its atoms).
    void set_indices(std::vector<uint16_t> indices) {
        _indices = std::move(indices);
        _index_count = static_cast<uint32_t>(_indices.size());
        _loaded_index_count = _index_count;
    }
    const std::vector<uint8_t>& vertex_groups() const { return _vertex_groups; }
    bool discard() const { return _discard; }
    void set_discard(bool discard) { _discard = discard; }

private:
    uint32_t _primitive_type = TRIANGLE_LIST;
    std::vector<uint16_t> _indices;
    uint32_t _index_count = 0;
    uint32_t _loaded_index_count = 0;
    std::vector<uint8_t> _vertex_groups;
    bool _discard = true;
};

} // namespace kvl
