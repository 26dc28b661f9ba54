#include "korvelx/script/values/value_support.h"

#include <cmath>
#include <sstream>

namespace kvl::script::values {

Vector3 normalized_vector(const Vector3& v) {
    const float length = v.length();
    if (length < NORMALIZE_THRESHOLD)
        return Vector3();
    return v * (1.0f / length);
}

Vector3 orthogonal_vector(const Vector3& v) {
    const float ax = std::fabs(v.x);
    const float ay = std::fabs(v.y);
    const float az = std::fabs(v.z);
    const bool x_smaller = ax <= ay;
    Vector3 p;
    if (az < (x_smaller ? ax : ay))
        p = x_smaller ? Vector3(-v.y, v.x, 0.0f) : Vector3(v.y, -v.x, 0.0f);
    else if (x_smaller)
        p = Vector3(0.0f, v.z, -v.y);
    else
        p = Vector3(v.z, 0.0f, -v.x);
    return normalized_vector(p);
}

std::string float_text(float value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

std::string key_text(lua_State* L, int index) {
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return std::string();
    // lua_tolstring turns a number slot into a string; convert a copy.
    lua_pushvalue(L, index);
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    std::string result(text, length);
    lua_pop(L, 1);
    return result;
}

void push_class_field(lua_State* L, int32_t class_index, int key_index) {
    push_class_table(L, class_index);
    lua_pushvalue(L, key_index);
    lua_rawget(L, -2);
    lua_remove(L, -2);
}

void set_class_constructor(lua_State* L, int table, lua_CFunction constructor) {
    lua_newtable(L);
    lua_pushcfunction(L, constructor);
    lua_setfield(L, -2, "__call");
    lua_setmetatable(L, table);
}

} // namespace kvl::script::values
