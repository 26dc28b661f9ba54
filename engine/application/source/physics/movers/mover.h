#pragma once
// A mover carries a unit as one capsule-shaped or surface-bound object:
// the unit hands its active mover the step, the wanted displacement and
// rotation every frame and takes back the position and rotation. Movers
// are owned by their unit; scripts hold them weakly.
#include "korvelx/collections/idstring.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>

class MoverData;
class PhysicsScene;
class Unit;

namespace ps3_name_collision {
class Body;
}

class Mover : public kvl::ScriptReference<Mover> {
public:
    static constexpr uint32_t TYPE_ID = 0x350519CB;
    static constexpr const char* TYPE_NAME = "Mover";
    static void register_script_methods(kvl::script::ClassBinding<Mover>& binding);
    using kvl::ScriptReference<Mover>::push;

    // Placed at the position; linked at the head of the list of all movers.
    Mover(Unit* unit, const kvl::Vector3& position, const MoverData& data);
    // Unlinks itself; a traversal visiting it goes on with the next mover.
    ~Mover() override;
    Mover(const Mover&) = delete;
    Mover& operator=(const Mover&) = delete;

    virtual void set_position(const kvl::Vector3& position);
    // Where the mover would be free within max_distance; false when none.
    virtual bool find_free_position(float max_distance, kvl::Vector3& out) = 0;
    virtual bool standing() const = 0;
    // Position, velocity, gravity and the previous position of the other.
    virtual void copy_state(const Mover& other);
    virtual void integrate(float dt);
    virtual void update(float dt, const kvl::Vector3& displacement, const kvl::GQuat& rotation) = 0;
    // How far the body's capsule penetrates what it overlaps, for the body
    // given; zero without one.
    virtual kvl::Vector3 body_penetration(ps3_name_collision::Body* body) = 0;

    // a x T^2 / 2 onto the next position and a x T onto the velocity, T the
    // time the physics scene simulated this frame.
    void add_acceleration(const kvl::Vector3& acceleration);

    Unit* unit() const { return _unit; }
    kvl::idstring name() const { return _name; }
    const kvl::Vector3& position() const { return _position; }
    const kvl::Vector3& next_position() const { return _next_position; }
    const kvl::Vector3& previous_position() const { return _previous_position; }
    const kvl::Vector3& velocity() const { return _velocity; }
    void add_velocity(const kvl::Vector3& velocity) { _velocity += velocity; }
    const kvl::Vector3& gravity() const { return _gravity; }
    void set_gravity(const kvl::Vector3& gravity) { _gravity = gravity; }
    const kvl::GQuat& rotation() const { return _rotation; }
    float mass() const { return _mass; }
    float radius() const { return _radius; }
    float height() const { return _height; }
    float last_dt() const { return _last_dt; }
    // The physics scene of the unit's world; null outside one.
    PhysicsScene* physics_scene() const;

    // The list of all live movers, newest first. A traversal keeps its
    // place in the cursor, which a destroyed mover moves on.
    static Mover* list_head() { return s_head; }
    Mover* list_next() const { return _list_next; }
    static Mover* list_cursor() { return s_cursor; }
    static void set_list_cursor(Mover* mover) { s_cursor = mover; }

protected:
    // The methods every mover class carries.
    template <class T>
    static void register_common_script_methods(kvl::script::ClassBinding<T>& binding);

    Unit* _unit;
    kvl::idstring _name;
    kvl::Vector3 _next_position;
    kvl::Vector3 _position;
    kvl::Vector3 _velocity{0.0f, 0.0f, 0.0f};
    kvl::Vector3 _gravity{0.0f, 0.0f, -982.0f};
    float _mass;
    float _radius;
    float _height;
    kvl::GQuat _rotation;
    kvl::Vector3 _previous_position;
    float _last_dt = 1.0f;

private:
    static inline Mover* s_head = nullptr;
    static inline Mover* s_cursor = nullptr;
    Mover* _list_next = nullptr;
    Mover* _list_previous = nullptr;
};
