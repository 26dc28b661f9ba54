#pragma once
// Bones: what a skinned model takes its bone matrices from. Each bone set (one
// per draw batch of the skinned geometry) lists the bones it uses; its palette
// points at those bones' skinning matrices, so batches reach them without
// copies. The version changes whenever the skinning matrices do.
#include "korvelx/objects/persistent_object.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/objects/versioned_object.h"

#include <cstdint>
#include <vector>

namespace kvl {

class Bones : public PersistentObject, public VersionedObject {
public:
    static constexpr uint32_t TYPE_ID = 0x57892A08;

    // Only a base: its type id stays the persistent object's.
    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }

    virtual int bone_count() const = 0;
    virtual Matrix4* skin_matrix(int index) = 0;
    virtual std::vector<Matrix4>& skin_matrices() = 0;
    virtual void update() {}
    virtual void set_weight(float weight) = 0;

    // No name: u32 set count, and per set u32 n and n bone indices.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;
    void post_load() override;
    void set_database(ObjectDatabase* database) override { _read_from_file = database != nullptr; }

    std::vector<std::vector<uint32_t>> bone_sets;
    // Parallel to bone_sets; rebuilt after loading and patching, never stored.
    std::vector<std::vector<Matrix4*>> palettes;

protected:
    // Every index must name a skinning matrix (records are outside input): the
    // object file's error while a file is read, a failed check otherwise, with
    // the palettes left as they were.
    void build_palettes();

private:
    bool _read_from_file = false;
};

} // namespace kvl
