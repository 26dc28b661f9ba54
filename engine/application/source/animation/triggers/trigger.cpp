#include "animation/triggers/trigger.h"

#include "animation/statemachine/state_machine_instance.h"
#include "scene/models/scene_model.h"
#include "world/unit.h"
#include "world/world.h"

#include "korvelx/drawing/line_object3d.h"
#include "korvelx/korvel.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/binding/convert.h"
#include "korvelx/utility/log.h"

#include <sstream>

namespace trigger_detail {

// "true" and "false" are truth values, a text a stream reads whole as a
// number is a number, anything else stays text.
void push_typed(lua_State* L, const std::string& text) {
    if (text == "true" || text == "false") {
        lua_pushboolean(L, text == "true");
        return;
    }
    std::istringstream stream(text);
    double number = 0.0;
    if (stream >> number && (stream >> std::ws).eof()) {
        lua_pushnumber(L, number);
        return;
    }
    lua_pushlstring(L, text.data(), text.size());
}

// The unit is there and not waiting for its deletion at the end of a walk.
bool live(const kvl::WeakPointer<Unit>& unit) {
    const Unit* there = unit.get();
    return there != nullptr && !there->pending_deletion();
}

// The action's object in the unit's scene model, or null.
kvl::Object3D* action_object(const Unit& unit, kvl::idstring object) {
    if (object.empty() || unit.scene_model() == nullptr)
        return nullptr;
    return unit.scene_model()->object(object);
}

} // namespace trigger_detail

namespace animation {

Trigger::Trigger(Unit* unit) : _unit(unit) {}

Trigger::~Trigger() = default;

void UnitTrigger::fire(const TriggerAction& action) {
    Unit* unit = this->unit();
    if (unit == nullptr)
        return;
    // A callback may delete the unit, and this trigger with it, while the
    // queue runs: later actions look for the unit first.
    _instance->queue_action([this, alive = kvl::WeakPointer<Unit>(unit), action] {
        if (trigger_detail::live(alive))
            execute(action);
    });
}

void UnitTrigger::execute(const TriggerAction& action) {
    Unit* unit = this->unit();
    if (unit == nullptr)
        return;
    const kvl::WeakPointer<Unit> alive(unit);
    kvl::Object3D* object = trigger_detail::action_object(*unit, action.object);
    const kvl::Vector3 position = object ? object->position() : unit->transform().translation();
    kvl::LuaInterpreter* interpreter = kvl::LuaInterpreter::current();
    lua_State* L = interpreter ? interpreter->state() : nullptr;
    if (!action.callback.empty() && L != nullptr) {
        kvl::script::with_stack_restored(L, [&] {
            const int first = lua_gettop(L) + 1;
            unit->push(L);
            if (action.params.empty())
                lua_pushstring(L, action.name.empty() ? "" : action.name.c_str());
            for (const kvl::Variant& param : action.params)
                param.push(L);
            unit->call_extension_callback(kvl::script::Stack(L, first), action.class_name,
                                          _instance->callback_object(), action.callback.c_str());
        });
        // The callback may have deleted the unit, and this trigger and its
        // state machine with it: nothing of them is touched after that.
        if (!trigger_detail::live(alive))
            return;
        object = trigger_detail::action_object(*unit, action.object);
    }
    World* world = World::instance();
    if (!action.decal.empty() && world != nullptr)
        // Up from the object, as the decal keys have always been aimed.
        world->project_decal(action.decal, position, kvl::Vector3(0.0f, 0.0f, 1.0f), kvl::Vector3(), kvl::Vector3(),
                             action.slot_mask, nullptr);
    if (!action.physic_effect.empty() && world != nullptr && L != nullptr) {
        kvl::script::with_stack_restored(L, [&] {
            if (object != nullptr)
                object->push(L);
            else
                unit->push(L);
            world->play_physic_effect(action.physic_effect, L, lua_gettop(L));
        });
    }
    if (!action.sound.empty()) {
        if (!action.parameter.empty())
            unit->set_sound_parameter(action.sound, action.parameter, action.value);
        else if (action.source.empty())
            unit->play_sound(action.sound);
        else
            unit->play_sound_from(action.sound, action.source);
    }
    if (!action.force_modifier.empty())
        _instance->force_modifier(action.force_modifier);
    if (!action.forbid_modifier.empty())
        _instance->forbid_modifier(action.forbid_modifier);
    if (!action.allow_modifier.empty())
        _instance->allow_modifier(action.allow_modifier);
    if (!action.set_global.empty())
        _instance->set_global(action.set_global.to_string(), action.value);
    if (!action.set_global_soft.empty())
        _instance->set_global_soft(action.set_global_soft.to_string(), action.value, action.rate);
    if (!action.set_extension.empty() && L != nullptr) {
        kvl::script::with_stack_restored(L, [&] {
            unit->push_extension(action.set_extension, L);
            if (!lua_istable(L, -1))
                return;
            lua_pushstring(L, action.extension_key.empty() ? "" : action.extension_key.c_str());
            trigger_detail::push_typed(L, action.extension_value);
            lua_settable(L, -3);
        });
    }
    if (!action.for_state.empty() && !action.unblock_group.empty())
        _instance->unblock_group(action.for_state, action.unblock_group);
    if (!action.clear_unblocks_for.empty())
        _instance->clear_unblocks_for(action.clear_unblocks_for);
    if (action.test) {
        kvl::log_inf << "[Trigger] Test key." << std::endl;
        if (kvl::LineObject3D* lines = kvl::Korvel::line_object(0))
            lines->add_sphere(position, 200.0f, 0xFFFFFFFFu, 20, 2);
    }
}

} // namespace animation
