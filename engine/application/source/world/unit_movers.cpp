// The unit's movers: made at spawn, one of them driving the unit each frame.
#include "physics/movers/mover.h"
#include "physics/movers/mover_data.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"

#include "korvelx/utility/log.h"

#include <algorithm>

void Unit::make_movers(const std::vector<std::unique_ptr<MoverData>>& data, const kvl::Vector3& position) {
    for (const std::unique_ptr<MoverData>& each : data) {
        const float offset = each->center_offset();
        add_mover(each->create_mover(this, position + kvl::Vector3(0.0f, 0.0f, offset)), offset);
    }
}

void Unit::add_mover(std::unique_ptr<Mover> mover, float offset) {
    if (!mover)
        return;
    _movers.emplace_back(std::move(mover), offset);
    if (!_active_mover) {
        _active_mover = _movers.back().first.get();
        _active_offset = offset;
        update_active_state();
    }
}

Mover* Unit::mover_by_name(kvl::idstring name) const {
    for (const auto& [mover, offset] : _movers)
        if (mover->name() == name)
            return mover.get();
    return nullptr;
}

bool Unit::activate_mover(kvl::idstring name, const kvl::Vector3& velocity) {
    for (const auto& [mover, offset] : _movers) {
        if (mover->name() != name)
            continue;
        Mover* before = _active_mover;
        if (before && before != mover.get())
            mover->copy_state(*before);
        mover->set_position(_position + kvl::Vector3(0.0f, 0.0f, offset));
        if (!before)
            mover->add_velocity(velocity - mover->velocity());
        _active_mover = mover.get();
        _active_offset = offset;
        update_active_state();
        return true;
    }
    return false;
}

void Unit::kill_mover() {
    _active_mover = nullptr;
    update_active_state();
}

bool Unit::can_activate_mover(kvl::idstring name, float max_distance, kvl::Vector3& out) {
    for (const auto& [mover, offset] : _movers) {
        if (mover->name() != name)
            continue;
        const kvl::Vector3 lift(0.0f, 0.0f, offset);
        mover->set_position(_position + lift);
        kvl::Vector3 free;
        if (!mover->find_free_position(max_distance, free))
            return false;
        out = free - lift;
        return true;
    }
    return false;
}

void Unit::warp_to_floor(const kvl::Vector3& point) {
    if (!_active_mover)
        return;
    const kvl::Vector3 lift(0.0f, 0.0f, _active_offset);
    _active_mover->set_position(point + lift);
    _active_mover->update(0.0f, lift * -2.0f, _rotation);
    set_position(_active_mover->position() - lift);
    if (_scene_model && !frozen())
        _scene_model->move_root_to(_position, _rotation);
}

void Unit::update_mover(float step) {
    if (!_active_mover)
        return;
    Mover& mover = *_active_mover;
    const kvl::Vector3 lift(0.0f, 0.0f, _active_offset);
    mover.update(step, _position + lift - mover.position(), _rotation);
    set_position(mover.position() - lift);
    set_rotation(mover.rotation());
    if (_scene_model && !frozen())
        _scene_model->move_root_to(_position, _rotation);
    _frames_not_standing = mover.standing() ? 0 : _frames_not_standing + 1;
}

int32_t Unit::set_water_level(float level, const kvl::Vector3& velocity, const kvl::Vector3&) {
    _water_velocity = velocity;
    float fraction = 0.0f;
    if (_active_mover) {
        const float r = _active_mover->radius();
        const float h = _active_mover->height();
        const float bottom = _position.z + _active_offset - h * 0.5f - r;
        const float span = 2.0f * r + h;
        fraction = span > 0.0f ? std::clamp((level - bottom) / span, 0.0f, 1.0f) : (level > bottom ? 1.0f : 0.0f);
    } else {
        fraction = level > _position.z ? 1.0f : 0.0f;
    }
    const bool was_in = _water_fraction > 0.0f;
    _water_fraction = fraction;
    if (fraction > 0.0f && !was_in)
        return 1;
    if (fraction == 0.0f && was_in)
        return 2;
    return 0;
}
