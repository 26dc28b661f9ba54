#pragma once
// The capsule mover of characters: an upright capsule that integrates its
// own velocity and gravity, walks on floors, slides along walls, climbs
// slopes at a cost, bounces in the air, rides on moving bodies, pushes the
// bodies it meets and is pushed out of bodies that move into it. The
// physics scene is only queried, never asked to move it.
#include "physics/movers/mover.h"

#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include "platform/physics/nx_foundation.h"

#include <cfloat>
#include <cstdint>
#include <set>

class DefaultPhysXMoverData;
class NxShape;

// What one sweep of the capsule met.
struct SweepHit {
    bool hit = false;
    ps3_name_collision::Body* body = nullptr;
    kvl::Vector3 point{0.0f, 0.0f, 0.0f};
    kvl::Vector3 normal{0.0f, 0.0f, 1.0f};
    float t = 1.0f;
    // Where the mover stops.
    kvl::Vector3 position;
    bool floor = true;
};

// The capsule in the physics library's metres: end points c x 0.01 -/+ half
// the cylinder, upright.
NxCapsule mover_capsule(const kvl::Vector3& centre, float radius, float height);
// The vector (centimetres) by which the capsule penetrates the shape: its
// direction points from the capsule into the shape, its length is the
// depth. A standing capsule is never pushed down out of bounds-only shapes.
kvl::Vector3 capsule_penetration(const NxShape& shape, const NxCapsule& capsule, bool standing);
// The push of a capsule (end points a, b, radius r; centimetres) out of a
// triangle by separating axes; the search stops once the depth is at most
// threshold. Zero when any axis separates.
kvl::Vector3 capsule_triangle_push(const kvl::Vector3& a, const kvl::Vector3& b, float r, const kvl::Vector3& k0,
                                   const kvl::Vector3& k1, const kvl::Vector3& k2, float threshold);
// Moves target so that its displacement from p reaches the push (made
// 0.1 cm longer) along the push; false when it already did.
bool apply_push(const kvl::Vector3& p, kvl::Vector3& target, const kvl::Vector3& push);
// Adds v to the sum unless the sum already covers it along v.
void combine_push(kvl::Vector3& sum, const kvl::Vector3& v);

class DefaultPhysXMover : public kvl::ScriptReference<DefaultPhysXMover, Mover> {
public:
    static constexpr uint32_t TYPE_ID = 0x6E70D952;
    static constexpr const char* TYPE_NAME = "DefaultPhysXMover";
    static void register_script_methods(kvl::script::ClassBinding<DefaultPhysXMover>& binding);
    using kvl::ScriptReference<DefaultPhysXMover, Mover>::push;

    DefaultPhysXMover(Unit* unit, const kvl::Vector3& position, const DefaultPhysXMoverData& data);
    ~DefaultPhysXMover() override;

    void set_position(const kvl::Vector3& position) override;
    bool find_free_position(float max_distance, kvl::Vector3& out) override;
    bool standing() const override { return _standing && _velocity.z < 0.0f; }
    void integrate(float dt) override;
    void update(float dt, const kvl::Vector3& displacement, const kvl::GQuat& rotation) override;
    kvl::Vector3 body_penetration(ps3_name_collision::Body* body) override;

    // Normal quality skips collision for short moves and runs the
    // penetration and the vertical tests less often.
    void set_high_quality(bool on);
    bool high_quality() const { return _high_quality; }

    // One step's movement towards the target.
    void move(const kvl::Vector3& target);
    SweepHit sweep(const kvl::Vector3& start, const kvl::Vector3& target, bool vertical_jitter);
    SweepHit no_hit(const kvl::Vector3& start, const kvl::Vector3& target) const;
    void slide(kvl::Vector3& position, const kvl::Vector3& displacement);
    void bounce(kvl::Vector3& position, const kvl::Vector3& displacement);
    void vertical_step(kvl::Vector3& position, const kvl::Vector3& displacement);
    bool penetration_test(kvl::Vector3& position, kvl::Vector3& target);
    bool depenetrate(const kvl::Vector3& position, kvl::Vector3& target);

    void on_contact(const SweepHit& hit);
    void on_landing(const SweepHit& hit);
    void take_surface_velocity(const SweepHit& hit);
    void push_along_path(const kvl::Vector3& old_position, const kvl::Vector3& new_position, float dt);
    // The global timer's step over the unit's: units run on the game timer.
    float time_ratio() const { return 1.0f; }

    // Checked first: a value that is not finite throws "nice(_velocity)"
    // and nothing is stored.
    void set_velocity(const kvl::Vector3& velocity);
    // Detaches the mover from the ground; a falling velocity stops.
    void jump();
    kvl::Vector3 sampled_velocity() const { return (_position - _previous_position) / _last_dt; }
    float restitution() const { return _bounce * _bounce; }
    // A value below 0 or not finite fails its check.
    void set_restitution(float value);

    bool raw_standing() const { return _standing; }
    bool floor_contact() const { return _floor_contact; }
    const kvl::Vector3& standing_normal() const { return _standing_normal; }
    ps3_name_collision::Body* standing_body() const { return _standing_body.get(); }
    const kvl::Vector3& surface_velocity() const { return _surface_velocity; }
    const kvl::Vector3& surface_angular_velocity() const { return _surface_angular_velocity; }
    const kvl::Vector3& pending_offset() const { return _pending_offset; }
    const kvl::Vector3& last_free_position() const { return _last_free_position; }
    float floor_timer() const { return _floor_timer; }
    float floor_cos() const { return _floor_cos; }
    float hard_floor_cos() const { return _hard_floor_cos; }
    float damping() const { return _damping; }
    void set_damping(float value) { _damping = value; }
    float damp_standing() const { return _damp_standing; }
    void set_damp_standing(float value) { _damp_standing = value; }
    bool stiff() const { return _stiff; }
    void set_stiff(bool on) { _stiff = on; }
    float uphill_cost() const { return _uphill_cost; }
    void set_uphill_cost(float value) { _uphill_cost = value; }
    void set_disable_penetration_check(bool on) { _disable_penetration_check = on; }
    int32_t iterations() const { return _iterations; }
    uint32_t step_counter() const { return _step_counter; }
    float lazy_move_distance() const { return _lazy_move_distance; }
    const std::set<ps3_name_collision::Body*>& touched_bodies() const { return _touched_bodies; }

private:
    // Floor classification of a hit normal against the body's own limit.
    bool classify_floor(const kvl::Vector3& normal, const ps3_name_collision::Body* body);
    NxCapsule capsule_at(const kvl::Vector3& centre) const { return mover_capsule(centre, _radius, _height); }

    // Membership only: a pointer here is never followed.
    std::set<ps3_name_collision::Body*> _touched_bodies;
    kvl::Vector3 _wanted_velocity{0.0f, 0.0f, 0.0f};
    kvl::Vector3 _surface_velocity{0.0f, 0.0f, 0.0f};
    kvl::Vector3 _surface_angular_velocity{0.0f, 0.0f, 0.0f};
    kvl::Vector3 _pending_offset{0.0f, 0.0f, 0.0f};
    bool _standing = true;
    bool _floor_contact = false;
    bool _was_standing = false;
    kvl::Vector3 _standing_normal{0.0f, 0.0f, 1.0f};
    kvl::WeakPointer<ps3_name_collision::Body> _standing_body;
    bool _standing_body_pose_valid = false;
    kvl::Matrix4 _standing_body_pose;
    float _damp_standing;
    float _damping;
    float _bounce;
    float _floor_cos;
    float _hard_floor_cos;
    float _floor_timer = 0.0f;
    float _floor_timer_limit;
    float _dt = 0.0f;
    float _push_force;
    float _uphill_cost;
    std::set<ps3_name_collision::Body*> _pushed_bodies;
    std::set<ps3_name_collision::Body*> _pushed_bodies_now;
    bool _stiff = false;
    bool _disable_penetration_check = false;
    float _lazy_move_distance = 3.0f;
    bool _high_quality = false;
    uint32_t _vertical_period = 5;
    uint32_t _penetration_period = 2;
    int32_t _iterations = 3;
    uint32_t _step_counter = 0;
    kvl::Vector3 _last_free_position{FLT_MAX, FLT_MAX, FLT_MAX};
};
