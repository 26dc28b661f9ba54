#pragma once
// Requests: every change to running effect instances from outside their set
// (spawn, move, kill, freeze, simulator variables, script listeners) is a
// request posted to the set that owns the instance and run on that set's
// thread at its next update, in posting order.
#include "particlesystem/initializers.h"
#include "particlesystem/simulator_states.h"

#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector2.h"

#include <cstdint>

namespace effects_tng {

class Effect;

struct Request {
    enum Kind : int32_t {
        SPAWN = 0,
        MOVE = 1,
        ROTATE = 2,
        MOVE_ROTATE = 3,
        KILL = 4,
        FADE_KILL = 5,
        SET_FROZEN = 6,
        SET_HIDDEN = 7,
        PUSH_FREEZE_SCOPE = 8,
        POP_FREEZE_SCOPE = 9,
        SET_ALL_FROZEN = 10,
        SET_ALL_HIDDEN = 11,
        SET_SIMULATOR_VAR = 12,
        SET_SIMULATOR_VAR_ALL = 13,
        REGISTER_LISTENER = 14,
        SET_REMAINING_LIFETIME = 15,
    };

    // The kinds that reach every set rather than the set of the id.
    bool set_wide() const { return kind >= PUSH_FREEZE_SCOPE && kind <= SET_ALL_HIDDEN; }

    Kind kind = SPAWN;
    int32_t id = -1;
    const Effect* definition = nullptr;
    SpawnFrame spawn;
    Vec4 position;
    // Rows 0 to 2 the axes; the translation row is not used.
    kvl::Matrix4 rotation = kvl::Matrix4::identity();
    kvl::idstring atom_name;
    kvl::idstring simulator_name;
    kvl::idstring variable_name;
    int32_t value_type = VALUE_INT;
    int32_t int_value = 0;
    float float_value = 0.0f;
    Vec4 vec4_value;
    kvl::Vector2 vector2_value{0.0f, 0.0f};
    kvl::idstring event_name;
    int32_t script_reference = -1;
    float quality = 0.0f;
    uint8_t flag = 0;
    float seconds = 0.0f;
};

} // namespace effects_tng
