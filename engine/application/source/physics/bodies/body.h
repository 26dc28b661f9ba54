#pragma once
// A rigid body of a unit: a physics actor made from a shape builder's shapes
// and a body template, tied to one scene object. Dynamic bodies drive their
// object, keyframed ones follow it, fixed ones stay where they were made.
// Every change to the actor goes through the command queue; reads see the
// state the last fetch copied.
#include "physics/bodies/body_template.h"

#include "platform/physics/nx_actor.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/controllers/animation.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/oobb.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/sort_by_dependencies.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <array>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

class BodyPool;
class PhysicsScene;
class ShapeBuilder;
class Unit;

namespace kvl {
class LineObject3D;
class Object3D;
}

// The engine matrix of a physics pose: rotation transposed, translation in
// centimetres.
kvl::Matrix4 matrix4_from_nx_mat34(const NxMat34& pose);

// The input every dynamic body depends on, so that the animation order puts
// dynamic bodies before the objects they drive. One shared instance, made on
// first use and deleted with the physics singleton.
class PhysicsDummyAnimatable : public kvl::Animatable {
public:
    static constexpr uint32_t TYPE_ID = 0x53664EA8;
    bool is_a(uint32_t id) const override { return id == TYPE_ID || kvl::Animatable::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    static PhysicsDummyAnimatable* instance();
    static void destroy();

private:
    PhysicsDummyAnimatable();
};

// A pending network correction.
struct BodyNetworkState {
    bool interpolating = false;
    bool apply_pending = false;
    kvl::Vector3 target_position;
    kvl::GQuat target_rotation;
    kvl::Vector3 target_velocity;
    kvl::Vector3 target_angular_velocity;
    float time = -std::numeric_limits<float>::max();
    uint16_t sequence = 0;
    int32_t steps_left = 0;
};

namespace ps3_name_collision {

class Body : public kvl::Animatable, public kvl::ScriptReference<Body>, public kvl::SortDependencies {
public:
    static constexpr uint32_t TYPE_ID = 0x4A666905;
    static constexpr const char* TYPE_NAME = "Body";
    static constexpr uint32_t SCRIPT_REFERENCE_ID = 0x0024AA91;
    enum Motion : int32_t { DYNAMIC = 1, KEYFRAMED = 2, FIXED = 3 };
    enum EnableBit : uint32_t { ENABLE_SCRIPT = 1, ENABLE_SCENE = 2 };

    // The builder outlives the body; the object must not be null.
    Body(PhysicsScene* scene, ShapeBuilder* builder, const BodyTemplate& body_template, kvl::Object3D* object,
         bool is_phantom);
    ~Body() override;
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || id == SCRIPT_REFERENCE_ID; }
    uint32_t type_id() const override { return TYPE_ID; }
    static void register_script_methods(kvl::script::ClassBinding<Body>& binding);
    // Pushing to scripts, beside the physical pushes below.
    using kvl::ScriptReference<Body>::push;

    // The per-frame step: follow the object, blend a correction or drive the
    // object.
    void update();
    // In a scene model's update list the per-frame step is the body's update.
    void apply_controllers() override { update(); }
    // What goes before this body and what after it in the animation order.
    void collect_dependencies(std::vector<kvl::Object3D*>& objects) override;
    void collect_dependencies(std::vector<kvl::Animatable*>& before) const;
    void collect_dependents(std::vector<kvl::Animatable*>& after) const override;
    void collect_sort_dependencies(std::vector<kvl::Animatable*>& before) const override {
        collect_dependencies(before);
    }
    // The scene model enabled without switching its bodies.
    void sync_with_object();

    // Sets (on) or clears bits; the body is enabled while bits 1 and 2 are
    // both set. Answers whether the unit needs updates (false without one).
    bool set_enabled_bits(uint32_t bits, bool on, bool inherit_velocity);
    bool enabled() const { return (_enable_bits & 3u) == 3u; }
    uint32_t enable_bits() const { return _enable_bits; }
    // 1 dynamic, 2 keyframed, 3 taken as 2; fixed bodies never change.
    void set_motion_type(int32_t kind);
    int32_t motion() const { return _motion; }

    // Pose and motion in engine units.
    kvl::Vector3 position() const;
    kvl::GQuat rotation() const;
    kvl::Matrix4 global_pose_matrix() const;
    kvl::Vector3 velocity() const;
    kvl::Vector3 angular_velocity() const;
    kvl::Vector3 point_velocity(const kvl::Vector3& point) const;
    kvl::Vector3 center_of_mass_position() const;
    kvl::Vector3 animated_velocity() const;
    kvl::Vector3 animated_angular_velocity() const;
    void set_position(const kvl::Vector3& position);
    void set_rotation(const kvl::GQuat& rotation);
    void set_velocity(const kvl::Vector3& velocity);
    void set_angular_velocity(const kvl::Vector3& velocity);
    void wake_up(float counter);
    void put_to_sleep();
    bool active() const;

    // Forces: dropped without an actor, for bodies that are not dynamic and
    // while the game timer stands.
    bool accepts_forces() const;
    void add_force(const kvl::Vector3& force, bool wake);
    void add_force_at(const kvl::Vector3& force, const kvl::Vector3& position);
    void accelerate(const kvl::Vector3& acceleration);
    void accelerate_at(const kvl::Vector3& acceleration, const kvl::Vector3& position);
    void rot_accelerate(const kvl::Vector3& acceleration);
    // Elastic pushes by a mass (kg) at a velocity (cm/s); dynamic bodies
    // with an actor only.
    void push(float mass, const kvl::Vector3& velocity);
    void push_at(float mass, const kvl::Vector3& velocity, const kvl::Vector3& position);
    // This body's velocity change in an elastic collision with the other.
    kvl::Vector3 impact_from_collision_with(const Body& other) const;

    float mass() const;
    void set_mass(float mass);
    // Cubic and square centimetres.
    float volume() const;
    float area() const;
    float density() const;
    // The template's water density when set, else the body's own.
    float water_density() const;
    float in_water() const { return _in_water; }
    // Cubic centimetres of water the whole body displaces: its mass over its
    // water density.
    float water_volume() const;
    // The submerged fraction, with where and which way the surface was met
    // (each kept when not given) and its name (kept when empty). Answers 1
    // when a body with an actor came into water, 2 when it left, else 0.
    int32_t set_water_state(float fraction, const kvl::Vector3* position, const kvl::Vector3* normal,
                            kvl::idstring surface);
    const kvl::Vector3& water_position() const { return _water_position; }
    const kvl::Vector3& water_normal() const { return _water_normal; }
    kvl::idstring water_surface() const { return _water_surface; }
    // The centre of mass as seen on the object.
    kvl::Vector3 center_of_mass() const;
    // The builder's bounds placed at the body's pose.
    kvl::OOBB oobb() const;
    // A new material on every shape; a second friction below 0 is the first.
    void set_friction(float friction, float second);
    // For an actor of one sphere or capsule: its radius (cm).
    void set_sphere_radius(float radius);
    // Draws the actor's shapes, or without an actor the builder's, at the
    // body's pose.
    void debug_draw(kvl::LineObject3D& lines, uint32_t argb) const;
    // Blends the object towards the actor over n steps.
    void interpolate(int32_t steps);
    // Scripts change the template's values in place.
    BodyTemplate& edit_template() { return _template; }

    // Collision filtering.
    bool collisions_disabled() const;
    std::array<uint32_t, 4> groups_mask() const;
    void set_collisions_enabled(bool enabled);
    void set_collides_with_mover(bool on);
    void set_pushed_by_mover(bool on);
    void set_ignore_static(bool on);
    void refresh_groups_mask();
    void add_contact_listener();
    void remove_contact_listener();
    void set_collision_script_tag(kvl::idstring tag);
    void set_shape_enabled(kvl::idstring name, bool enabled);
    // At once: this actor and every live actor of the other unit ignore
    // each other until this actor goes.
    void disable_collision_with_unit(Unit& unit);
    int32_t contact_listener_count() const { return _contact_listener_count; }

    // Network corrections: a received state beyond the tolerances goes onto
    // the actor, and the object blends to it over four frames.
    void set_network_target(const kvl::Vector3& position, const kvl::GQuat& rotation, const kvl::Vector3& velocity,
                            const kvl::Vector3& angular_velocity, float time, uint16_t sequence);
    // A saved state, at once.
    void set_state(const kvl::Vector3& position, const kvl::GQuat& rotation, const kvl::Vector3& velocity,
                   const kvl::Vector3& angular_velocity);

    // This disabled body takes the place of an enabled one of the same unit,
    // with its pose and velocities; refused with an ERR line otherwise.
    void replace(Body& other);

    // A contact with another body: the collision script's callback of the
    // unit, unless filtered out or within the quiet time of the last
    // contact with that body.
    void on_contact(Body& other, const kvl::Vector3& point, const kvl::Vector3& normal);
    // What a character mover that touches a body hands it: its unit, the
    // touch, its velocity and the velocity of its last step ("sampled_velocity").
    struct MoverContact {
        Unit* unit = nullptr;
        kvl::Vector3 point, normal;
        kvl::Vector3 velocity, step_velocity;
    };
    // A mover touching this body: the mover unit's mover-collision callback
    // always, then the collision script's callback filtered by the body's own
    // speed; all movers share one quiet-time entry.
    void on_mover_contact(const MoverContact& mover);
    // Records a contact with the other body (null: any mover) at that time;
    // true when one was recorded within the quiet time.
    bool note_contact(const Body* other, float now, float quiet_time);

    // Parking keeps a released actor for the next enable.
    bool may_park_actor() const;

    kvl::idstring body_name() const { return _template.name; }
    const BodyTemplate& body_template() const { return _template; }
    NxActor* actor() const { return _actor; }
    NxActor* fixed_actor_cache() const { return _fixed_actor_cache; }
    kvl::Object3D* object() const { return _object; }
    ShapeBuilder* shape_builder() const { return _shape_builder; }
    PhysicsScene* scene() const { return _scene; }
    Unit* unit() const { return _unit; }
    void set_unit(Unit* unit) { _unit = unit; }
    bool is_phantom() const { return _is_phantom; }
    BodyPool* pool() const { return _pool; }
    kvl::idstring tag() const { return _tag; }
    void set_tag(kvl::idstring tag) { _tag = tag; }
    const BodyNetworkState& network() const { return _network; }

private:
    void create_actor();
    void release_actor();
    // Bodies of the unit whose templates do not collide ignore each other.
    void ignore_pairs_in_unit();
    void park_actor();
    void unpark_actor();
    // The shapes' normal collision group and the actor flags of disabled
    // collisions.
    int32_t shape_group() const;
    void give_shapes_their_groups(NxActor* actor);
    void restore_collision_flags();
    void follow_object();
    void update_dynamic();
    // The wind's drag on a dynamic body at that position.
    void apply_wind_drag(const kvl::Vector3& at);
    void network_step();
    // Applies pending targets and takes one blend step; false when the
    // blend has ended (the interpolation cleared) and the plain step is due.
    bool network_blend();
    void copy_pose_to_object();
    void record_object();
    void detach_object();
    void reattach_object();
    bool editable() const { return _template.motion_type == 1; }
    bool moves() const;
    void queue_pose_of_object(bool teleport);

    PhysicsScene* _scene;
    // What every frame reads of a dynamic body lies in one line, ahead of
    // the rest: a walk over thousands of bodies reads one line of each.
    NxActor* _actor = nullptr;
    kvl::Object3D* _object;
    int32_t _motion = DYNAMIC;
    uint32_t _seen_transform_counter = 0;
    float _max_velocity; // the template's, which stays as it was made
    BodyNetworkState _network;
    NxActor* _fixed_actor_cache = nullptr;
    NxActorDesc _actor_desc;
    NxBodyDesc _body_desc;
    ShapeBuilder* _shape_builder;
    kvl::WeakPointer<kvl::Object3D> _parent_link;
    int32_t _contact_listener_count = 0;
    kvl::idstring _tag;
    float _in_water = 0.0f;
    kvl::Vector3 _water_position;
    kvl::Vector3 _water_normal;
    kvl::idstring _water_surface;
    BodyTemplate _template;
    Unit* _unit = nullptr;
    kvl::Vector3 _position;
    kvl::Vector3 _previous_position;
    kvl::GQuat _rotation;
    kvl::GQuat _previous_rotation;
    float _animation_dt = 0.0f;
    bool _is_phantom;
    BodyPool* _pool = nullptr;
    std::vector<std::pair<kvl::idstring, bool>> _shape_overrides;
    uint32_t _enable_bits = ENABLE_SCENE;
    std::vector<std::pair<const Body*, float>> _script_contacts;
};

} // namespace ps3_name_collision
