// The argument forms of the script ray casts: keywords, the positional ray,
// and the positional trajectory of the ballistic casts.
#include "physics/bodies/body.h"
#include "physics/physicssettings.h"
#include "physics/queries/raycast_query.h"
#include "world/unit.h"

#include "korvelx/script/binding/convert.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/debugger/lua_debugger.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"
#include "korvelx/utility/log.h"

namespace {

kvl::Vector3 raycast_vector_at(lua_State* L, int index) {
    return kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, index);
}

// A body or unit, or an array of them, onto the list.
template <class T>
void raycast_append_objects(lua_State* L, int index, std::vector<T*>& list) {
    if (lua_type(L, index) == LUA_TTABLE) {
        const int n = static_cast<int>(lua_objlen(L, index));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, index, i);
            if (T* object = kvl::script::reference_cast<T>(L, -1))
                list.push_back(object);
            lua_pop(L, 1);
        }
        return;
    }
    if (T* object = kvl::script::reference_cast<T>(L, index))
        list.push_back(object);
}

void raycast_read_ray_types(RaycastQuery& query, const std::string& text) {
    if (PhysicsSettings* settings = PhysicsSettings::instance())
        settings->ray_type_masks(text, query._ray_types, query._excluded_ray_types);
}

// The positional tail: an optional ray-type list, then the slot mask.
void raycast_read_tail(RaycastQuery& query, lua_State* L, int index, int last) {
    if (index <= last && lua_type(L, index) == LUA_TSTRING) {
        raycast_read_ray_types(query, lua_tostring(L, index));
        ++index;
    }
    query.slot_mask() = SlotMask::from_script_arguments(L, index, last);
}

} // namespace

void RaycastQuery::parse_script_arguments(lua_State* L, int first, int last, bool ballistic) {
    const int top = lua_gettop(L);
    auto fail = [&](const std::string& message) {
        kvl::log_err << message << std::endl;
        _disabled = true;
        lua_settop(L, top);
    };
    if (last - first + 1 < 2)
        return fail("[Raycast] Requires at least two arguments.");

    if (lua_type(L, first) == LUA_TSTRING) {
        kvl::script::ArgumentCursor cursor(L, first);
        while (cursor.index() <= last) {
            const kvl::script::StackValue key = cursor.next();
            if (lua_type(L, key.index()) != LUA_TSTRING)
                return fail("[Raycast] Error in call to raycast, keyword argument is not string.");
            const kvl::idstring name(lua_tostring(L, key.index()));
            const std::string text = lua_tostring(L, key.index());
            if (name == kvl::idstring("accelerated")) {
                _accelerated = true;
                continue;
            }
            if (name == kvl::idstring("slot_mask")) {
                const int start = cursor.index();
                while (cursor.index() <= last) {
                    const kvl::script::StackValue value = cursor.next();
                    if (lua_type(L, value.index()) == LUA_TSTRING) {
                        cursor.put_back(L, value.index());
                        break;
                    }
                }
                slot_mask() = SlotMask::from_script_arguments(L, start, cursor.index() - 1);
                continue;
            }
            const int value = cursor.next().index();
            if (value > last || lua_isnil(L, value)) {
                kvl::log_err << "[Raycast] Error in call to raycast, no value for key " << text << "\n"
                             << kvl::script_stack_text(L, 0) << std::endl;
                _disabled = true;
                lua_settop(L, top);
                return;
            }
            if (name == kvl::idstring("ray_type")) {
                raycast_read_ray_types(*this, lua_tostring(L, value));
            } else if (name == kvl::idstring("ignore_body")) {
                raycast_append_objects(L, value, _ignore_bodies);
            } else if (name == kvl::idstring("ignore_unit")) {
                raycast_append_objects(L, value, _ignore_units);
            } else if (name == kvl::idstring("target_body")) {
                _target_body = kvl::script::reference_cast<ps3_name_collision::Body>(L, value);
            } else if (name == kvl::idstring("target_unit")) {
                _target_unit = kvl::script::reference_cast<Unit>(L, value);
            } else if (name == kvl::idstring("sphere_cast_radius")) {
                _sphere_cast_radius = static_cast<float>(lua_tonumber(L, value));
            } else if (name == kvl::idstring("bundle")) {
                _bundle = static_cast<int32_t>(lua_tointeger(L, value));
            } else if (name == kvl::idstring("passed")) {
                _passed = kvl::ScriptRef(L, value);
            } else if (name == kvl::idstring("gravity")) {
                _gravity = raycast_vector_at(L, value);
            } else if (name == kvl::idstring("wind_speed")) {
                _wind_speed = raycast_vector_at(L, value);
            } else if (name == kvl::idstring("drag")) {
                _drag = static_cast<float>(lua_tonumber(L, value));
            } else if (name == kvl::idstring("ray")) {
                _from = raycast_vector_at(L, value);
                _to = raycast_vector_at(L, cursor.next().index());
                _kind = RAYCAST_SEGMENT;
            } else if (name == kvl::idstring("trajectory")) {
                _from = raycast_vector_at(L, value);
                _velocity = raycast_vector_at(L, cursor.next().index());
                _range = static_cast<float>(lua_tonumber(L, cursor.next().index()));
                _kind = RAYCAST_TRAJECTORY;
            } else if (name == kvl::idstring("points")) {
                _points.clear();
                const int n = lua_type(L, value) == LUA_TTABLE ? static_cast<int>(lua_objlen(L, value)) : 0;
                for (int i = 1; i <= n; ++i) {
                    lua_rawgeti(L, value, i);
                    _points.push_back(raycast_vector_at(L, -1));
                    lua_pop(L, 1);
                }
                _kind = RAYCAST_POINTS;
            } else {
                return fail("[Raycast] Unknown argument key " + text);
            }
        }
        lua_settop(L, top);
        return;
    }

    if (!ballistic) {
        _from = raycast_vector_at(L, first);
        _to = raycast_vector_at(L, first + 1);
        _kind = RAYCAST_SEGMENT;
        int index = first + 2;
        if (index <= last && lua_type(L, index) == LUA_TFUNCTION)
            _passed = kvl::ScriptRef(L, index++);
        raycast_read_tail(*this, L, index, last);
        lua_settop(L, top);
        return;
    }

    if (last - first + 1 < 7)
        return fail("[World:ballistic_raycast] requires at least 7 arguments");
    _from = raycast_vector_at(L, first);
    _velocity = raycast_vector_at(L, first + 1);
    _range = static_cast<float>(lua_tonumber(L, first + 2));
    _kind = RAYCAST_TRAJECTORY;
    _gravity = raycast_vector_at(L, first + 3);
    _wind_speed = raycast_vector_at(L, first + 4);
    _drag = static_cast<float>(lua_tonumber(L, first + 5));
    if (!lua_isnil(L, first + 6))
        _passed = kvl::ScriptRef(L, first + 6);
    raycast_read_tail(*this, L, first + 7, last);
    lua_settop(L, top);
}
