#include "animation/statemachine/state_animations.h"

#include "animation/data/blob_image.h"
#include "animation/definitions/animation.h"
#include "animation/definitions/animation_set.h"
#include "animation/statemachine/state_instance.h"
#include "animation/statemachine/state_machine_instance.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/expressions/expression.h"

#include "lua.h"

#include <cfloat>
#include <cstring>

namespace animation {

Animation* required_animation(StateMachineInstance& machine, kvl::idstring name, const char* condition,
                              const char* tail) {
    Animation* found = machine.animation_set()->animation(name);
    if (found == nullptr)
        kvl::throw_check_failure(KVL_SOURCE_PATH, __LINE__, condition,
                                 "[AnimationStateMachine] Animation " + name.to_string() + tail);
    return found;
}

bool next_beat_time(const AnimationBase* animation, const StateInstance& instance, kvl::idstring beat, bool loop,
                    float& time) {
    const BlobImage* events = animation ? animation->beat_events() : nullptr;
    if (events == nullptr) {
        time = FLT_MAX;
        return false;
    }
    bool found = false;
    float first = 0.0f;
    for (uint32_t i = 0; i < events->beat_count(); ++i) {
        const BlobEventView event = events->beat(i);
        if (std::strcmp(event.name, beat.c_str()) != 0)
            continue;
        if (event.time >= instance._phase) {
            time = (event.time - instance._phase) / instance._speed * instance._length;
            return true;
        }
        if (!found) {
            found = true;
            first = event.time;
        }
    }
    if (found && loop) {
        time = (1.0f - instance._phase + first) / instance._speed * instance._length;
        return true;
    }
    time = found ? first : FLT_MAX;
    return false;
}

void apply_parameters(const StateInstance& instance, kvl::Expression& environment) {
    for (const StateParam& parameter : instance._parameters)
        if (parameter.variable >= 0)
            environment.set_variable(parameter.variable, parameter.value);
}

const char* option_text(lua_State* L, int index, const char* key, std::string& out) {
    if (L == nullptr || index > lua_gettop(L) || !lua_istable(L, index))
        return nullptr;
    lua_getfield(L, index, key);
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    if (text)
        out = text;
    lua_pop(L, 1);
    return text;
}

void append_names(lua_State* L, int table, const std::vector<kvl::idstring>& names) {
    for (kvl::idstring name : names) {
        lua_pushstring(L, name.c_str());
        lua_rawseti(L, table, static_cast<int>(lua_objlen(L, table)) + 1);
    }
}

} // namespace animation
