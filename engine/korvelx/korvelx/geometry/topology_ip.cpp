#include "korvelx/geometry/topology_ip.h"

#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/geometry/topology.h"

#include <algorithm>

namespace kvl {

void TopologyIP::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    references.request_ref(read_u32(archive), &_topology);
}

void TopologyIP::save(Archive& archive, CloneMapping& references) {
    PersistentObject::save(archive, references);
    write_u32(archive, references.reference_id(_topology));
}

void TopologyIP::post_load() {
    if (_topology && !_holding) {
        _topology->add_use();
        _holding = true;
    }
}

void TopologyIP::release_upload_hold() {
    if (!_holding)
        return;
    _holding = false;
    _topology->release_use();
}

void TopologyIP::describe(uint32_t& primitive_type, uint32_t& index_count) {
    primitive_type = _topology ? _topology->primitive_type() : TRIANGLE_LIST;
    index_count = _topology ? _topology->index_count() : 0;
}

void TopologyIP::produce(uint16_t* destination, uint32_t first, uint32_t count) {
    if (!_topology)
        return;
    const std::vector<uint16_t>& indices = _topology->indices();
    if (first >= indices.size())
        return;
    const size_t n = std::min<size_t>(count, indices.size() - first);
    std::copy_n(indices.begin() + first, n, destination);
}

} // namespace kvl
