#include "network/units/position_synchronizer.h"
#include "network/units/sync_clock.h"
#include "physics/movers/mover.h"

#include "world/unit.h"

#include <algorithm>
#include <cmath>

namespace {

// How far the unit may stray from the samples before its mover is doubted,
// and how close it must come back to have it again.
constexpr float DRIFT_DISTANCE = 80.0f;
constexpr float RETURN_DISTANCE = 30.0f;
constexpr float DRIFT_SECONDS = 1.5f;

} // namespace

CharacterPositionSynchronizer::CharacterPositionSynchronizer(Unit& unit, bool sync_rotation,
                                                             std::unique_ptr<PositionSyncMover> mover)
    : _unit(unit), _mover(mover ? std::move(mover) : std::make_unique<MoverFlag>()), _sync_rotation(sync_rotation) {}

void CharacterPositionSynchronizer::receive(const kvl::Vector3& position, const kvl::GQuat& rotation, float time) {
    // Duplicates and samples overtaken by a newer one are dropped.
    if (_received && _sample_time >= time)
        return;
    if (_received)
        _velocity = (position - _sample_position) * (1.0f / (time - _sample_time));
    _received = true;
    _sample_position = position;
    _sample_rotation = rotation;
    _sample_time = time;
    _updates_since_sample = 0;
    _predicted = position;
}

bool CharacterPositionSynchronizer::is_finished() {
    const bool resting = _velocity.x == 0.0f && _velocity.y == 0.0f && _velocity.z == 0.0f &&
                         _updates_since_sample > 5 && (_unit.position() - _sample_position).length() <= 50.0f;
    const bool finished = !_received || _unit.link_parent() || resting || _updates_since_sample > 100;
    if (finished && !_mover->enabled())
        _mover->set_enabled(true);
    return finished;
}

void CharacterPositionSynchronizer::update(float step) {
    if (!_received || _unit.link_parent())
        return;
    _velocity = _velocity * std::exp(-1.5f * step);
    if (_velocity.length() < 10.0f)
        _velocity = kvl::Vector3();
    _predicted = _mover->active() ? _predicted + _velocity * step : _sample_position;
    ++_updates_since_sample;
    _rotation_weight = std::clamp(float(_updates_since_sample) * 0.2f, 0.0f, 1.0f);
    const float distance = (_sample_position - _unit.position()).length();
    if (distance > DRIFT_DISTANCE && _mover->active())
        follow_drift();
    else
        _drift.active = false;
    if (distance < RETURN_DISTANCE && !_mover->enabled() && _mover->may_activate())
        _mover->set_enabled(true);
    const kvl::Vector3 current = _unit.transform().translation();
    _unit.set_position(current * 0.8f + _predicted * 0.2f);
    if (_sync_rotation)
        _unit.set_rotation(kvl::GQuat::slerp(_unit.rotation(), _sample_rotation, _rotation_weight));
}

// The segment between the samples and the unit narrows as both move; when it
// stays long for too long the mover holds the unit somewhere the samples
// cannot reach, and the unit leaves it.
void CharacterPositionSynchronizer::follow_drift() {
    const kvl::Vector3 at = _unit.position();
    if (!_drift.active) {
        _drift.active = true;
        _drift.start = _sample_position;
        _drift.direction = kvl::normalized_or_zero(at - _sample_position);
        _drift.low = 0.0f;
        _drift.high = kvl::dot(at - _drift.start, _drift.direction);
        _drift.start_time = sync_game_time();
    } else {
        _drift.low = std::max(_drift.low, kvl::dot(_sample_position - _drift.start, _drift.direction));
        _drift.high = std::min(_drift.high, kvl::dot(at - _drift.start, _drift.direction));
    }
    if (_drift.high - _drift.low < DRIFT_DISTANCE)
        _drift.active = false;
    if (_drift.active && sync_game_time() - _drift.start_time > DRIFT_SECONDS) {
        _drift.active = false;
        _mover->set_enabled(false);
        _predicted = _sample_position;
    }
}

UnitMoverSync::UnitMoverSync(Unit& unit) : _unit(unit) {
    if (const Mover* mover = unit.active_mover())
        _name = mover->name();
}

bool UnitMoverSync::active() const { return _enabled && _unit.active_mover(); }

void UnitMoverSync::set_enabled(bool enabled) {
    if (enabled == _enabled)
        return;
    _enabled = enabled;
    if (enabled)
        _unit.activate_mover(_name, {0.0f, 0.0f, 0.0f});
    else
        _unit.kill_mover();
}

bool UnitMoverSync::may_activate() {
    kvl::Vector3 free;
    return _unit.can_activate_mover(_name, 0.1f, free);
}
