#include "korvelx/materials/material_group.h"

#include "korvelx/objects/clone_mapping.h"
#include "korvelx/materials/material.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/utility/files/archive.h"

namespace kvl {

void MaterialGroup::load(Archive& archive, ReferenceMap& references) {
    const uint32_t count = read_u32(archive);
    archive.check_count(count, 4);
    std::vector<uint32_t> ids(count);
    for (uint32_t& id : ids)
        id = read_u32(archive);
    _materials.assign(count, nullptr);
    for (uint32_t i = 0; i < count; ++i)
        references.request_ref(ids[i], &_materials[i]);
}

void MaterialGroup::save(Archive& archive, CloneMapping& references) {
    write_u32(archive, static_cast<uint32_t>(_materials.size()));
    for (Material* material : _materials)
        write_u32(archive, references.reference_id(material));
}

} // namespace kvl
