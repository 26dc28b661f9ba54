// What a body's actor collides with and reports: groups masks, collision
// flags, contact listeners and shapes switched by name.
#include "physics/bodies/body.h"

#include "physics/physics_queue.h"
#include "physics/physicssettings.h"
#include "physics/shapes/shape_builder.h"
#include "world/unit.h"

#include "korvelx/utility/error.h"

#include <algorithm>

namespace ps3_name_collision {

bool Body::collisions_disabled() const {
    return (_template.flags & body_flags::NO_COLLISION) && !(_template.flags & body_flags::COLLIDES_WITH_CLOTH);
}

std::array<uint32_t, 4> Body::groups_mask() const {
    std::array<uint32_t, 4> w{0, 0, 0, 0};
    if (_template.ray == RayResponse::IGNORE)
        return w;
    const int slot = _unit ? _unit->slot() : 0;
    PhysicsSettings* settings = PhysicsSettings::instance();
    if (settings)
        settings->body_groups_mask(_template.ray_types, SlotMask(slot), w);
    const uint32_t flags = _template.flags;
    if (flags & body_flags::COLLIDES_WITH_CLOTH)
        w[2] |= 0x80;
    if (flags & body_flags::COLLIDES_WITH_MOVER)
        w[2] |= 0x2;
    if (flags & body_flags::PUSHED_BY_MOVER)
        w[2] |= 0x4;
    if (flags & body_flags::NO_COLLISION)
        return w;
    if (flags & body_flags::COLLIDES_WITH_WHEELS)
        w[2] |= 0x10;
    if (_motion == DYNAMIC && (flags & body_flags::IGNORE_STATIC)) {
        w[2] |= 0x20;
        w[0] |= 0x40;
    } else {
        if (settings)
            settings->collision_class_bits(_template.collision_class, slot, w[0], w[1], w[2], w[3]);
        if (_motion == DYNAMIC)
            w[0] |= 0x20;
    }
    return w;
}

void Body::set_collisions_enabled(bool enabled) {
    if (enabled)
        _template.flags &= ~body_flags::NO_COLLISION;
    else
        _template.flags |= body_flags::NO_COLLISION;
    if (!_actor)
        return;
    restore_collision_flags();
}

void Body::refresh_groups_mask() {
    if (!_actor)
        return;
    const std::array<uint32_t, 4> mask = groups_mask();
    NxGroupsMask groups;
    groups.bits0 = mask[0];
    groups.bits1 = mask[1];
    groups.bits2 = mask[2];
    groups.bits3 = mask[3];
    for (NxU32 i = 0; i < _actor->getNbShapes(); ++i)
        PhysicsQueue::instance().set_shape_groups_mask(_actor->getShapes()[i], groups);
}

namespace {
void body_set_flag(uint32_t& flags, uint32_t bit, bool on) {
    if (on)
        flags |= bit;
    else
        flags &= ~bit;
}
} // namespace

void Body::set_collides_with_mover(bool on) {
    body_set_flag(_template.flags, body_flags::COLLIDES_WITH_MOVER, on);
    refresh_groups_mask();
}

void Body::set_pushed_by_mover(bool on) {
    body_set_flag(_template.flags, body_flags::PUSHED_BY_MOVER, on);
    refresh_groups_mask();
}

void Body::set_ignore_static(bool on) {
    body_set_flag(_template.flags, body_flags::IGNORE_STATIC, on);
    refresh_groups_mask();
}

void Body::add_contact_listener() {
    if (_contact_listener_count++ == 0 && _actor)
        _actor->setGroup(1);
}

void Body::remove_contact_listener() {
    KVL_CHECK(_contact_listener_count > 0);
    if (--_contact_listener_count == 0 && _actor)
        _actor->setGroup(0);
}

void Body::set_collision_script_tag(kvl::idstring tag) {
    if (!tag.is_null() && !tag.empty())
        add_contact_listener();
    const kvl::idstring old = _template.collision_script_tag;
    if (!old.is_null() && !old.empty())
        remove_contact_listener();
    _template.collision_script_tag = tag;
}

void Body::set_shape_enabled(kvl::idstring name, bool enabled) {
    auto found = std::find_if(_shape_overrides.begin(), _shape_overrides.end(),
                              [&](const auto& entry) { return entry.first == name; });
    if (found != _shape_overrides.end())
        found->second = enabled;
    else
        _shape_overrides.emplace_back(name, enabled);
    NxActor* actor = _actor ? _actor : _fixed_actor_cache;
    if (!actor)
        return;
    if (enabled)
        _shape_builder->enable_shape(actor, name);
    else
        _shape_builder->disable_shape(actor, name);
}

} // namespace ps3_name_collision
