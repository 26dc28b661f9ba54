#include "culling/culling_group.h"

#include "culling/culling_manager.h"

#include "korvelx/geometry/bounding_volume.h"
#include "korvelx/scene/light_list.h"
#include "korvelx/scene/model.h"
#include "korvelx/scene/renderable_object3d.h"

#include <algorithm>
#include <cmath>

namespace culling_manager {

kvl::RenderableObject3D* as_renderable_object(kvl::EventPublisher* publisher) {
    return dynamic_cast<kvl::RenderableObject3D*>(publisher);
}

bool visible_flag(kvl::EventPublisher* publisher) {
    const auto* renderable = dynamic_cast<const kvl::Renderable*>(publisher);
    return !renderable || renderable->visibility();
}

bool casts_shadows(const kvl::RenderableObject3D* object) {
    const auto* model = dynamic_cast<const kvl::Model*>(object);
    return model && (model->flags() & 1);
}

namespace {

kvl::EventPublisher* publisher_of(kvl::RenderableObject3D* object) { return static_cast<kvl::Renderable*>(object); }

bool erase_member(std::vector<kvl::EventPublisher*>& members, kvl::EventPublisher* publisher) {
    const auto found = std::find(members.begin(), members.end(), publisher);
    if (found == members.end())
        return false;
    members.erase(found);
    return true;
}

bool has_member(const std::vector<kvl::EventPublisher*>& members, kvl::EventPublisher* publisher) {
    return std::find(members.begin(), members.end(), publisher) != members.end();
}

// Whether the filed member takes part in dynamic lighting (flag bit 3), with
// the model marked as filed.
bool mark_filed(kvl::RenderableObject3D* object) {
    auto* model = dynamic_cast<kvl::Model*>(object);
    if (!model)
        return false;
    model->set_in_culling_group(true);
    return (model->flags() & 8) != 0;
}

} // namespace

Group::Group(CullingSet* set, CullingSet* nested_set, kvl::RenderableObject3D* owner, uint32_t mask)
    : _owner(owner), _set(set), _nested_set(nested_set), _mask(mask) {
    if (_owner) {
        _light_lists.push_back(new LightList(_owner));
        update_bounds();
    }
}

Group::~Group() {
    if (attached()) {
        // The entries leave the sets at once below, and the members may go
        // once the group has.
        _manager->wait_for_render_side();
        _manager->object_interface().drop_commands_of(*this);
    }
    if (_owner) {
        if (attached() && _set) {
            _manager->remove_entry(_set, _owner, _mask);
            _manager->remove_shadow_entry(_set, _owner, _mask);
        }
        for (auto* members : {&_visible, &_hidden})
            for (kvl::EventPublisher* member : *members)
                member->remove_subscriber(this);
    } else {
        for (auto* members : {&_visible, &_hidden}) {
            const bool visible_array = members == &_visible;
            for (kvl::EventPublisher* member : *members) {
                member->remove_subscriber(this);
                // Hidden members were never filed.
                if (attached() && _set && visible_array)
                    file_at_once(member, false);
            }
        }
    }
    for (LightList* list : _light_lists)
        delete list;
    if (attached())
        _manager->remove_group(this);
}

void Group::file_renderable(CullingSet* set, kvl::RenderableObject3D* object, bool add, bool use_group_bounds) {
    CullingManager::ObjectInterface& changes = _manager->object_interface();
    const bool shadows = _owner ? true : casts_shadows(object);
    if (add) {
        changes.add_entry(set, object, this, _mask, use_group_bounds, false);
        if (shadows)
            changes.add_shadow_entry(set, object, this, _mask, use_group_bounds);
    } else {
        changes.remove_entry(set, object, _mask);
        if (shadows)
            changes.remove_shadow_entry(set, object, _mask);
    }
}

void Group::file_other(CullingSet* set, kvl::EventPublisher* publisher, bool add) {
    if (add)
        _manager->object_interface().add_other(set, publisher, _mask);
    else
        _manager->object_interface().remove_other(set, publisher, _mask);
}

void Group::file_at_once(kvl::EventPublisher* publisher, bool add) {
    if (kvl::RenderableObject3D* object = as_renderable_object(publisher)) {
        const bool shadows = casts_shadows(object);
        if (add) {
            _manager->add_entry(_set, object, this, _mask, false, false);
            if (shadows)
                _manager->add_shadow_entry(_set, object, this, _mask, false);
        } else {
            _manager->remove_entry(_set, object, _mask);
            if (shadows)
                _manager->remove_shadow_entry(_set, object, _mask);
        }
    } else if (add) {
        _manager->add_other(_set, publisher, _mask);
    } else {
        _manager->remove_other(_set, publisher, _mask);
    }
}

bool Group::add_object(kvl::EventPublisher* publisher) {
    const bool visible = visible_flag(publisher);
    std::vector<kvl::EventPublisher*>& members = visible ? _visible : _hidden;
    if (has_member(members, publisher))
        return false;
    // The render thread walks the visible members of the owner's filed entry.
    wait_if_owner_filed();
    publisher->add_subscriber(this);

    if (kvl::RenderableObject3D* object = as_renderable_object(publisher)) {
        const bool lit = mark_filed(object);
        if (_owner) {
            if (_enabled)
                object->set_light_list(_light_lists.front());
        } else {
            _light_lists.push_back(new LightList(object));
            if (_enabled && visible && attached()) {
                CullingManager::ObjectInterface& changes = _manager->object_interface();
                changes.add_entry(_set, object, this, _mask, false, lit);
                if (casts_shadows(object))
                    changes.add_shadow_entry(_set, object, this, _mask, false);
            }
            if (_enabled)
                object->set_light_list(_light_lists.back());
        }
    } else if (attached() && _enabled && visible) {
        file_other(_set, publisher, true);
    }
    members.push_back(publisher);
    return true;
}

bool Group::remove_object(kvl::EventPublisher* publisher, bool update_bounds_after) {
    if (_owner) {
        if (_enabled && attached() && publisher == publisher_of(_owner)) {
            _manager->object_interface().remove_entry(_set, _owner, _mask);
            _manager->object_interface().remove_shadow_entry(_set, _owner, _mask);
        }
        const bool was_visible = has_member(_visible, publisher);
        if (!was_visible && !has_member(_hidden, publisher))
            return false;
        // The render thread walks the visible members of the owner's entry
        // and tests its bounds, both changed below.
        if (attached())
            _manager->wait_for_render_side();
        publisher->remove_subscriber(this);
        if (was_visible && !as_renderable_object(publisher) && _enabled && attached())
            file_other(_set, publisher, false);
        erase_member(was_visible ? _visible : _hidden, publisher);
        if (update_bounds_after)
            update_bounds();
        return true;
    }
    if (has_member(_visible, publisher)) {
        publisher->remove_subscriber(this);
        if (_enabled && attached()) {
            if (kvl::RenderableObject3D* object = as_renderable_object(publisher))
                file_renderable(_set, object, false, false);
            else
                file_other(_set, publisher, false);
        }
        erase_member(_visible, publisher);
        return true;
    }
    if (has_member(_hidden, publisher)) {
        publisher->remove_subscriber(this);
        erase_member(_hidden, publisher);
        return true;
    }
    return false;
}

void Group::remove_objects_of(const Group& other) {
    bool removed = false;
    // Copies: the other group may be this one.
    for (const auto& members : {other._visible, other._hidden})
        for (kvl::EventPublisher* member : members)
            removed = remove_object(member, false) || removed;
    if (removed)
        update_bounds();
}

void Group::set_visible(bool enable, bool assign_light_lists) {
    if (enable == _enabled)
        return;
    _enabled = enable;

    if (_owner) {
        if (attached())
            file_renderable(_set, _owner, enable, true);
        if (assign_light_lists) {
            _owner->set_light_list(_light_lists.back());
            for (auto* members : {&_visible, &_hidden})
                for (kvl::EventPublisher* member : *members)
                    if (kvl::RenderableObject3D* object = as_renderable_object(member))
                        object->set_light_list(_light_lists.front());
        }
        return;
    }

    size_t next_list = 0;
    const auto hand_out = [&](kvl::RenderableObject3D* object) {
        if (assign_light_lists && next_list < _light_lists.size())
            object->set_light_list(_light_lists[next_list++]);
    };
    for (kvl::EventPublisher* member : _visible) {
        if (kvl::RenderableObject3D* object = as_renderable_object(member)) {
            hand_out(object);
            if (attached())
                file_renderable(_set, object, enable, false);
        } else if (attached()) {
            file_other(_set, member, enable);
        }
    }
    for (kvl::EventPublisher* member : _hidden)
        if (kvl::RenderableObject3D* object = as_renderable_object(member))
            hand_out(object);
}

void Group::set_culling_set(CullingSet* set) {
    CullingSet* const old = _set;
    if (!old && !_enabled)
        return;
    if (attached()) {
        if (_owner) {
            if (old)
                file_renderable(old, _owner, false, true);
            if (_enabled)
                file_renderable(set, _owner, true, true);
        } else {
            for (kvl::EventPublisher* member : _visible) {
                if (kvl::RenderableObject3D* object = as_renderable_object(member)) {
                    if (old)
                        file_renderable(old, object, false, false);
                    if (_enabled)
                        file_renderable(set, object, true, false);
                } else {
                    if (old)
                        file_other(old, member, false);
                    if (_enabled)
                        file_other(set, member, true);
                }
            }
            if (old)
                for (kvl::EventPublisher* member : _hidden) {
                    if (kvl::RenderableObject3D* object = as_renderable_object(member))
                        file_renderable(old, object, false, false);
                    else
                        file_other(old, member, false);
                }
        }
    }
    _set = set;
}

void Group::update_bounds() {
    if (!_owner)
        return;
    const kvl::Matrix4 to_owner = _owner->world_transform().rigid_inverse();
    const kvl::BoundingVolume& own = _owner->bounding_volume();
    kvl::Vector3 low = own.min, high = own.max;
    const auto empty = [&] { return high.x < low.x || high.y < low.y || high.z < low.z; };
    const auto grow = [&](const kvl::Vector3& p) {
        if (empty()) {
            low = high = p;
            return;
        }
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    };
    for (auto* members : {&_visible, &_hidden}) {
        for (kvl::EventPublisher* member : *members) {
            const kvl::RenderableObject3D* object = as_renderable_object(member);
            if (!object || !(object->bounding_volume().flags & kvl::BoundingVolume::BOX_VALID))
                continue;
            const kvl::BoundingVolume& box = object->bounding_volume();
            const kvl::Matrix4& world = object->world_transform();
            for (int corner = 0; corner < 8; ++corner) {
                const kvl::Vector3 local{corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
                                         corner & 4 ? box.max.z : box.min.z};
                grow(to_owner.transform_point(world.transform_point(local)));
            }
        }
    }
    _bounds.box_min[0] = low.x;
    _bounds.box_min[1] = low.y;
    _bounds.box_min[2] = low.z;
    _bounds.box_max[0] = high.x;
    _bounds.box_max[1] = high.y;
    _bounds.box_max[2] = high.z;
    const float low_squared = low.x * low.x + low.y * low.y + low.z * low.z;
    const float high_squared = high.x * high.x + high.y * high.y + high.z * high.z;
    _bounds.radius = std::sqrt(std::max(low_squared, high_squared));

    if (!_enabled || !_set)
        return;
    // Filed entries are what the render thread tests.
    wait_if_owner_filed();
    if (CullableObject* entry = CullingManager::find_entry(_set, _owner, CullingManager::PRIMARY_LIST))
        entry->set_bounds(_bounds);
    if (CullableObject* entry = CullingManager::find_entry(_set, _owner, CullingManager::SHADOW_CASTER_LIST))
        entry->set_bounds(_bounds);
}

void Group::wait_if_owner_filed() const {
    if (!_owner || !_enabled || !_set || !attached())
        return;
    if (CullingManager::find_entry(_set, _owner, CullingManager::PRIMARY_LIST) ||
        CullingManager::find_entry(_set, _owner, CullingManager::SHADOW_CASTER_LIST))
        _manager->wait_for_render_side();
}

void Group::on_event(kvl::EventPublisher* publisher, uint32_t code) {
    if (code != kvl::EventPublisher::EVENT_VISIBILITY)
        return;
    const bool visible = visible_flag(publisher);
    std::vector<kvl::EventPublisher*>& from = visible ? _hidden : _visible;
    std::vector<kvl::EventPublisher*>& to = visible ? _visible : _hidden;
    if (!erase_member(from, publisher))
        return;
    to.push_back(publisher);
    if (attached() && _enabled && !_owner && _set)
        file_at_once(publisher, visible);
}

} // namespace culling_manager
