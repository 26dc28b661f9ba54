#pragma once
// Object3D: the scene-graph node. Its local transform composes with the
// parent's world transform into its own; version stamps let a child see that
// its parent moved, and the dirty flag that its own transform changed. Channel
// 0 drives the local position and channel 1 the local rotation. Nodes do not
// own their children. The render thread reads the render copy, which freeze
// fills. Transforms are row-major in the row-vector convention.
#include "korvelx/controllers/animation.h"
#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace kvl {

class OOBB;

class Object3D : public Animatable, public RenderStateObject, public ScriptReference<Object3D> {
public:
    static constexpr uint32_t TYPE_ID = 0x0FFCD100;
    static constexpr uint32_t SCRIPT_REFERENCE_ID = 0x0024AA91;
    static constexpr const char* TYPE_NAME = "Object3D";
    // Freeze flag of the transforms.
    static constexpr uint32_t FREEZE_TRANSFORM = 2;

    Object3D();
    // Copies the transform state (copy_transform_state): the copy has no parent.
    Object3D(const Object3D& other);
    Object3D& operator=(const Object3D&) = delete;
    // Leaves the parent and sets the children free; they are not deleted.
    ~Object3D() override;

    bool is_a(uint32_t id) const override {
        return id == TYPE_ID || id == SCRIPT_REFERENCE_ID || Animatable::is_a(id);
    }
    uint32_t type_id() const override { return TYPE_ID; }

    void collect_references(ReferenceCollector& collector) override;
    PersistentObject* clone() override;
    void patch_references(CloneMapping& mapping) override;
    // The node record: channels, identity pivot, local transform, local
    // position, an empty text and the parent's id.
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;
    // After a stream is read: joins the parent's children, then updates.
    void post_load() override { link_to_parent(); }
    void link_to_parent();

    void apply_controllers() override;
    void collect_dependencies(std::vector<Object3D*>& objects) override;
    virtual const BoundingVolume& bounding_volume() const;
    void freeze(uint32_t flags) override;

    // Recomputes the world transform from the parent's as it stands.
    void update_world_transform();
    // apply_controllers on the node, then on each child's subtree in order.
    void apply_controllers_to_subtree();

    // Changes the local transform so that the world transform becomes the
    // matrix at the next update.
    void set_world_transform(const Matrix4& world);
    void set_position(const Vector3& position);
    void set_rotation(const GQuat& rotation);
    void set_local_position(const Vector3& position);
    void set_local_rotation(const GQuat& rotation);
    void set_local_transform(const Matrix4& local);

    // The stored transforms: changes show after the next update.
    Vector3 local_position() const { return _local.translation(); }
    Vector3 position() const { return _world.translation(); }
    GQuat local_rotation() const { return GQuat::from_matrix(_local); }
    GQuat rotation() const { return GQuat::from_matrix(_world); }
    const Matrix4& local_transform() const { return _local; }
    const Matrix4& world_transform() const { return _world; }

    // Under the parent, or under nothing for null or the node itself. A
    // parent inside the node's own subtree is refused with a failed check.
    void link(Object3D* parent);
    void unlink();
    Object3D* parent() const { return _parent; }
    const std::vector<Object3D*>& children() const { return _children; }
    Object3D* root();
    // True when other is this node or one of its ancestors.
    bool is_descendant_of(const Object3D* other) const;
    // One line per node: depth times "|  ", "+ " and the name; children
    // one level deeper, in order.
    void print_tree(std::ostream& out, int depth) const;

    // Copies name, channels, versions, dirty flag, transforms, children (whose
    // parent links stay until patched), rotation cache, key prefix and render
    // copy; the parent becomes null.
    // Name, controllers, versions and both matrices; no links.
    void copy_own_state(const Object3D& source);
    void copy_transform_state(const Object3D& source);
    // Puts this node where other was: under its parent, with its children.
    void take_place_of(Object3D& other);

    bool inside_bv(const Vector3& point) const;
    bool inside_oobb(const Vector3& point) const;
    bool inside_bs(const Vector3& point) const;
    float distance_to_bounding_volume(const Vector3& point) const;
    Vector3 to_local(const Vector3& point) const;
    GQuat to_local(const GQuat& rotation) const;
    Vector3 to_world(const Vector3& point) const;
    GQuat to_world(const GQuat& rotation) const;

    // The node's box under its world transform.
    OOBB oobb() const;
    // The subtree on "INF", depth first: depth times "|  ", "+ ", the name.
    void print_tree(int depth = 0) const;
    // A plain node is never visible and ignores the writer.
    virtual bool visibility() const { return false; }
    virtual void set_visibility(bool) {}

    // Adds the node's script methods to a class table ("Object3D" and the
    // classes that extend it).
    static void register_script_methods(script::ClassBinding<Object3D>& binding);

    // Turns the local axes so that local z points from the target to the node
    // and x is across the up vector.
    void look_at(const Vector3& target, const Vector3& up);

    uint32_t world_version() const { return _version; }
    uint32_t parent_version() const { return _parent_version; }
    bool dirty() const { return _dirty; }
    const GQuat& rotation_cache() const { return _last_rotation; }
    idstring key_prefix() const { return _key_prefix; }
    void set_key_prefix(idstring prefix) { _key_prefix = prefix; }

    // What the render side reads: the render copy under threaded rendering
    // (as at construction), else the live transform.
    const Matrix4& render_world_transform() const { return *_render_world_view; }
    uint32_t render_world_version() const { return *_render_version_view; }

private:
    void point_render_views();
    Vector3 local_point(const Vector3& point) const;
    bool inside_box(const Vector3& local) const;
    bool inside_sphere(const Vector3& local) const;
    // Fails when the chain of (linked or loaded) parents above the node loops.
    void check_parent_chain() const;
    Object3D* next_parent() const { return _parent ? _parent : _loaded_parent; }

    idstring _key_prefix;
    Matrix4 _local = Matrix4::identity();
    Matrix4 _world = Matrix4::identity();
    GQuat _last_rotation{-1e9f, -1e9f, -1e9f, -1e9f};
    Object3D* _parent = nullptr;
    // The parent a record names, until link_to_parent links the node: the
    // parent is only ever set together with its child entry, so a stream that
    // fails half-way leaves no one-sided link for the destructors to follow.
    Object3D* _loaded_parent = nullptr;
    std::vector<Object3D*> _children;
    uint32_t _parent_version = 0;
    uint32_t _version = 0;
    bool _dirty = true;
    Matrix4 _render_world = Matrix4::identity();
    uint32_t _render_version = 0;
    const Matrix4* _render_world_view = nullptr;
    const uint32_t* _render_version_view = nullptr;
};

} // namespace kvl
