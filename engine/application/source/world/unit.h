#pragma once
// A unit: one thing of the game world, made from a unit type. It has a slot
// (0 to 63) for searches and collision filters, a place, flags the unit
// manager and the network read, and script extensions. The scene model, the
// bodies and the movers attach to it as those parts of the engine come.
#include "world/slot_mask.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/collections/sparse_index.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/script/binding/script_reference.h"
#include "korvelx/utility/maths/gquat.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include "lua.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvl {
class Object3D;
class RenderDevice;
class ScriptReferenceBase;
} // namespace kvl

class Mover;
class MoverData;
class SceneModel;
class UnitManager;
class UnitSounds;

namespace animation {
class StateMachineInstance;
}

namespace ps3_name_collision {
class Body;
}

class Unit : public kvl::ScriptReference<Unit> {
public:
    static constexpr uint32_t TYPE_ID = 0x1B630B6F;
    static constexpr const char* TYPE_NAME = "Unit";

    // How the unit's place is driven.
    enum Driving : int32_t { DRIVING_ANIMATION = 0, DRIVING_SCRIPT = 1, DRIVING_ORIENTATION_OBJECT = 2 };

    // A slot outside 0 to 63 fails the check "bit < NUM_SLOTS".
    Unit(kvl::idstring type_name, int32_t slot, int32_t network_id = -1);
    // Leaves the id map.
    ~Unit() override;
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    kvl::idstring name() const { return _name; }
    void set_name(kvl::idstring name) { _name = name; }
    kvl::idstring type_name() const { return _type_name; }
    int32_t slot() const { return _slot; }
    bool in_slot_mask(const SlotMask& mask) const { return mask.test(_slot); }
    // A number of its own for messages, counted up from 1 per process.
    uint32_t number() const { return _number; }

    // The editor id: -1 for none. set_id takes the old id out of the id map
    // and files the unit under the new one unless that is -1.
    int32_t id() const { return _id; }
    void set_id(int32_t id);
    // The unit filed under the id, or null.
    static Unit* find_by_id(int32_t id);

    const kvl::Vector3& position() const { return _position; }
    const kvl::GQuat& rotation() const { return _rotation; }
    // The root object's world matrix, or one made from the position and the
    // rotation when the unit has no root object.
    kvl::Matrix4 transform() const;
    // Nothing while the unit is frozen.
    void set_position(const kvl::Vector3& position);
    void set_rotation(const kvl::GQuat& rotation);
    // A move to that place at the next update.
    void warp_to(const kvl::Vector3& position, const kvl::GQuat& rotation);
    bool has_pending_warp() const { return _warp_pending; }
    // The per-frame update: applies a pending warp, then, unless the world
    // runs them in its second unit update, the extensions' "update"
    // (extension, unit, delta). Movers, animation and linked objects join
    // here as those parts come.
    void update(float delta, bool run_extensions = true);
    void update() { update(0.0f, false); }
    // The animation steps of the update for a model with an animator: the
    // animator advances (or, on a frame the unit skips, stores the step),
    // the unit takes on the animation's motion, the animator follows a unit
    // moved otherwise, then the modifiers run. Answers whether the unit
    // waits for the delayed modifier pass.
    bool update_animation(float step, bool advance);
    // The active mover's step: it gets the step, the way to the unit's
    // wanted place and its wanted rotation, and the unit takes its place
    // and rotation back.
    void update_mover(float step);
    void push_mover(float mass, const kvl::Vector3& velocity);
    // What the last advancing frame's animation moved and turned the unit by.
    const kvl::Vector3& animation_displacement() const { return _animation_displacement; }
    const kvl::GQuat& animation_rotation_change() const { return _animation_rotation_change; }
    // Whether the state machine runs before the animator; on by default.
    bool state_machine_updates() const { return _state_machine_updates; }
    void set_state_machine_updates(bool on) { _state_machine_updates = on; }
    // Each extension's "update" (extension, unit, delta); a missing
    // function is skipped.
    void update_extensions(float delta);
    // Disables a unit whose position left the world's box, logs it and calls
    // the extensions' "outside_worlds_bounding_box" (extension, unit).
    // Nothing outside a world or for a disabled unit.
    void check_world_bounds();

    // Whether the unit needs the per-frame update: enabled, in a manager and
    // with a pending warp, an extension with "update" or an awake model.
    bool needs_update() const;
    // Moves the unit between its manager's update lists when needs_update
    // changed.
    void update_active_state();
    // The scene model's awake flag, which it reports as it changes.
    void set_model_awake(bool awake);
    // Set at spawn when an extension has an "update" function.
    void set_extension_updates(bool updates);

    // Queued in the world's deferred script calls; each does nothing for a
    // unit outside a world. The unit's script object's function of that
    // name with (unit, body, other unit, other body, position, normal,
    // normal x relative speed, velocity, other velocity); nothing without a
    // script object.
    void queue_collision_callback(const char* name, kvl::ScriptReferenceBase* body, Unit* other,
                                  kvl::ScriptReferenceBase* other_body, const kvl::Vector3& position,
                                  const kvl::Vector3& normal, float relative_speed, const kvl::Vector3& velocity,
                                  const kvl::Vector3& other_velocity);
    // The mover-collision callback with the unit and the seven values;
    // nothing without a callback or when its interpreter is gone.
    void queue_mover_collision_callback(Unit* other, kvl::ScriptReferenceBase* body, const kvl::Vector3& point,
                                        const kvl::Vector3& normal, const kvl::Vector3& mover_velocity,
                                        const kvl::Vector3& mover_step_velocity, const kvl::Vector3& body_velocity);
    // The named function of each extension with (unit, body, flag).
    void queue_body_event(const char* event, kvl::ScriptReferenceBase* body, bool flag);

    // The table whose functions collision callbacks call: the value a
    // script attaches to the unit with "set_extension".
    const kvl::ScriptRef& script_object() { return extension(); }
    void set_script_object(const kvl::ScriptRef& object) { extension() = object; }
    const kvl::ScriptRef& mover_collision_callback() const { return _mover_collision_callback; }
    void set_mover_collision_callback(const kvl::ScriptRef& callback) { _mover_collision_callback = callback; }

    // The unit whose action made this one; the world clears it at spawn.
    Unit* spawn_source() const { return _spawn_source.get(); }
    void set_spawn_source(Unit* source) { _spawn_source.set(source); }

    // The manager that holds the unit, or null.
    UnitManager* manager() const { return _manager; }
    // Set when the manager let go of the unit (detach_unit).
    bool taken_out() const { return _taken_out; }
    // Set when its deletion waits for the end of a list walk.
    bool pending_deletion() const { return _pending_deletion; }

    // The object whose world matrix is the unit's transform: the scene
    // model's root when the unit gets one. Held weakly.
    void set_root_object(kvl::Object3D* object);
    kvl::Object3D* root_object() const;

    // The unit manager's freeze; a frozen unit keeps its place.
    bool frozen() const { return _frozen; }
    void set_frozen(bool frozen) { _frozen = frozen; }
    // The unit's physics at rest and back: freezing puts its dynamic bodies
    // to sleep and makes its simulated cloths static; waking wakes those
    // bodies for a second and thaws the cloths, waking each for a second
    // too when asked. Cloths without a simulation are left alone.
    void freeze_physics();
    void wake_physics(bool wake_cloths);

    bool enabled() const { return _enabled; }
    // Stores the flag, tells the manager (its slot list keeps enabled units
    // first) and re-evaluates the update state.
    void set_enabled(bool enabled);
    bool visible() const { return _visible; }
    // Stores the flag; the scene model shows while the unit is enabled and
    // visible, and hides otherwise.
    void set_visible(bool visible);
    // Draws the unit's scene model (its root object, when renderable) while
    // the unit is visible.
    void render_scene_model(kvl::RenderDevice& device) const;

    // Animation places the unit: a snapshot of its pose takes the unit's own
    // position and rotation as its reference, not its model's top object.
    bool animation_driven() const { return _animation_driven; }
    void set_animation_driven(bool driven) { _animation_driven = driven; }

    bool mass_unit() const { return _mass_unit; }
    void set_mass_unit(bool mass_unit) { _mass_unit = mass_unit; }
    // Taken out of the network: its removal is not announced to peers.
    bool detached() const { return _detached; }
    void set_detached(bool detached) { _detached = detached; }
    // Set while the unit is being destroyed.
    bool dead() const { return _dead; }

    int32_t network_id() const { return _network_id; }
    void set_network_id(int32_t id) { _network_id = id; }
    int32_t client_id() const { return _client_id; }
    void set_client_id(int32_t id) { _client_id = id; }
    // The word written in unit references of kind 2; -1 when made.
    int32_t reference_word() const { return _reference_word; }
    void set_reference_word(int32_t word) { _reference_word = word; }

    // Values other owners file on the unit; entries 8, 9 and 10 are the
    // mass unit manager's.
    kvl::SparseIndex<int32_t>& sparse_index() { return _sparse_index; }
    const kvl::SparseIndex<int32_t>& sparse_index() const { return _sparse_index; }

    int32_t driving() const { return _driving; }
    // 0 to 2; another value fails its check.
    void set_driving(int32_t driving);
    // "animation", "script" or "orientation_object"; another text logs
    // "[Unit:set_driving] Unknown form of driving " and changes nothing.
    void set_driving(const std::string& form);

    // The unit this one is linked to, or null.
    Unit* link_parent() const { return _link_parent.get(); }

    // Sounds keys ask for, played through the sound world: one sound object
    // per cue and source, kept while the unit lives.
    void play_sound(kvl::idstring sound);
    void play_sound_from(kvl::idstring sound, kvl::idstring source);
    void set_sound_parameter(kvl::idstring sound, kvl::idstring parameter, float value);

    // Script extensions: one object per name, in the order added.
    void add_extension(kvl::idstring name, const kvl::ScriptRef& object);
    // Pushes the extension's object, or nil when the unit has none of that name.
    void push_extension(kvl::idstring name, lua_State* L) const;
    // Calls the function of that name on the extension of that name (or, for
    // the empty extension name, on the callback object) with the target
    // first and the frame's values after it. Answers the results; none when
    // the extension or the function is missing. Neither an extension name
    // nor a live callback object (a data mistake) logs and calls nothing.
    kvl::script::Stack call_extension_callback(const kvl::script::Stack& frame, kvl::idstring extension_name,
                                               const kvl::ScriptRef& callback_object, const char* function) const;

    static void register_script_methods(kvl::script::ClassBinding<Unit>& binding);

    // The extensions, in the order added.
    const std::vector<std::pair<kvl::idstring, kvl::ScriptRef>>& extensions() const { return _extensions; }

    // The scene model the factory made for the unit, owned; the unit takes
    // its place from the model's root and tells the model its awake state
    // changes reach the unit.
    void set_scene_model(std::unique_ptr<SceneModel> model);
    SceneModel* scene_model() const { return _scene_model.get(); }
    // The instance of the type's state machine, owned; null when the type
    // names none or the model cannot play one.
    void set_state_machine_instance(std::unique_ptr<animation::StateMachineInstance> instance);
    animation::StateMachineInstance* state_machine_instance() const { return _state_machine_instance.get(); }
    // Forward to the instance; without one they log and answer the empty name.
    kvl::idstring play_state(kvl::idstring state);
    kvl::idstring play_redirect(kvl::idstring redirect);
    // The first half of the model's update, before the physics step; the
    // second half runs in update.
    void update_scene_model();

    // The unit's bodies, in order: the scene model's first, then those
    // added to a unit without one. A unit with a scene model hands a new
    // body to it.
    void add_body(std::unique_ptr<ps3_name_collision::Body> body);
    std::vector<ps3_name_collision::Body*> body_list() const;
    // The body at the index, null past the end.
    ps3_name_collision::Body* object_at(size_t index) const;
    // The first body of that name, or null.
    ps3_name_collision::Body* body(kvl::idstring name) const;
    size_t num_bodies() const { return body_list().size(); }
    // At spawn: each body's enable bit 1 from its template's "start_active",
    // inheriting the animated velocity.
    void start_bodies();
    // For an enabled unit, on every body that "ignore_unit_physics" does not
    // exclude: newtons, cm/s² and rad/s², positions in centimetres.
    void add_force(const kvl::Vector3& force);
    void add_force_at_position(const kvl::Vector3& force, const kvl::Vector3& position);
    void add_acceleration(const kvl::Vector3& acceleration);
    void add_acceleration_at_position(const kvl::Vector3& acceleration, const kvl::Vector3& position);
    void accelerate_bodies(const kvl::Vector3& acceleration);
    // Pushes by a mass (kg) at a velocity (cm/s).
    using kvl::ScriptReference<Unit>::push;
    void push(float mass, const kvl::Vector3& velocity);
    void push_at(float mass, const kvl::Vector3& velocity, const kvl::Vector3& position);
    // The active mover's velocity, else that of the body on the unit's
    // root object (cm/s); the angular velocity (rad/s) of the first body,
    // zero with a mover. Zero without either.
    kvl::Vector3 velocity() const;
    kvl::Vector3 angular_velocity() const;
    // The active mover's mass, volume and area (its capsule), else sums
    // over the bodies: kilograms, cm³, cm².
    float mass() const;
    float volume() const;
    float area() const;

    // Movers: one per description of the unit data, made at spawn at the
    // spawn position plus their centre offsets; the first is active. The
    // unit owns them.
    void make_movers(const std::vector<std::unique_ptr<MoverData>>& data, const kvl::Vector3& position);
    void add_mover(std::unique_ptr<Mover> mover, float offset);
    Mover* active_mover() const { return _active_mover; }
    float active_mover_offset() const { return _active_offset; }
    void set_active_mover_offset(float offset) { _active_offset = offset; }
    // The first mover of that name, or null.
    Mover* mover_by_name(kvl::idstring name) const;
    size_t num_movers() const { return _movers.size(); }
    // The named mover becomes active with the state of the one active
    // before, placed at the unit's position plus its offset; with none
    // active before it takes the velocity. False without that mover.
    bool activate_mover(kvl::idstring name, const kvl::Vector3& velocity);
    // The unit moves by itself from now on.
    void kill_mover();
    // Places the named mover at the unit and asks it for a free place within
    // the distance: the unit's position there, or false.
    bool can_activate_mover(kvl::idstring name, float max_distance, kvl::Vector3& out);
    // The active mover at the point, then dropped by twice its offset in a
    // step of no time: the unit stands on what is below.
    void warp_to_floor(const kvl::Vector3& point);
    // Frames in a row the active mover has not stood.
    int32_t frames_not_standing() const { return _frames_not_standing; }

    // The water around the unit: with an active mover the share of its
    // capsule under the level, else 1 when the level is above the unit and
    // 0 otherwise. Answers 1 when the fraction became positive, 2 when it
    // became 0, else 0.
    int32_t set_water_level(float level, const kvl::Vector3& velocity, const kvl::Vector3& normal);
    float water_fraction() const { return _water_fraction; }
    const kvl::Vector3& water_velocity() const { return _water_velocity; }

private:
    friend class UnitManager;

    const kvl::ScriptRef* find_extension(kvl::idstring name) const;
    void warp_to_pending_place();
    // The cloth half of wake_physics.
    void thaw_cloths(bool wake_cloths);
    // Calls the function of that name of each extension with the extension
    // and the unit first, then the values pushed by push_more.
    template <class PushMore>
    void call_each_extension(const char* function, PushMore push_more);

    kvl::idstring _name{"noname"};
    kvl::idstring _type_name;
    int32_t _slot;
    uint32_t _number;
    int32_t _id = -1;
    kvl::Vector3 _position;
    kvl::GQuat _rotation;
    kvl::Vector3 _warp_position;
    kvl::GQuat _warp_rotation;
    bool _warp_pending = false;
    kvl::WeakPointer<kvl::Object3D> _root_object;
    bool _frozen = false;
    bool _enabled = true;
    bool _visible = true;
    bool _mass_unit = false;
    bool _animation_driven = false;
    bool _detached = false;
    bool _dead = false;
    int32_t _network_id;
    int32_t _client_id = -1;
    int32_t _reference_word = -1;
    kvl::SparseIndex<int32_t> _sparse_index;
    int32_t _driving = DRIVING_ORIENTATION_OBJECT;
    kvl::WeakPointer<Unit> _link_parent;
    std::vector<std::pair<kvl::idstring, kvl::ScriptRef>> _extensions;
    kvl::ScriptRef _mover_collision_callback;
    kvl::WeakPointer<Unit> _spawn_source;
    bool _model_awake = false;
    bool _state_machine_updates = true;
    kvl::Vector3 _animation_displacement{0.0f, 0.0f, 0.0f};
    kvl::GQuat _animation_rotation_change;
    bool _extension_updates = false;
    std::vector<std::unique_ptr<ps3_name_collision::Body>> _bodies;
    std::vector<std::pair<std::unique_ptr<Mover>, float>> _movers;
    Mover* _active_mover = nullptr;
    float _active_offset = 0.0f;
    int32_t _frames_not_standing = 0;
    float _water_fraction = 0.0f;
    kvl::Vector3 _water_velocity;
    // Goes before the bodies above: its bodies may name them.
    std::unique_ptr<SceneModel> _scene_model;
    // Made on the first sound the unit plays.
    std::unique_ptr<UnitSounds> _sounds;
    // Plays on the scene model's blender: goes first.
    std::unique_ptr<animation::StateMachineInstance> _state_machine_instance;

    // The manager's bookkeeping.
    UnitManager* _manager = nullptr;
    bool _taken_out = false;
    bool _pending_deletion = false;
    size_t _slot_position = 0;
    static constexpr size_t NOT_UPDATING = static_cast<size_t>(-1);
    size_t _update_position = NOT_UPDATING;
    // World time at spawn, for the timed slot policies.
    double _spawn_time = 0.0;
};
