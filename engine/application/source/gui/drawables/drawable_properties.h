#pragma once
// What every drawable kind shares of its properties: the blend and wrap
// names, angle units, the packing of per-vertex and per-point colours, and
// the reading of script colours and vectors, loose or inside tables.
#include "korvelx/utility/maths/color.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <cstdint>

namespace gui::drawable {

inline constexpr float DEGREES_TO_RADIANS = 0.017453292f;
inline constexpr float RADIANS_TO_DEGREES = 57.295776f;

// "normal", "add" and "mul", compared exactly; false leaves the outputs alone.
bool blend_mode_by_name(const char* name, int32_t& source, int32_t& destination);
// "clamp" and "wrap", compared exactly.
bool wrap_mode_by_name(const char* name, int32_t& mode);

// Alpha, red, green, blue from the top byte down, each clamped to 0..1,
// times 255, truncated.
uint32_t pack_color(const kvl::Color& color);

bool is_color(lua_State* L, int index);
bool is_vector(lua_State* L, int index);
// A script error for anything but a Color or a Vector3 value.
kvl::Color color_at(lua_State* L, int index);
kvl::Vector3 vector_at(lua_State* L, int index);
// A script error naming the method unless the argument is a table.
void require_table(lua_State* L, int index, const char* method);
// Entry i (from 1) of the table at index: a script error naming the method
// when it is not the value the method needs.
kvl::Color color_entry(lua_State* L, int table, int i, const char* method);
kvl::Vector3 vector_entry(lua_State* L, int table, int i, const char* method);
float number_entry(lua_State* L, int table, int i);

} // namespace gui::drawable
