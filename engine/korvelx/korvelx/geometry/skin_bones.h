#pragma once
// SkinBones: the bones of a skinned model as a list of scene nodes. Each
// skinning matrix takes the skin from its bind pose through its bone's world
// transform into the root's space, then through the offset. Matrices are
// recomputed only for bones whose render version moved since their last
// computation (all of them when the root moved or the weight changed).
#include "korvelx/geometry/bones.h"

#include <cstdint>
#include <vector>

namespace kvl {

class Object3D;

class SkinBones : public Bones {
public:
    static constexpr uint32_t TYPE_ID = 0x65CC1825;

    SkinBones() = default;
    SkinBones& operator=(const SkinBones&) = delete;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || Bones::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    int bone_count() const override { return static_cast<int>(bones.size()); }
    Matrix4* skin_matrix(int index) override { return &_skin_matrices[index]; }
    std::vector<Matrix4>& skin_matrices() override { return _skin_matrices; }
    // Brings the skinning matrices up to the bones' render transforms; the
    // version goes up when any matrix was recomputed.
    void update() override;
    void set_weight(float weight) override;

    void collect_references(ReferenceCollector& collector) override;
    PersistentObject* clone() override;
    void patch_references(CloneMapping& mapping) override;
    // After the bone sets: the root's id, the bone count, the bones' ids, a
    // bind matrix per bone and the offset matrix (16 floats each, row by row).
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;
    // Builds the palettes and computes every matrix from the world transforms.
    void post_load() override;

    float weight() const { return _weight; }
    bool weight_changed() const { return _weight_changed; }
    uint32_t root_version() const { return _root_version; }
    const std::vector<uint32_t>& bone_versions() const { return _bone_versions; }

    // The node the skin is placed relative to, or null.
    Object3D* root = nullptr;
    // One node per skinning matrix; null where a record named no node.
    std::vector<Object3D*> bones;
    std::vector<Matrix4> bind_matrices;
    Matrix4 offset_matrix = Matrix4::identity();

private:
    SkinBones(const SkinBones& source);

    uint32_t _root_version = 0;
    std::vector<uint32_t> _bone_versions;
    std::vector<Matrix4> _skin_matrices;
    float _weight = 1.0f;
    bool _weight_changed = false;
};

} // namespace kvl
