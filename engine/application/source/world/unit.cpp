#include "world/unit.h"
#include "animation/blending/animator.h"
#include "animation/statemachine/state_machine_instance.h"
#include "physics/bodies/body.h"
#include "physics/cloth/cloth.h"
#include "physics/movers/mover.h"
#include "physics/movers/mover_data.h"
#include "scene/models/scene_model.h"
#include "sound/unit_sounds.h"
#include "world/unit_manager.h"
#include "world/unit_models.h"
#include "world/world.h"

#include "korvelx/media/sound_world.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/scene/renderable_object3d.h"
#include "korvelx/script/binding/script_callback.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <atomic>
#include <cmath>
#include <unordered_map>

namespace {
namespace unit_detail {

// The units filed under their editor ids. Units live on the main thread.
std::unordered_map<int32_t, Unit*>& id_map() {
    static std::unordered_map<int32_t, Unit*> map;
    return map;
}

uint32_t next_number() {
    static std::atomic<uint32_t> counter{0};
    return ++counter;
}

} // namespace unit_detail
} // namespace

Unit::Unit(kvl::idstring type_name, int32_t slot, int32_t network_id)
    : _type_name(type_name), _slot(slot), _number(unit_detail::next_number()), _network_id(network_id) {
    // The slot's own check.
    (void)SlotMask(slot);
}

Unit::~Unit() {
    _dead = true;
    set_id(-1);
    _active_mover = nullptr;
    _movers.clear();
    _state_machine_instance.reset();
    _sounds.reset();
    _scene_model.reset();
    _bodies.clear();
}

void Unit::set_id(int32_t id) {
    auto& map = unit_detail::id_map();
    // Another unit may have taken the old id since: its entry stays.
    const auto old = map.find(_id);
    if (old != map.end() && old->second == this)
        map.erase(old);
    _id = id;
    if (id != -1)
        map[id] = this;
}

Unit* Unit::find_by_id(int32_t id) {
    const auto& map = unit_detail::id_map();
    const auto found = map.find(id);
    return found == map.end() ? nullptr : found->second;
}

kvl::Matrix4 Unit::transform() const {
    if (const kvl::Object3D* root = _root_object.get())
        return root->world_transform();
    return kvl::Matrix4::from_rotation_position(_rotation, _position);
}

void Unit::set_position(const kvl::Vector3& position) {
    if (!_frozen)
        _position = position;
}

void Unit::set_rotation(const kvl::GQuat& rotation) {
    if (!_frozen)
        _rotation = rotation;
}

void Unit::warp_to(const kvl::Vector3& position, const kvl::GQuat& rotation) {
    _warp_position = position;
    _warp_rotation = rotation;
    _warp_pending = true;
    // The warp happens in the next update: the unit must be in the list.
    update_active_state();
}

void Unit::warp_to_pending_place() {
    if (_warp_pending) {
        _warp_pending = false;
        set_position(_warp_position);
        set_rotation(_warp_rotation);
        // A unit with a model stands where the model's root object is.
        if (_scene_model && !_frozen)
            _scene_model->move_root_to(_warp_position, _warp_rotation);
    }
}

void Unit::set_scene_model(std::unique_ptr<SceneModel> model) {
    _scene_model = std::move(model);
    if (!_scene_model)
        return;
    _scene_model->set_unit(this);
    for (const auto& each : _scene_model->bodies())
        each->set_unit(this);
    for (const auto& each : _scene_model->phantom_bodies())
        each->set_unit(this);
    // A spawned unit is awake: its cloths simulate from the start.
    for (ps3_name_collision::Cloth* cloth : _scene_model->cloths()) {
        cloth->set_unit(this);
        cloth->enable();
    }
    thaw_cloths(true);
    set_root_object(_scene_model->root());
    set_model_awake(_scene_model->refresh_awake_state());
}

void Unit::set_state_machine_instance(std::unique_ptr<animation::StateMachineInstance> instance) {
    // The old instance lets go of the blender before the new one plays on it.
    _state_machine_instance.reset();
    _state_machine_instance = std::move(instance);
}

kvl::idstring Unit::play_state(kvl::idstring state) {
    if (!_state_machine_instance) {
        kvl::log_err << "[Unit] Unit " << _name << " has no animation state machine." << std::endl;
        return {};
    }
    return _state_machine_instance->play(state);
}

kvl::idstring Unit::play_redirect(kvl::idstring redirect) {
    if (!_state_machine_instance) {
        kvl::log_err << "[Unit] Unit " << _name << " has no animation state machine." << std::endl;
        return {};
    }
    return _state_machine_instance->play_redirect(redirect);
}

void Unit::update_scene_model() {
    if (_scene_model)
        _scene_model->update();
}

void Unit::update(float delta, bool run_extensions) {
    warp_to_pending_place();
    // Animation runs on the clock cut scenes use.
    if (_scene_model && _scene_model->animator() && _manager &&
        update_animation(kvl::TimerManager::instance()->game_animation().delta(), true))
        _manager->queue_delayed_modifiers(*this, kvl::TimerManager::instance()->game_animation().delta());
    update_mover(delta);
    if (_scene_model)
        _scene_model->finish_update();
    if (run_extensions)
        update_extensions(delta);
    update_active_state();
}

namespace {
namespace unit_animation_detail {

bool moved_apart(const kvl::Vector3& a, const kvl::Vector3& b) {
    return std::fabs(a.x - b.x) > 0.1f || std::fabs(a.y - b.y) > 0.1f || std::fabs(a.z - b.z) > 0.1f;
}

// A quaternion and its negation are one rotation.
bool turned_apart(const kvl::GQuat& a, const kvl::GQuat& b) {
    auto apart = [](const kvl::GQuat& p, const kvl::GQuat& q) {
        return std::fabs(p.x - q.x) > 0.0001f || std::fabs(p.y - q.y) > 0.0001f || std::fabs(p.z - q.z) > 0.0001f ||
               std::fabs(p.w - q.w) > 0.0001f;
    };
    return apart(a, b) && apart(a, -b);
}

} // namespace unit_animation_detail
} // namespace

bool Unit::update_animation(float step, bool advance) {
    animation::SceneModelAnimator* animator = _scene_model ? _scene_model->animator() : nullptr;
    if (!animator)
        return false;
    if (_state_machine_instance && _state_machine_updates)
        _state_machine_instance->update(step);
    if (advance) {
        const kvl::Vector3 position_before = animator->position();
        const kvl::GQuat rotation_before = animator->rotation();
        animator->update(step);
        _animation_displacement = animator->position() - position_before;
        _animation_rotation_change = animator->rotation() * rotation_before.invert();
        set_position(_position + _animation_displacement);
        set_rotation(_animation_rotation_change * _rotation);
    } else {
        animator->add_pending_time(step);
    }
    // Trigger effects run outside the animation pass.
    if (_state_machine_instance)
        _state_machine_instance->fire_pending_actions();
    // A unit moved by other hands takes its animation along.
    const kvl::Vector3 animated_position = animator->position();
    if (unit_animation_detail::moved_apart(_position, animated_position))
        animator->translate(_position - animated_position);
    if (unit_animation_detail::turned_apart(_rotation, animator->rotation()))
        animator->set_rotation(_rotation);
    if (!advance) {
        animator->add_pending_modifier_time(step);
        return false;
    }
    return animator->update_modifiers(step);
}

void Unit::update_extensions(float delta) {
    call_each_extension("update", [delta](lua_State* L) {
        lua_pushnumber(L, delta);
        return 1;
    });
}

void Unit::check_world_bounds() {
    const World* world = _manager ? _manager->world() : nullptr;
    if (!world || !_enabled)
        return;
    const kvl::Vector3 at = transform().translation();
    const kvl::Vector3& low = world->box_min();
    const kvl::Vector3& high = world->box_max();
    if (at.x >= low.x && at.y >= low.y && at.z >= low.z && at.x <= high.x && at.y <= high.y && at.z <= high.z)
        return;
    set_enabled(false);
    kvl::log_wrn << "[Unit] " << _name.c_str() << " (" << _type_name.c_str() << ") left the world's bounding box at "
                 << at.x << " " << at.y << " " << at.z << " and is disabled" << std::endl;
    call_each_extension("outside_worlds_bounding_box", [](lua_State*) { return 0; });
}

void Unit::set_enabled(bool enabled) {
    if (_enabled == enabled)
        return;
    _enabled = enabled;
    if (_scene_model) {
        _scene_model->set_enabled(enabled);
        if (enabled && !_visible)
            _scene_model->set_visible(false);
    }
    if (_manager)
        _manager->unit_enabled_changed(*this);
    update_active_state();
}

bool Unit::needs_update() const {
    return _manager && !_taken_out && !_pending_deletion && _enabled &&
           (_warp_pending || _extension_updates || _model_awake || _active_mover);
}

void Unit::update_active_state() {
    if (_manager)
        _manager->set_updating(*this, needs_update());
}

void Unit::set_model_awake(bool awake) {
    _model_awake = awake;
    update_active_state();
}

void Unit::set_extension_updates(bool updates) {
    _extension_updates = updates;
    update_active_state();
}

template <class PushMore>
void Unit::call_each_extension(const char* function, PushMore push_more) {
    // A callback may add extensions: the walk reads the list afresh by
    // position and holds no element across a call.
    for (size_t i = 0; i < _extensions.size(); ++i) {
        const kvl::ScriptRef& object = _extensions[i].second;
        if (_pending_deletion)
            return;
        if (!object.can_deref())
            continue;
        lua_State* L = object.state();
        kvl::script::StackGuard guard(L);
        const int target = object.deref(L);
        lua_getfield(L, target, function);
        if (!lua_isfunction(L, -1))
            continue;
        // The reporter sits below the function.
        lua_pushcfunction(L, kvl::LuaInterpreter::report_error);
        lua_insert(L, -2);
        const int reporter = lua_gettop(L) - 1;
        lua_pushvalue(L, target);
        push(L);
        push_more(L);
        kvl::script::State(L).call(reporter, lua_gettop(L));
    }
}

namespace {
namespace unit_queue {

// A deferred call's arguments: each value pushed, kept and popped.
void keep_object(kvl::ScriptCallback& call, lua_State* L, kvl::ScriptReferenceBase* object) {
    if (object)
        object->push(L);
    else
        lua_pushnil(L);
    call.arguments().emplace_back(L, -1);
    lua_pop(L, 1);
}

void keep_vector(kvl::ScriptCallback& call, lua_State* L, const kvl::Vector3& value) {
    kvl::script::push_vector3(L, value);
    call.arguments().emplace_back(L, -1);
    lua_pop(L, 1);
}

void keep_bool(kvl::ScriptCallback& call, lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    call.arguments().emplace_back(L, -1);
    lua_pop(L, 1);
}

// The function of that name of a live table, as a callback; empty when there
// is none. The table is whatever a script attached: its class is followed
// through "__index" tables only, read raw, so no script code runs (or
// raises) inside the physics step's contact report.
bool function_of(const kvl::ScriptRef& table, const char* name, kvl::ScriptCallback& call) {
    if (!table.can_deref())
        return false;
    lua_State* L = table.state();
    kvl::script::StackGuard guard(L);
    table.deref(L);
    // A chain longer than any class hierarchy is a loop.
    for (int depth = 0; depth < 32; ++depth) {
        if (!lua_istable(L, -1))
            return false;
        lua_pushstring(L, name);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1))
            break;
        lua_pop(L, 1);
        if (!lua_getmetatable(L, -1))
            return false;
        lua_pushstring(L, "__index");
        lua_rawget(L, -2);
        // Only the next table in the chain stays on the stack.
        lua_replace(L, -3);
        lua_pop(L, 1);
    }
    if (!lua_isfunction(L, -1))
        return false;
    call = kvl::ScriptCallback(kvl::ScriptRef(L, -1));
    return true;
}

} // namespace unit_queue
} // namespace

void Unit::queue_collision_callback(const char* name, kvl::ScriptReferenceBase* body, Unit* other,
                                    kvl::ScriptReferenceBase* other_body, const kvl::Vector3& position,
                                    const kvl::Vector3& normal, float relative_speed, const kvl::Vector3& velocity,
                                    const kvl::Vector3& other_velocity) {
    World* world = _manager ? _manager->world() : nullptr;
    kvl::ScriptCallback call;
    const kvl::ScriptRef& object = script_object();
    if (!world || !unit_queue::function_of(object, name, call))
        return;
    lua_State* L = object.state();
    kvl::script::StackGuard guard(L);
    unit_queue::keep_object(call, L, this);
    unit_queue::keep_object(call, L, body);
    unit_queue::keep_object(call, L, other);
    unit_queue::keep_object(call, L, other_body);
    unit_queue::keep_vector(call, L, position);
    unit_queue::keep_vector(call, L, normal);
    unit_queue::keep_vector(call, L, normal * relative_speed);
    unit_queue::keep_vector(call, L, velocity);
    unit_queue::keep_vector(call, L, other_velocity);
    world->queue_script_call(std::move(call));
}

void Unit::queue_mover_collision_callback(Unit* other, kvl::ScriptReferenceBase* body, const kvl::Vector3& point,
                                          const kvl::Vector3& normal, const kvl::Vector3& mover_velocity,
                                          const kvl::Vector3& mover_step_velocity,
                                          const kvl::Vector3& body_velocity) {
    World* world = _manager ? _manager->world() : nullptr;
    if (!world || !_mover_collision_callback.can_deref())
        return;
    lua_State* L = _mover_collision_callback.state();
    kvl::script::StackGuard guard(L);
    kvl::ScriptCallback call(_mover_collision_callback);
    unit_queue::keep_object(call, L, this);
    unit_queue::keep_object(call, L, other);
    unit_queue::keep_object(call, L, body);
    unit_queue::keep_vector(call, L, point);
    unit_queue::keep_vector(call, L, normal);
    unit_queue::keep_vector(call, L, mover_velocity);
    unit_queue::keep_vector(call, L, mover_step_velocity);
    unit_queue::keep_vector(call, L, body_velocity);
    world->queue_script_call(std::move(call));
}

void Unit::queue_body_event(const char* event, kvl::ScriptReferenceBase* body, bool flag) {
    World* world = _manager ? _manager->world() : nullptr;
    if (!world)
        return;
    for (const auto& [name, object] : _extensions) {
        kvl::ScriptCallback call;
        if (!unit_queue::function_of(object, event, call))
            continue;
        lua_State* L = object.state();
        kvl::script::StackGuard guard(L);
        unit_queue::keep_object(call, L, this);
        unit_queue::keep_object(call, L, body);
        unit_queue::keep_bool(call, L, flag);
        world->queue_script_call(std::move(call));
    }
}

void Unit::set_visible(bool visible) {
    _visible = visible;
    if (_scene_model)
        _scene_model->set_visible(_enabled && _visible);
}

void Unit::set_root_object(kvl::Object3D* object) { _root_object.set(object); }

kvl::Object3D* Unit::root_object() const { return _root_object.get(); }

void Unit::render_scene_model(kvl::RenderDevice& device) const {
    if (!_visible) return;
    visit_unit_models(*this, [&device](kvl::RenderableObject3D& model) { model.render(device); });
}

void Unit::set_driving(int32_t driving) {
    KVL_CHECK(driving >= DRIVING_ANIMATION && driving <= DRIVING_ORIENTATION_OBJECT);
    _driving = driving;
}

void Unit::set_driving(const std::string& form) {
    if (form == "animation")
        set_driving(DRIVING_ANIMATION);
    else if (form == "script")
        set_driving(DRIVING_SCRIPT);
    else if (form == "orientation_object")
        set_driving(DRIVING_ORIENTATION_OBJECT);
    else
        kvl::log_err << "[Unit:set_driving] Unknown form of driving " << form << std::endl;
}

void Unit::add_extension(kvl::idstring name, const kvl::ScriptRef& object) { _extensions.emplace_back(name, object); }

const kvl::ScriptRef* Unit::find_extension(kvl::idstring name) const {
    for (const auto& [extension_name, object] : _extensions)
        if (extension_name == name)
            return &object;
    return nullptr;
}

// Without a sound world nothing can play (ERR); a cue or source the game
// does not have is the data's fault (WRN). A parameter for a sound the unit
// never made has nothing to set.
void Unit::play_sound(kvl::idstring sound) {
    if (!kvl::SoundWorld::instance()) {
        kvl::log_err << "[Unit] No sound system to play " << sound << " on " << name() << std::endl;
        return;
    }
    if (!_sounds) _sounds = std::make_unique<UnitSounds>(this);
    if (!_sounds->play(sound, _scene_model ? _scene_model->root() : nullptr))
        kvl::log_wrn << "[Unit] No sound " << sound << " to play on " << name() << std::endl;
}

void Unit::play_sound_from(kvl::idstring sound, kvl::idstring source) {
    if (!kvl::SoundWorld::instance()) {
        kvl::log_err << "[Unit] No sound system to play " << sound << " from " << source << " on " << name()
                     << std::endl;
        return;
    }
    if (!_sounds) _sounds = std::make_unique<UnitSounds>(this);
    kvl::Object3D* object = _scene_model ? _scene_model->object(source) : nullptr;
    if (!object)
        kvl::log_wrn << "[Unit] No object " << source << " to play " << sound << " from on " << name() << std::endl;
    else if (!_sounds->play(sound, object))
        kvl::log_wrn << "[Unit] No sound " << sound << " to play from " << source << " on " << name() << std::endl;
}

void Unit::set_sound_parameter(kvl::idstring sound, kvl::idstring parameter, float value) {
    if (!kvl::SoundWorld::instance()) {
        kvl::log_err << "[Unit] No sound system to set " << parameter << " of " << sound << " to " << value << " on "
                     << name() << std::endl;
        return;
    }
    if (_sounds) _sounds->set_parameter(sound, parameter, value);
}

void Unit::push_extension(kvl::idstring name, lua_State* L) const {
    const kvl::ScriptRef* object = find_extension(name);
    if (object && object->can_deref(L))
        object->deref(L);
    else
        lua_pushnil(L);
}

kvl::script::Stack Unit::call_extension_callback(const kvl::script::Stack& frame, kvl::idstring extension_name,
                                                 const kvl::ScriptRef& callback_object, const char* function) const {
    lua_State* L = frame.state();
    if (extension_name.empty() && !callback_object.can_deref()) {
        kvl::log_err << "[Unit] Trying to call " << function
                     << " callback with neither extension name nor object. Have you reloaded state machine and "
                        "not registered all callbacks?"
                     << std::endl;
        return kvl::script::Stack(L);
    }
    const kvl::ScriptRef* target = extension_name.empty() ? &callback_object : find_extension(extension_name);
    if (!target || !target->can_deref(L))
        return kvl::script::Stack(L);
    const int target_slot = target->deref(L);
    lua_getfield(L, target_slot, function);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return kvl::script::Stack(L);
    }
    const kvl::script::StackValue callee(L, lua_gettop(L));
    lua_pushvalue(L, target_slot);
    for (int index = frame.first(); index <= frame.top(); ++index)
        lua_pushvalue(L, index);
    const kvl::script::Stack arguments(L, callee.index() + 1);
    return kvl::script::call(callee, arguments);
}
