#include "gui/drawables/drawable_properties.h"

#include "korvelx/gui/workspace_object.h"
#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/utility/error.h"
#include "korvelx/script/values/color_script.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace gui::drawable {

namespace {
namespace drawable_property_names {

struct BlendName {
    const char* name;
    int32_t source;
    int32_t destination;
};

const BlendName blends[] = {
    {"normal", kvl_gui::BLEND_SOURCE_ALPHA, kvl_gui::BLEND_INVERSE_SOURCE_ALPHA},
    {"add", kvl_gui::BLEND_SOURCE_ALPHA, kvl_gui::BLEND_ONE},
    {"mul", kvl_gui::BLEND_DESTINATION_COLOR, kvl_gui::BLEND_ZERO},
};

uint32_t color_byte(float component) {
    return static_cast<uint32_t>(std::clamp(component, 0.0f, 1.0f) * 255.0f);
}

[[noreturn]] void wrong_entry(int i, const char* method, const char* wanted) {
    throw kvl::LuaRuntimeError(std::string(method) + ": entry " + std::to_string(i) + " is not a " + wanted);
}

} // namespace drawable_property_names
} // namespace

bool blend_mode_by_name(const char* name, int32_t& source, int32_t& destination) {
    for (const auto& blend : drawable_property_names::blends) {
        if (std::strcmp(name, blend.name) == 0) {
            source = blend.source;
            destination = blend.destination;
            return true;
        }
    }
    return false;
}

bool wrap_mode_by_name(const char* name, int32_t& mode) {
    if (std::strcmp(name, "clamp") == 0) {
        mode = 0;
        return true;
    }
    if (std::strcmp(name, "wrap") == 0) {
        mode = 3;
        return true;
    }
    return false;
}

uint32_t pack_color(const kvl::Color& c) {
    using drawable_property_names::color_byte;
    return color_byte(c.a) << 24 | color_byte(c.r) << 16 | color_byte(c.g) << 8 | color_byte(c.b);
}

bool is_color(lua_State* L, int index) { return kvl::script::is_value<kvl::ScriptColor>(L, index); }

bool is_vector(lua_State* L, int index) { return kvl::script::is_value<kvl::ScriptVector3>(L, index); }

kvl::Color color_at(lua_State* L, int index) {
    return kvl::script::values::value_copy_of<kvl::ScriptColor>(L, index);
}

kvl::Vector3 vector_at(lua_State* L, int index) {
    return kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, index);
}

void require_table(lua_State* L, int index, const char* method) {
    if (lua_type(L, index) != LUA_TTABLE)
        throw kvl::LuaRuntimeError(std::string(method) + ": the argument is not a table");
}

kvl::Color color_entry(lua_State* L, int table, int i, const char* method) {
    const kvl::script::StackGuard guard(L);
    lua_rawgeti(L, table, i);
    if (!is_color(L, -1))
        drawable_property_names::wrong_entry(i, method, "Color");
    kvl::Color out;
    std::memcpy(&out, lua_touserdata(L, -1), sizeof out);
    return out;
}

kvl::Vector3 vector_entry(lua_State* L, int table, int i, const char* method) {
    const kvl::script::StackGuard guard(L);
    lua_rawgeti(L, table, i);
    if (!is_vector(L, -1))
        drawable_property_names::wrong_entry(i, method, "Vector3");
    kvl::Vector3 out;
    std::memcpy(&out, lua_touserdata(L, -1), sizeof out);
    return out;
}

float number_entry(lua_State* L, int table, int i) {
    const kvl::script::StackGuard guard(L);
    lua_rawgeti(L, table, i);
    return static_cast<float>(lua_tonumber(L, -1));
}

} // namespace gui::drawable
