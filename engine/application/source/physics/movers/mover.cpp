#include "physics/movers/mover.h"

#include "physics/movers/mover_data.h"
#include "physics/movers/mover_script_methods.h"
#include "physics/scene.h"
#include "world/unit.h"
#include "world/unit_manager.h"
#include "world/world.h"

#include <algorithm>

Mover::Mover(Unit* unit, const kvl::Vector3& position, const MoverData& data)
    : _unit(unit), _name(data.name), _next_position(position), _position(position), _mass(data.mass),
      _radius(data.size.x / 2.0f), _height(std::max(data.size.z - data.size.x, 0.0f)),
      _previous_position(position) {
    _list_next = s_head;
    if (s_head)
        s_head->_list_previous = this;
    s_head = this;
}

Mover::~Mover() {
    if (s_cursor == this)
        s_cursor = _list_next;
    if (s_head == this)
        s_head = _list_next;
    if (_list_previous)
        _list_previous->_list_next = _list_next;
    if (_list_next)
        _list_next->_list_previous = _list_previous;
}

void Mover::set_position(const kvl::Vector3& position) {
    _position = position;
    _next_position = position;
    _previous_position = position;
}

void Mover::copy_state(const Mover& other) {
    _next_position = other._next_position;
    _position = other._position;
    _velocity = other._velocity;
    _gravity = other._gravity;
    _previous_position = other._previous_position;
}

void Mover::integrate(float dt) { _next_position += _velocity * dt + _gravity * (dt * dt / 2.0f); }

void Mover::add_acceleration(const kvl::Vector3& acceleration) {
    const PhysicsScene* scene = physics_scene();
    const float t = scene ? scene->step_length() * static_cast<float>(scene->steps()) : 0.0f;
    _next_position += acceleration * (t * t / 2.0f);
    _velocity += acceleration * t;
}

PhysicsScene* Mover::physics_scene() const {
    const UnitManager* manager = _unit ? _unit->manager() : nullptr;
    const World* world = manager ? manager->world() : nullptr;
    return world ? world->physics_scene() : nullptr;
}

void Mover::register_script_methods(kvl::script::ClassBinding<Mover>& binding) {
    register_common_script_methods(binding);
}
