#pragma once
// The C functions behind "math" (math_library registers them). Split by
// what they work on: plain numbers and random numbers here in
// math_scalar_functions.cpp, vectors and rotations in math_vector_functions.cpp.
#include "lua.h"

namespace kvl::script::math_functions {

int acos(lua_State* L);
int asin(lua_State* L);
int atan(lua_State* L);
int atan2(lua_State* L);
int cos(lua_State* L);
int sin(lua_State* L);
int tan(lua_State* L);
int round(lua_State* L);
int sign(lua_State* L);
int clamp(lua_State* L);
int random(lua_State* L);
int randomseed(lua_State* L);
int cryptrand(lua_State* L);
int format_float(lua_State* L);

int dot(lua_State* L);
int cross(lua_State* L);
int step(lua_State* L);
int random_rotation_x(lua_State* L);
int random_rotation_y(lua_State* L);
int random_rotation_z(lua_State* L);
int distance_to_segment(lua_State* L);
int line_intersection(lua_State* L);
int string_is_good_vector(lua_State* L);
int string_to_vector(lua_State* L);
int nice(lua_State* L);

} // namespace kvl::script::math_functions
