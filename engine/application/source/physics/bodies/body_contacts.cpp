// Contacts reported to a body, by the scene or by a mover: the unit's
// collision script callback with its speed filter, slot mask and quiet time.
#include "physics/bodies/body.h"

#include "world/unit.h"

#include "korvelx/utility/timers/timer_manager.h"

#include <algorithm>

namespace ps3_name_collision {

bool Body::note_contact(const Body* other, float now, float quiet_time) {
    std::erase_if(_script_contacts, [&](const auto& entry) { return now - entry.second > quiet_time; });
    for (auto& entry : _script_contacts) {
        if (entry.first == other) {
            entry.second = now;
            return true;
        }
    }
    _script_contacts.emplace_back(other, now);
    return false;
}

void Body::on_contact(Body& other, const kvl::Vector3& point, const kvl::Vector3& normal) {
    const kvl::Vector3 mine = velocity();
    const kvl::Vector3 theirs = other.velocity();
    const float relative = (mine - theirs).length();
    const kvl::idstring tag = _template.collision_script_tag;
    if (tag.is_null() || tag.empty() || relative < _template.collision_script_filter || !_unit || !other._unit)
        return;
    if (!other._unit->in_slot_mask(_template.collision_script_slot_mask))
        return;
    if (_template.collision_script_quiet_time != 0.0f &&
        note_contact(&other, static_cast<float>(kvl::TimerManager::instance()->game().time()),
                     _template.collision_script_quiet_time))
        return;
    _unit->queue_collision_callback(tag.c_str(), this, other._unit, &other, point, normal, relative, mine, theirs);
}

void Body::on_mover_contact(const MoverContact& mover) {
    const kvl::Vector3 mine = velocity();
    const float speed = mine.length();
    if (mover.unit)
        mover.unit->queue_mover_collision_callback(_unit, this, mover.point, mover.normal, mover.velocity,
                                                   mover.step_velocity, mine);
    const kvl::idstring tag = _template.collision_script_tag;
    if (tag.is_null() || tag.empty() || speed < _template.collision_script_filter || !_unit)
        return;
    if (!mover.unit || !mover.unit->in_slot_mask(_template.collision_script_slot_mask))
        return;
    if (_template.collision_script_quiet_time != 0.0f &&
        note_contact(nullptr, static_cast<float>(kvl::TimerManager::instance()->game().time()),
                     _template.collision_script_quiet_time))
        return;
    _unit->queue_collision_callback(tag.c_str(), this, mover.unit, nullptr, mover.point, mover.normal, speed, mine,
                                    mover.step_velocity);
}

} // namespace ps3_name_collision
