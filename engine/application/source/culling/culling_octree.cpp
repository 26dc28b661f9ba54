#include "culling/culling_octree.h"

#include "culling/culling_group.h"
#include "culling/culling_manager.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/scene/object3d_script_rows.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <cmath>

using culling_manager::CullingSet;
using culling_manager::Group;

void CullingOctree::Box::grow(const Box& other) {
    if (empty()) {
        *this = other;
        return;
    }
    max = {std::max(max.x, other.max.x), std::max(max.y, other.max.y), std::max(max.z, other.max.z)};
    min = {std::min(min.x, other.min.x), std::min(min.y, other.min.y), std::min(min.z, other.min.z)};
}

CullingOctree::Node::~Node() = default;

void CullingOctree::Node::build(const std::vector<Entry>& entries, CullingManager& manager, CullingSet* parent_set) {
    _manager = &manager;
    for (const Entry& entry : entries)
        if (_box.contains(entry.box.centre()))
            _entries.push_back(entry);
    if (_entries.empty())
        return;

    const kvl::Vector3 diagonal{_box.max.x - _box.min.x, _box.max.y - _box.min.y, _box.max.z - _box.min.z};
    const float length = std::sqrt(diagonal.x * diagonal.x + diagonal.y * diagonal.y + diagonal.z * diagonal.z);
    if (_entries.size() > LEAF_ENTRIES && length > SPLIT_DIAGONAL) {
        split();
        for (auto& child : _children)
            child->build(_entries, manager, &_nested_set);
        for (auto& child : _children)
            _box.grow(child->_box);
        finish(manager, parent_set);
        _entries.clear();
        return;
    }
    for (const Entry& entry : _entries)
        _box.grow(entry.box);
    finish(manager, parent_set);
    // An entry on a face shared by two octants was taken by both: its group
    // ends in the last leaf that took it.
    for (const Entry& entry : _entries)
        entry.group->set_culling_set(&_nested_set);
}

void CullingOctree::Node::split() {
    const kvl::Vector3 size{_box.max.x - _box.min.x, _box.max.y - _box.min.y, _box.max.z - _box.min.z};
    for (size_t i = 0; i < 8; ++i) {
        const kvl::Vector3 f{i & 1 ? 0.5f : 0.0f, i & 2 ? 0.5f : 0.0f, i & 4 ? 0.5f : 0.0f};
        auto child = std::make_unique<Node>();
        child->_box.grow(
            kvl::Vector3{_box.min.x + f.x * size.x, _box.min.y + f.y * size.y, _box.min.z + f.z * size.z});
        child->_box.grow(kvl::Vector3{_box.min.x + (f.x + 0.5f) * size.x, _box.min.y + (f.y + 0.5f) * size.y,
                                      _box.min.z + (f.z + 0.5f) * size.z});
        _children[i] = std::move(child);
    }
}

void CullingOctree::Node::finish(CullingManager& manager, CullingSet* parent_set) {
    const kvl::Vector3 centre = _box.centre();
    kvl::Matrix4 world = kvl::Matrix4::identity();
    world.set_row(3, centre);
    set_world_transform(world);
    update_world_transform();
    // The box in the node's own frame: no rotation, so only the shift.
    _bounds.min = {_box.min.x - centre.x, _box.min.y - centre.y, _box.min.z - centre.z};
    _bounds.max = {_box.max.x - centre.x, _box.max.y - centre.y, _box.max.z - centre.z};
    _bounds.radius = std::sqrt(_bounds.max.x * _bounds.max.x + _bounds.max.y * _bounds.max.y +
                               _bounds.max.z * _bounds.max.z);
    _bounds.flags = kvl::BoundingVolume::BOX_VALID | kvl::BoundingVolume::SPHERE_VALID;
    _group.reset(manager.create_group(this, 1, true, parent_set, &_nested_set));
}

void CullingOctree::Node::release_unit_groups(const std::unordered_set<const Group*>& live_groups) {
    for (auto& child : _children)
        if (child)
            child->release_unit_groups(live_groups);
    if (!_manager)
        return;
    for (const Entry& entry : _entries)
        if (live_groups.count(entry.group) && entry.group->set() == &_nested_set)
            entry.group->set_culling_set(&_manager->default_set());
    // Queued changes of this set would reach it after it is gone.
    _manager->object_interface().drop_commands_on(&_nested_set);
}

CullingOctree::CullingOctree(CullingManager& manager) : _manager(&manager) {}

CullingOctree::~CullingOctree() { delete_root(); }

void CullingOctree::delete_root() {
    if (!_root)
        return;
    const std::unordered_set<const Group*> live(_manager->groups().begin(), _manager->groups().end());
    _root->release_unit_groups(live);
    _root.reset();
}

void CullingOctree::add_group(Group* group) {
    Box box;
    for (const auto* members : {&group->visible_members(), &group->hidden_members()}) {
        for (kvl::EventPublisher* member : *members) {
            const kvl::RenderableObject3D* object = culling_manager::as_renderable_object(member);
            if (!object || !(object->bounding_volume().flags & kvl::BoundingVolume::BOX_VALID))
                continue;
            const kvl::BoundingVolume& bv = object->bounding_volume();
            const kvl::Matrix4& world = object->world_transform();
            for (int corner = 0; corner < 8; ++corner)
                box.grow(world.transform_point({corner & 1 ? bv.max.x : bv.min.x, corner & 2 ? bv.max.y : bv.min.y,
                                                corner & 4 ? bv.max.z : bv.min.z}));
        }
    }
    _entries.push_back({box, group});
}

void CullingOctree::add_unit(const Unit& unit) {
    if (const SceneModel* model = unit.scene_model())
        for (const SceneModel::GraphicsGroupEntry& each : model->culling_groups())
            if (each.group)
                add_group(each.group);
}

void CullingOctree::build_tree() {
    delete_root();
    _root = std::make_unique<Node>();
    for (const Entry& entry : _entries)
        _root->grow(entry.box);
    _root->build(_entries, *_manager, nullptr);
    _entries.clear();
}

void CullingOctree::clear() { delete_root(); }

namespace octree_script {

int add_unit(lua_State* L, CullingOctree& octree) {
    const Unit* unit = kvl::script::reference_cast<Unit>(L, 2);
    if (!unit)
        throw kvl::LuaRuntimeError("[Lua] CullingOctree:add_unit needs a live unit");
    octree.add_unit(*unit);
    return 0;
}

int build_tree(lua_State*, CullingOctree& octree) {
    octree.build_tree();
    return 0;
}

} // namespace octree_script

void CullingOctree::register_script_methods(kvl::script::ClassBinding<CullingOctree>& binding) {
    using kvl::scene_script::add_row;
    add_row<CullingOctree, &octree_script::add_unit>(binding, "add_unit");
    add_row<CullingOctree, &octree_script::build_tree>(binding, "build_tree");
}
