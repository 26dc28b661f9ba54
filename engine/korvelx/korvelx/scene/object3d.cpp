#include "korvelx/scene/object3d.h"

#include "korvelx/geometry/affine_product.h"
#include "korvelx/objects/clone_mapping.h"
#include "korvelx/objects/object_file_error.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_collector.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace kvl {

namespace {

constexpr float position_tolerance = 0.01f;
constexpr float rotation_tolerance = 1e-5f;

bool differs(float a, float b, float tolerance) { return std::fabs(a - b) > tolerance; }

// q and -q are the same rotation: with w of opposite signs (or either 0) the
// negated value is compared.
bool rotation_changed(const GQuat& q, const GQuat& c) {
    if (c.w * q.w > 0.0f)
        return differs(q.x, c.x, rotation_tolerance) || differs(q.y, c.y, rotation_tolerance) ||
               differs(q.z, c.z, rotation_tolerance) || differs(q.w, c.w, rotation_tolerance);
    return std::fabs(q.x + c.x) > rotation_tolerance || std::fabs(q.y + c.y) > rotation_tolerance ||
           std::fabs(q.z + c.z) > rotation_tolerance || std::fabs(q.w + c.w) > rotation_tolerance;
}

// The rotation's matrix with a translation in row 3.
Matrix4 rotation_at(const GQuat& rotation, const Vector3& translation) {
    Matrix4 m = rotation.to_matrix();
    m.set_row(3, translation);
    m.m[3][3] = 1.0f;
    return m;
}

const BoundingVolume& empty_volume() {
    static const BoundingVolume volume;
    return volume;
}

} // namespace

Object3D::Object3D() { point_render_views(); }

Object3D::Object3D(const Object3D& other) : Animatable(), RenderStateObject(), ScriptReference<Object3D>() {
    point_render_views();
    copy_transform_state(other);
}

Object3D::~Object3D() {
    unlink();
    for (Object3D* child : _children)
        if (child->_parent == this)
            child->_parent = nullptr;
}

void Object3D::point_render_views() {
    const bool threaded = threaded_rendering();
    _render_world_view = threaded ? &_render_world : &_world;
    _render_version_view = threaded ? &_render_version : &_version;
}

void Object3D::collect_references(ReferenceCollector& collector) {
    for (size_t i = 0; i < _controllers.size(); ++i)
        if (_active_mask >> i & 1u)
            collector.collect(_controllers[i]);
    for (Object3D* child : _children)
        collector.collect(child);
}

PersistentObject* Object3D::clone() { return new Object3D(*this); }

void Object3D::patch_references(CloneMapping& mapping) {
    Animatable::patch_references(mapping);
    for (Object3D*& child : _children) {
        child = mapping.lookup(child);
        child->_parent = this;
    }
}

void Object3D::load(Archive& archive, ReferenceMap& references) {
    Animatable::load(archive, references);
    Matrix4 pivot;
    read_matrix4(archive, pivot);
    // Exact comparison: a NaN anywhere differs too.
    bool identity = true;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            identity = identity && pivot.m[r][c] == Matrix4::identity().m[r][c];
    if (!identity)
        throw_object_file_error(archive, "Non-identity pivot in object " + _name.to_string());
    read_matrix4(archive, _local);
    _local.set_row(3, read_vector3(archive));
    std::string dropped;
    archive.read_string(dropped);
    references.request_ref(read_u32(archive), &_loaded_parent);
    _dirty = true;
}

void Object3D::save(Archive& archive, CloneMapping& references) {
    // A node read but not yet linked still names the parent of its record.
    Animatable::save(archive, references);
    write_matrix4(archive, Matrix4::identity());
    write_matrix4(archive, _local);
    write_vector3(archive, _local.translation());
    const char empty = '\0';
    archive.checked_write(&empty, 1);
    write_u32(archive, references.reference_id(next_parent()));
}

void Object3D::link_to_parent() {
    if (_loaded_parent) {
        // A stream may name parents in a loop, which would make every walk
        // to the root endless.
        check_parent_chain();
        _parent = _loaded_parent;
        _loaded_parent = nullptr;
        _parent->_children.push_back(this);
    }
    update_world_transform();
}

void Object3D::check_parent_chain() const {
    // Two walkers, one twice as fast: they meet only on a loop.
    const Object3D* slow = this;
    const Object3D* fast = this;
    while (fast && fast->next_parent()) {
        slow = slow->next_parent();
        fast = fast->next_parent()->next_parent();
        // The stream's fault: the reader adds the archive's name.
        if (slow == fast)
            throw ObjectFileError("[Object3D::link_to_parent] The parents of " + _name.to_string() + " form a loop");
    }
}

void Object3D::update_world_transform() {
    if (_parent) {
        _world = affine_product(_local, _parent->_world);
        _parent_version = _parent->_version;
    } else {
        _world = _local;
    }
    ++_version;
    _dirty = false;
    schedule_render_state(FREEZE_TRANSFORM);
}

void Object3D::apply_controllers() {
    if (_active_mask & 1u) {
        Vector3 v = _local.translation();
        evaluate_vector3(0, v);
        const Vector3 t = _local.translation();
        if (differs(v.x, t.x, position_tolerance) || differs(v.y, t.y, position_tolerance) ||
            differs(v.z, t.z, position_tolerance)) {
            _local.set_row(3, v);
            _dirty = true;
        }
    }
    if (_active_mask & 2u) {
        GQuat q = _last_rotation;
        evaluate_rotation(1, q);
        if (rotation_changed(q, _last_rotation)) {
            _last_rotation = q;
            _local = rotation_at(q, _local.translation());
            update_world_transform();
            return;
        }
    }
    if (_dirty || (_parent && _parent->_version != _parent_version))
        update_world_transform();
}

void Object3D::apply_controllers_to_subtree() {
    apply_controllers();
    for (Object3D* child : _children)
        child->apply_controllers_to_subtree();
}

void Object3D::collect_dependencies(std::vector<Object3D*>& objects) {
    Animatable::collect_dependencies(objects);
    if (_parent)
        objects.push_back(_parent);
}

const BoundingVolume& Object3D::bounding_volume() const { return empty_volume(); }

void Object3D::freeze(uint32_t flags) {
    if (flags & FREEZE_TRANSFORM) {
        _render_world = _world;
        _render_version = _version;
    }
}

void Object3D::set_world_transform(const Matrix4& world) {
    if (!_parent)
        _local = world;
    else
        _local = affine_product(affine_product(world, affine_inverse(_world)), _local);
    _dirty = true;
}

void Object3D::set_position(const Vector3& position) {
    if (_dirty)
        update_world_transform();
    Matrix4 m = _world;
    m.set_row(3, position);
    set_world_transform(m);
}

void Object3D::set_rotation(const GQuat& rotation) {
    if (_dirty)
        update_world_transform();
    set_world_transform(rotation_at(rotation, _world.translation()));
}

void Object3D::set_local_position(const Vector3& position) {
    _local.set_row(3, position);
    _dirty = true;
}

void Object3D::set_local_transform(const Matrix4& local) {
    _local = local;
    _dirty = true;
}

void Object3D::set_local_rotation(const GQuat& rotation) {
    const Matrix4 r = rotation.to_matrix();
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 4; ++c)
            _local.m[row][c] = r.m[row][c];
    _local.m[3][3] = r.m[3][3];
    _dirty = true;
}

void Object3D::link(Object3D* parent) {
    if (parent == this)
        parent = nullptr;
    // Under its own subtree the node would close a loop that every walk to
    // the root or over the tree would follow for ever.
    KVL_CHECK_MSG(!parent || !parent->is_descendant_of(this),
                  "[Object3D::link] Cannot link " + _name.to_string() + " under its own descendant");
    if (_parent)
        unlink();
    if (parent)
        parent->_children.push_back(this);
    _parent = parent;
    _dirty = true;
}

void Object3D::unlink() {
    if (!_parent)
        return;
    auto& siblings = _parent->_children;
    const auto found = std::find(siblings.begin(), siblings.end(), this);
    if (found != siblings.end()) {
        siblings.erase(found);
        _parent = nullptr;
    }
    _dirty = true;
}

Object3D* Object3D::root() {
    Object3D* node = this;
    while (node->_parent)
        node = node->_parent;
    return node;
}

bool Object3D::is_descendant_of(const Object3D* other) const {
    for (const Object3D* node = this; node; node = node->_parent)
        if (node == other)
            return true;
    return false;
}

void Object3D::copy_own_state(const Object3D& source) {
    _name = source._name;
    set_controllers(source._controllers);
    _parent_version = source._parent_version;
    _dirty = source._dirty;
    _version = source._version;
    _local = source._local;
    _world = source._world;
}

void Object3D::copy_transform_state(const Object3D& source) {
    copy_own_state(source);
    _children = source._children;
    _last_rotation = source._last_rotation;
    _key_prefix = source._key_prefix;
    _render_world = source._render_world;
    _render_version = source._render_version;
    _parent = nullptr;
}

void Object3D::take_place_of(Object3D& other) {
    copy_own_state(other);
    link(other._parent);
    other.unlink();
    _children = std::move(other._children);
    other._children.clear();
    for (Object3D* child : _children)
        child->_parent = this;
}

Vector3 Object3D::local_point(const Vector3& point) const { return affine_point(point, affine_inverse(_world)); }

bool Object3D::inside_box(const Vector3& p) const {
    const BoundingVolume& bv = bounding_volume();
    if (!(bv.flags & BoundingVolume::BOX_VALID))
        return true;
    return !(p.x < bv.min.x || p.y < bv.min.y || p.z < bv.min.z || p.x > bv.max.x || p.y > bv.max.y ||
             p.z > bv.max.z);
}

bool Object3D::inside_sphere(const Vector3& p) const {
    const BoundingVolume& bv = bounding_volume();
    if (!(bv.flags & BoundingVolume::SPHERE_VALID))
        return true;
    return p.lensqr() <= bv.radius * bv.radius;
}

bool Object3D::inside_bv(const Vector3& point) const {
    const Vector3 local = local_point(point);
    return inside_sphere(local) && inside_box(local);
}

bool Object3D::inside_oobb(const Vector3& point) const { return inside_box(local_point(point)); }

bool Object3D::inside_bs(const Vector3& point) const { return inside_sphere(local_point(point)); }

float Object3D::distance_to_bounding_volume(const Vector3& point) const {
    const BoundingVolume& bv = bounding_volume();
    // The box placed by the world transform: unit axes, the scale moved into
    // the half extents.
    const Vector3 centre = affine_point((bv.min + bv.max) * 0.5f, _world);
    const Vector3 half = (bv.max - bv.min) * 0.5f;
    const Vector3 d = point - centre;
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const Vector3 row = _world.row(i);
        const float scale = row.length();
        const Vector3 axis = normalized_or_zero(row);
        const float excess = std::max(std::fabs(dot(d, axis)) - half[i] * scale, 0.0f);
        sum += excess * excess;
    }
    return std::sqrt(sum);
}

Vector3 Object3D::to_local(const Vector3& point) const { return local_point(point); }

GQuat Object3D::to_local(const GQuat& rotation) const { return GQuat::from_matrix(_world).invert() * rotation; }

Vector3 Object3D::to_world(const Vector3& point) const { return affine_point(point, _world); }

GQuat Object3D::to_world(const GQuat& rotation) const { return GQuat::from_matrix(_world) * rotation; }

void Object3D::look_at(const Vector3& target, const Vector3& up) {
    const Vector3 p = _local.translation();
    const Vector3 z = normalized_or_zero(p - target);
    Vector3 x = normalized_or_zero(cross(up, p - target));
    if (x.lensqr() < 0.5f) {
        // The up vector runs along the view: take the axis it leans on least.
        const float ax = std::fabs(up.x);
        const float ay = std::fabs(up.y);
        const bool take_x = ax < ay;
        const float smaller = take_x ? ax : ay;
        if (smaller > std::fabs(up.z))
            x = {0.0f, 0.0f, 1.0f};
        else
            x = take_x ? Vector3{1.0f, 0.0f, 0.0f} : Vector3{0.0f, 1.0f, 0.0f};
    }
    const Vector3 y = cross(z, x);
    _local.set_row(0, x);
    _local.set_row(1, y);
    _local.set_row(2, z);
    _dirty = true;
}

void Object3D::print_tree(std::ostream& out, int depth) const {
    for (int i = 0; i < depth; ++i)
        out << "|  ";
    out << "+ " << _name.c_str() << '\n';
    for (const Object3D* child : _children)
        child->print_tree(out, depth + 1);
}

} // namespace kvl
