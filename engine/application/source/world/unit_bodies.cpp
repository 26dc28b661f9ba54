// The unit's bodies: owning them, finding them, and the forces, pushes and
// totals the unit hands to them.
#include "world/unit.h"

#include "physics/body.h"

void Unit::add_body(std::unique_ptr<ps3_name_collision::Body> body) {
    body->set_unit(this);
    _bodies.push_back(std::move(body));
}

ps3_name_collision::Body* Unit::object_at(size_t index) const {
    return index < _bodies.size() ? _bodies[index].get() : nullptr;
}

ps3_name_collision::Body* Unit::body(kvl::idstring name) const {
    for (const auto& each : _bodies)
        if (each->body_name() == name)
            return each.get();
    return nullptr;
}

void Unit::start_bodies() {
    for (const auto& each : _bodies)
        each->set_enabled_bits(ps3_name_collision::Body::ENABLE_SCRIPT, each->body_template().start_active, true);
}

namespace {

// The bodies a unit's forces reach.
template <class Apply>
void unit_each_pushed_body(bool enabled, const std::vector<std::unique_ptr<ps3_name_collision::Body>>& bodies,
                           Apply apply) {
    if (!enabled)
        return;
    for (const auto& each : bodies)
        if (!(each->body_template().flags & body_flags::IGNORE_UNIT_PHYSICS))
            apply(*each);
}

} // namespace

void Unit::add_force(const kvl::Vector3& force) {
    unit_each_pushed_body(_enabled, _bodies, [&](ps3_name_collision::Body& b) { b.add_force(force, true); });
}

void Unit::add_force_at_position(const kvl::Vector3& force, const kvl::Vector3& position) {
    unit_each_pushed_body(_enabled, _bodies, [&](ps3_name_collision::Body& b) { b.add_force_at(force, position); });
}

void Unit::add_acceleration(const kvl::Vector3& acceleration) {
    unit_each_pushed_body(_enabled, _bodies, [&](ps3_name_collision::Body& b) { b.accelerate(acceleration); });
}

void Unit::add_acceleration_at_position(const kvl::Vector3& acceleration, const kvl::Vector3& position) {
    unit_each_pushed_body(_enabled, _bodies,
                          [&](ps3_name_collision::Body& b) { b.accelerate_at(acceleration, position); });
}

void Unit::accelerate_bodies(const kvl::Vector3& acceleration) {
    unit_each_pushed_body(_enabled, _bodies, [&](ps3_name_collision::Body& b) { b.rot_accelerate(acceleration); });
}

void Unit::push(float mass, const kvl::Vector3& velocity) {
    unit_each_pushed_body(_enabled, _bodies, [&](ps3_name_collision::Body& b) { b.push(mass, velocity); });
}

void Unit::push_at(float mass, const kvl::Vector3& velocity, const kvl::Vector3& position) {
    unit_each_pushed_body(_enabled, _bodies,
                          [&](ps3_name_collision::Body& b) { b.push_at(mass, velocity, position); });
}

kvl::Vector3 Unit::velocity() const {
    const kvl::Object3D* root = root_object();
    if (root)
        for (const auto& each : _bodies)
            if (each->object() == root)
                return each->velocity();
    return {};
}

kvl::Vector3 Unit::angular_velocity() const {
    return _bodies.empty() ? kvl::Vector3() : _bodies.front()->angular_velocity();
}

float Unit::mass() const {
    float total = 0.0f;
    for (const auto& each : _bodies)
        total += each->mass();
    return total;
}

float Unit::volume() const {
    float total = 0.0f;
    for (const auto& each : _bodies)
        total += each->volume();
    return total;
}

float Unit::area() const {
    float total = 0.0f;
    for (const auto& each : _bodies)
        total += each->area();
    return total;
}
