// The unit's bodies: owning them, finding them, putting them (and the
// cloths) to rest and waking them, and the forces, pushes and totals the
// unit hands to them.
#include "world/unit.h"
#include "physics/movers/mover.h"

#include "physics/bodies/body.h"
#include "physics/cloth/cloth.h"
#include "physics/constraints/vehicle.h"
#include "scene/models/scene_model.h"

void Unit::add_body(std::unique_ptr<ps3_name_collision::Body> body) {
    body->set_unit(this);
    if (_scene_model)
        _scene_model->add_body(std::move(body));
    else
        _bodies.push_back(std::move(body));
}

std::vector<ps3_name_collision::Body*> Unit::body_list() const {
    std::vector<ps3_name_collision::Body*> out;
    if (_scene_model) {
        for (const auto& each : _scene_model->bodies())
            out.push_back(each.get());
        for (const auto& each : _scene_model->phantom_bodies())
            out.push_back(each.get());
    }
    for (const auto& each : _bodies)
        out.push_back(each.get());
    return out;
}

ps3_name_collision::Body* Unit::object_at(size_t index) const {
    const std::vector<ps3_name_collision::Body*> all = body_list();
    return index < all.size() ? all[index] : nullptr;
}

ps3_name_collision::Body* Unit::body(kvl::idstring name) const {
    for (ps3_name_collision::Body* each : body_list())
        if (each->body_name() == name)
            return each;
    return nullptr;
}

void Unit::start_bodies() {
    for (ps3_name_collision::Body* each : body_list())
        each->set_enabled_bits(ps3_name_collision::Body::ENABLE_SCRIPT, each->body_template().start_active, true);
    // The model was set up before its bodies had actors: an active one wakes it.
    if (_scene_model)
        _scene_model->refresh_awake_state();
    // It was enabled before they had actors, too: its vehicle goes on now
    // that its chassis has one.
    if (_scene_model && _scene_model->enabled())
        if (Vehicle* vehicle = _scene_model->vehicle(); vehicle && vehicle->chassis()->actor())
            vehicle->set_active(true);
}

void Unit::freeze_physics() {
    for (ps3_name_collision::Body* each : body_list())
        if (each->actor() && each->motion() == ps3_name_collision::Body::DYNAMIC)
            each->put_to_sleep();
    if (_scene_model)
        for (ps3_name_collision::Cloth* cloth : _scene_model->cloths())
            if (cloth->has_cloth())
                cloth->freeze_simulation();
}

void Unit::wake_physics(bool wake_cloths) {
    // Only dynamic bodies with actors take the wake.
    for (ps3_name_collision::Body* each : body_list())
        each->wake_up(1.0f);
    thaw_cloths(wake_cloths);
}

void Unit::thaw_cloths(bool wake_cloths) {
    if (!_scene_model)
        return;
    for (ps3_name_collision::Cloth* cloth : _scene_model->cloths())
        if (cloth->has_cloth()) {
            cloth->wake();
            if (wake_cloths)
                cloth->wake_up(1.0f);
        }
}

namespace {

// The bodies a unit's forces reach.
template <class Apply>
void unit_each_pushed_body(bool enabled, const std::vector<ps3_name_collision::Body*>& bodies, Apply apply) {
    if (!enabled)
        return;
    for (ps3_name_collision::Body* each : bodies)
        if (!(each->body_template().flags & body_flags::IGNORE_UNIT_PHYSICS))
            apply(*each);
}

} // namespace

void Unit::add_force(const kvl::Vector3& force) {
    if (_enabled && _active_mover && _active_mover->mass() > 0.0f)
        _active_mover->add_acceleration(force * 100.0f / _active_mover->mass());
    unit_each_pushed_body(_enabled, body_list(), [&](ps3_name_collision::Body& b) { b.add_force(force, true); });
}

void Unit::add_force_at_position(const kvl::Vector3& force, const kvl::Vector3& position) {
    if (_enabled && _active_mover && _active_mover->mass() > 0.0f)
        _active_mover->add_acceleration(force * 100.0f / _active_mover->mass());
    unit_each_pushed_body(_enabled, body_list(), [&](ps3_name_collision::Body& b) { b.add_force_at(force, position); });
}

void Unit::add_acceleration(const kvl::Vector3& acceleration) {
    if (_enabled && _active_mover)
        _active_mover->add_acceleration(acceleration);
    unit_each_pushed_body(_enabled, body_list(), [&](ps3_name_collision::Body& b) { b.accelerate(acceleration); });
}

void Unit::add_acceleration_at_position(const kvl::Vector3& acceleration, const kvl::Vector3& position) {
    if (_enabled && _active_mover)
        _active_mover->add_acceleration(acceleration);
    unit_each_pushed_body(_enabled, body_list(),
                          [&](ps3_name_collision::Body& b) { b.accelerate_at(acceleration, position); });
}

void Unit::accelerate_bodies(const kvl::Vector3& acceleration) {
    unit_each_pushed_body(_enabled, body_list(), [&](ps3_name_collision::Body& b) { b.rot_accelerate(acceleration); });
}

void Unit::push(float mass, const kvl::Vector3& velocity) {
    push_mover(mass, velocity);
    unit_each_pushed_body(_enabled, body_list(), [&](ps3_name_collision::Body& b) { b.push(mass, velocity); });
}

void Unit::push_at(float mass, const kvl::Vector3& velocity, const kvl::Vector3& position) {
    push_mover(mass, velocity);
    unit_each_pushed_body(_enabled, body_list(),
                          [&](ps3_name_collision::Body& b) { b.push_at(mass, velocity, position); });
}

// An elastic push of the active mover by a mass at a velocity.
void Unit::push_mover(float mass, const kvl::Vector3& velocity) {
    if (_enabled && _active_mover && mass + _active_mover->mass() > 0.0f)
        _active_mover->add_velocity(velocity * (2.0f * mass / (mass + _active_mover->mass())));
}

kvl::Vector3 Unit::velocity() const {
    if (_active_mover)
        return _active_mover->velocity();
    const kvl::Object3D* root = root_object();
    if (root)
        for (const auto& each : _bodies)
            if (each->object() == root)
                return each->velocity();
    return {};
}

kvl::Vector3 Unit::angular_velocity() const {
    if (_active_mover)
        return {};
    return _bodies.empty() ? kvl::Vector3() : _bodies.front()->angular_velocity();
}

float Unit::mass() const {
    if (_active_mover)
        return _active_mover->mass();
    float total = 0.0f;
    for (ps3_name_collision::Body* each : body_list())
        total += each->mass();
    return total;
}

float Unit::volume() const {
    if (_active_mover) {
        const float r = _active_mover->radius(), h = _active_mover->height();
        return 3.14159265f * r * r * (4.0f / 3.0f * r + h);
    }
    float total = 0.0f;
    for (ps3_name_collision::Body* each : body_list())
        total += each->volume();
    return total;
}

float Unit::area() const {
    if (_active_mover) {
        const float r = _active_mover->radius(), h = _active_mover->height();
        return 3.14159265f * r * (2.0f * h + 4.0f * r);
    }
    float total = 0.0f;
    for (ps3_name_collision::Body* each : body_list())
        total += each->area();
    return total;
}
