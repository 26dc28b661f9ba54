#pragma once
// A stored list of materials (not owned; entries may be null). Clones of a
// model share it, so it neither clones nor collects references.
#include "korvelx/objects/persistent_object.h"

#include <vector>

namespace kvl {

class Material;

class MaterialGroup : public PersistentObject {
public:
    static constexpr uint32_t TYPE_ID = 0x29276B1D;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // The record holds no name: a count, then one reference id per entry.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;

    std::vector<Material*>& materials() { return _materials; }

private:
    std::vector<Material*> _materials;
};

} // namespace kvl
