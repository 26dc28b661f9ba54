#pragma once
// The script class "Application": its methods, grouped by purpose, each group
// in a file of its own. A group hands its rows to the registrar, which sets
// them on the class table in the fixed registration order.
#include "lua.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Application;

namespace kvl {
class LuaInterpreter;
}

namespace application_script {

struct Row {
    const char* name;
    lua_CFunction function; // already guarded
};
using Rows = std::vector<Row>;

// The application in slot 1; a script error naming the method when the slot
// holds no live application.
Application& self(lua_State* L, const char* method);
// An optional argument is given: the stack holds the slot and it is not nil.
bool has_argument(lua_State* L, int index);

void add_program_rows(Rows& rows);
void add_time_rows(Rows& rows);
void add_output_rows(Rows& rows);
void add_identity_rows(Rows& rows);
void add_service_rows(Rows& rows);
void add_render_settings_rows(Rows& rows);
void add_render_template_rows(Rows& rows);
void add_renderer_rows(Rows& rows);
void add_screenshot_rows(Rows& rows);
void add_material_rows(Rows& rows);
void add_drawing_rows(Rows& rows);
void add_scene_rows(Rows& rows);

// The debug lines' colour of r, g, b in 0..1: 0xFFRRGGBB, each channel
// times 255, truncated and cut to its low eight bits.
uint32_t debug_line_color(float r, float g, float b);

// The local time by strftime's format ("%Y-%m-%d %H:%M" when empty); ""
// when the text does not fit 199 characters.
std::string formatted_date(const std::string& format);
// "COMPUTERNAME" when set, else the machine's host name, else "unknown".
std::string host_name();
// The user's security identifier text, looked up once per process.
std::string user_sid();
// The path with backslash separators, no doubled ones, the leading one only when
// kept (or after a drive) and the trailing one as asked.
std::string nice_path(const std::string& path, bool trailing_separator, bool keep_leading_separator);

// The master volume from its level 0..65535 and back (truncated, held to
// the range).
float volume_from_level(uint32_t level);
uint32_t level_from_volume(float volume);
// The character fonts draw for one they lack, as the scripts set it.
int32_t default_letter();

// The script stack of the interpreter's main state from level 1; empty
// without an interpreter.
std::string script_stack(const kvl::LuaInterpreter* interpreter);
// The process-wide debug scope names, oldest first.
const std::vector<std::string>& debug_scopes();

// "sample"(seed, ...): the data sampling digest.
int sample(lua_State* L);

// The method names in registration order.
extern const char* const method_order[];
extern const size_t method_count;

} // namespace application_script
