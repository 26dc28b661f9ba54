#include "korvelx/geometry/skin_bones.h"

#include "korvelx/geometry/affine_product.h"
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_collector.h"
#include "korvelx/objects/reference_map.h"

namespace kvl {

namespace {

// Bone ids and bind matrices, per bone.
constexpr uint32_t bone_entry_bytes = 4 + 64;

} // namespace

SkinBones::SkinBones(const SkinBones& source)
    : Bones(source), root(source.root), bones(source.bones), bind_matrices(source.bind_matrices),
      offset_matrix(source.offset_matrix), _bone_versions(source.bones.size(), 0u),
      _skin_matrices(source._skin_matrices), _weight(source._weight), _weight_changed(source._weight_changed) {
    // The source's palettes point at its own matrices: patching builds ours.
    palettes.clear();
}

PersistentObject* SkinBones::clone() { return new SkinBones(*this); }

void SkinBones::collect_references(ReferenceCollector& collector) {
    collector.collect(root);
    for (Object3D* bone : bones)
        collector.collect(bone);
}

void SkinBones::patch_references(CloneMapping& mapping) {
    root = mapping.lookup(root);
    for (Object3D*& bone : bones)
        bone = mapping.lookup(bone);
    build_palettes();
}

void SkinBones::load(Archive& archive, ReferenceMap& references) {
    Bones::load(archive, references);
    references.request_ref(read_u32(archive), &root);
    const uint32_t n = read_u32(archive);
    archive.check_count(n, bone_entry_bytes);
    bones.assign(n, nullptr);
    for (Object3D*& bone : bones)
        references.request_ref(read_u32(archive), &bone);
    bind_matrices.resize(n);
    for (Matrix4& bind : bind_matrices)
        read_matrix4(archive, bind);
    read_matrix4(archive, offset_matrix);
    _bone_versions.assign(n, 0u);
    _skin_matrices.assign(n, Matrix4::identity());
}

void SkinBones::save(Archive& archive, CloneMapping& references) {
    Bones::save(archive, references);
    write_u32(archive, references.reference_id(root));
    write_u32(archive, static_cast<uint32_t>(bones.size()));
    for (Object3D* bone : bones)
        write_u32(archive, references.reference_id(bone));
    for (const Matrix4& bind : bind_matrices)
        write_matrix4(archive, bind);
    write_matrix4(archive, offset_matrix);
}

void SkinBones::post_load() {
    // Sized here too, so that skin bones put together in code come out whole.
    const size_t n = bones.size();
    bind_matrices.resize(n, Matrix4::identity());
    _skin_matrices.resize(n, Matrix4::identity());
    _bone_versions.resize(n, 0u);
    build_palettes();
    for (size_t i = 0; i < n; ++i) {
        // A bone stored without a node has no world matrix: its matrix stays
        // the identity.
        const Object3D* bone = bones[i];
        _skin_matrices[i] = bone ? affine_product(affine_product(bind_matrices[i], bone->world_transform()), offset_matrix)
                                 : Matrix4::identity();
        _bone_versions[i] = bone ? bone->world_version() : 0u;
    }
    if (root)
        _root_version = root->world_version();
}

void SkinBones::update() {
    const int n = bone_count();
    const Matrix4 to_root = root ? affine_inverse(root->render_world_transform()) : Matrix4::identity();
    const bool root_moved = root && root->render_world_version() != _root_version;
    if (root_moved)
        _root_version = root->render_world_version();
    bool changed = false;
    for (int i = 0; i < n; ++i) {
        const Object3D* bone = bones[i];
        if (!bone)
            continue;
        if (!root_moved && !_weight_changed && bone->render_world_version() == _bone_versions[i])
            continue;
        Matrix4 m = affine_product(
            affine_product(affine_product(bind_matrices[i], bone->render_world_transform()), to_root), offset_matrix);
        _bone_versions[i] = bone->render_world_version();
        if (_weight != 1.0f) {
            // A partial weight turns the bone part of the way from the bind pose.
            const GQuat full = GQuat::from_matrix(m);
            const GQuat part = GQuat::slerp(GQuat(), full, _weight);
            m = Matrix4::from_rotation_position(part, m.translation() * _weight);
        }
        _skin_matrices[i] = m;
        changed = true;
    }
    _weight_changed = false;
    if (changed)
        increment_version();
}

void SkinBones::set_weight(float weight) {
    if (weight == _weight)
        return;
    _weight = weight;
    _weight_changed = true;
}

} // namespace kvl
