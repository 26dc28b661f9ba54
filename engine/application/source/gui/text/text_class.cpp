// The script class "Text": every method of "Object", the drawable ones as
// plain methods, then the text's own with their property and writer marks.
#include "gui/drawables/drawable_methods.h"
#include "gui/text/text.h"

#include "korvelx/script/values/color_script.h"

#include "lauxlib.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {
namespace text_stubs {

using gui::drawable_methods::self;

gui::Text& text(lua_State* L, const char* method) { return self<gui::Text>(L, method); }

// The number truncated toward zero, held inside 32 bits; not a number reads 0.
int32_t integer_at(lua_State* L, int index) {
    const double value = std::trunc(static_cast<double>(lua_tonumber(L, index)));
    if (std::isnan(value))
        return 0;
    return static_cast<int32_t>(std::clamp(value, double(std::numeric_limits<int32_t>::min()),
                                           double(std::numeric_limits<int32_t>::max())));
}

float number_at(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }

// The argument's bytes; anything but a string or a number is a script error.
std::string bytes_at(lua_State* L, int index) {
    size_t length = 0;
    const char* bytes = luaL_checklstring(L, index, &length);
    return std::string(bytes, length);
}

int push_cell(lua_State* L, const kvl_gui::TextCell& cell) {
    lua_pushnumber(L, cell.x);
    lua_pushnumber(L, cell.y);
    lua_pushnumber(L, cell.width);
    lua_pushnumber(L, cell.height);
    return 4;
}

int get_text(lua_State* L) {
    const std::string& bytes = text(L, "text").values().text;
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 1;
}

int set_text(lua_State* L) {
    gui::Text& object = text(L, "set_text");
    object.set_text(bytes_at(L, 2));
    return 0;
}

int set_text_id(lua_State* L) {
    gui::Text& object = text(L, "set_text_id");
    object.set_text_id(kvl::script::idstring_argument(L, 2));
    return 0;
}

int font(lua_State* L) {
    lua_pushstring(L, text(L, "font").font_name().c_str());
    return 1;
}

int set_font(lua_State* L) {
    gui::Text& object = text(L, "set_font");
    object.set_font(kvl::script::idstring_argument(L, 2));
    return 0;
}

int font_scale(lua_State* L) {
    lua_pushnumber(L, text(L, "font_scale").values().font_scale);
    return 1;
}

int set_font_scale(lua_State* L) {
    text(L, "set_font_scale").set_font_scale(number_at(L, 2));
    return 0;
}

int raw_font_size(lua_State* L) {
    lua_pushnumber(L, text(L, "raw_font_size").raw_font_size());
    return 1;
}

int font_size(lua_State* L) {
    lua_pushnumber(L, text(L, "font_size").font_size());
    return 1;
}

int set_font_size(lua_State* L) {
    text(L, "set_font_size").set_font_size(number_at(L, 2));
    return 0;
}

int monospace(lua_State* L) {
    lua_pushboolean(L, text(L, "monospace").values().monospace);
    return 1;
}

int set_monospace(lua_State* L) {
    text(L, "set_monospace").set_monospace(lua_toboolean(L, 2) != 0);
    return 0;
}

int kern(lua_State* L) {
    lua_pushnumber(L, text(L, "kern").values().kern);
    return 1;
}

int set_kern(lua_State* L) {
    text(L, "set_kern").set_kern(number_at(L, 2));
    return 0;
}

int wrap(lua_State* L) {
    lua_pushboolean(L, text(L, "wrap").values().wrap);
    return 1;
}

int set_wrap(lua_State* L) {
    text(L, "set_wrap").set_wrap(lua_toboolean(L, 2) != 0);
    return 0;
}

int word_wrap(lua_State* L) {
    lua_pushboolean(L, text(L, "word_wrap").values().word_wrap);
    return 1;
}

int set_word_wrap(lua_State* L) {
    text(L, "set_word_wrap").set_word_wrap(lua_toboolean(L, 2) != 0);
    return 0;
}

int align(lua_State* L) {
    lua_pushstring(L, text(L, "align").align().c_str());
    return 1;
}

int set_align(lua_State* L) {
    gui::Text& object = text(L, "set_align");
    if (lua_type(L, 2) == LUA_TSTRING)
        object.set_align(lua_tostring(L, 2));
    return 0;
}

int vertical(lua_State* L) {
    lua_pushstring(L, text(L, "vertical").vertical().c_str());
    return 1;
}

int set_vertical(lua_State* L) {
    gui::Text& object = text(L, "set_vertical");
    if (lua_type(L, 2) == LUA_TSTRING)
        object.set_vertical(lua_tostring(L, 2));
    return 0;
}

int set_selection(lua_State* L) {
    text(L, "set_selection").set_selection(integer_at(L, 2), integer_at(L, 3));
    return 0;
}

int selection(lua_State* L) {
    const kvl_gui::WorkspaceText::Interface& values = text(L, "selection").values();
    lua_pushinteger(L, values.selection_start);
    lua_pushinteger(L, values.selection_end);
    return 2;
}

int replace_text(lua_State* L) {
    gui::Text& object = text(L, "replace_text");
    const std::string bytes = bytes_at(L, 2);
    // Bad UTF-8 fails in the caller's script.
    kvl_gui::text_character_count(bytes);
    object.workspace_object().replace_text(bytes);
    return 0;
}

int selected_text(lua_State* L) {
    const std::string bytes = text(L, "selected_text").workspace_object().selected_text();
    lua_pushlstring(L, bytes.data(), bytes.size());
    return 1;
}

int set_selection_color(lua_State* L) {
    gui::Text& object = text(L, "set_selection_color");
    object.set_selection_color(gui::drawable::color_at(L, 2));
    return 0;
}

int selection_color(lua_State* L) {
    kvl::ScriptColor::push_value(L, text(L, "selection_color").selection_color());
    return 1;
}

int point_to_index(lua_State* L) {
    gui::Text& object = text(L, "point_to_index");
    lua_pushnumber(L, float(object.workspace_object().point_to_index(number_at(L, 2), number_at(L, 3))));
    return 1;
}

int character_rect(lua_State* L) {
    gui::Text& object = text(L, "character_rect");
    return push_cell(L, object.workspace_object().character_rect(integer_at(L, 2)));
}

int selection_rect(lua_State* L) { return push_cell(L, text(L, "selection_rect").workspace_object().selection_rect()); }

int text_rect(lua_State* L) { return push_cell(L, text(L, "text_rect").workspace_object().text_rect()); }

int line_height(lua_State* L) {
    lua_pushnumber(L, text(L, "line_height").line_height());
    return 1;
}

int number_of_lines(lua_State* L) {
    lua_pushnumber(L, float(text(L, "number_of_lines").workspace_object().number_of_lines()));
    return 1;
}

int line_breaks(lua_State* L) {
    std::vector<int32_t> breaks;
    text(L, "line_breaks").workspace_object().line_breaks(breaks);
    lua_createtable(L, static_cast<int>(breaks.size()), 0);
    for (size_t i = 0; i < breaks.size(); ++i) {
        lua_pushinteger(L, breaks[i]);
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int set_range_color(lua_State* L) {
    gui::Text& object = text(L, "set_range_color");
    const int32_t start = integer_at(L, 2), end = integer_at(L, 3);
    if (start < end)
        object.set_range_color(start, end, gui::drawable::color_at(L, 4));
    return 0;
}

int clear_range_color(lua_State* L) {
    text(L, "clear_range_color").clear_range_color(integer_at(L, 2), integer_at(L, 3));
    return 0;
}

} // namespace text_stubs
} // namespace

void gui::Text::register_script_methods(kvl::script::ClassBinding<Text>& binding) {
    namespace shared = drawable_methods;
    using object_methods::Entry;
    // 1 lists the getter in "__properties", 2 the setter in "__property_writers".
    const Entry entries[] = {
        {"set_color", kvl::lua_guarded<shared::set_color<Text>>, 0},
        {"color", kvl::lua_guarded<shared::color<Text>>, 0},
        {"rotation", kvl::lua_guarded<shared::rotation<Text>>, 0},
        {"set_rotation", kvl::lua_guarded<shared::set_rotation<Text>>, 0},
        {"rotate", kvl::lua_guarded<shared::rotate<Text>>, 0},
        {"render_template", kvl::lua_guarded<shared::render_template<Text>>, 0},
        {"set_render_template", kvl::lua_guarded<shared::set_render_template<Text>>, 0},
        {"set_blend_mode", kvl::lua_guarded<shared::set_blend_mode<Text>>, 0},
        {"set_wrap_mode", kvl::lua_guarded<shared::set_wrap_mode<Text>>, 0},
        {"text", kvl::lua_guarded<text_stubs::get_text>, 1},
        {"set_text", kvl::lua_guarded<text_stubs::set_text>, 2},
        {"set_text_id", kvl::lua_guarded<text_stubs::set_text_id>, 0},
        {"font", kvl::lua_guarded<text_stubs::font>, 1},
        {"set_font", kvl::lua_guarded<text_stubs::set_font>, 2},
        {"font_scale", kvl::lua_guarded<text_stubs::font_scale>, 1},
        {"set_font_scale", kvl::lua_guarded<text_stubs::set_font_scale>, 2},
        {"raw_font_size", kvl::lua_guarded<text_stubs::raw_font_size>, 1},
        {"font_size", kvl::lua_guarded<text_stubs::font_size>, 1},
        {"set_font_size", kvl::lua_guarded<text_stubs::set_font_size>, 2},
        {"monospace", kvl::lua_guarded<text_stubs::monospace>, 1},
        {"set_monospace", kvl::lua_guarded<text_stubs::set_monospace>, 2},
        {"kern", kvl::lua_guarded<text_stubs::kern>, 1},
        {"set_kern", kvl::lua_guarded<text_stubs::set_kern>, 2},
        {"wrap", kvl::lua_guarded<text_stubs::wrap>, 1},
        {"set_wrap", kvl::lua_guarded<text_stubs::set_wrap>, 2},
        {"word_wrap", kvl::lua_guarded<text_stubs::word_wrap>, 1},
        {"set_word_wrap", kvl::lua_guarded<text_stubs::set_word_wrap>, 2},
        {"align", kvl::lua_guarded<text_stubs::align>, 1},
        {"set_align", kvl::lua_guarded<text_stubs::set_align>, 2},
        {"vertical", kvl::lua_guarded<text_stubs::vertical>, 1},
        {"set_vertical", kvl::lua_guarded<text_stubs::set_vertical>, 2},
        {"set_selection", kvl::lua_guarded<text_stubs::set_selection>, 0},
        {"selection", kvl::lua_guarded<text_stubs::selection>, 1},
        {"replace_text", kvl::lua_guarded<text_stubs::replace_text>, 0},
        {"selected_text", kvl::lua_guarded<text_stubs::selected_text>, 1},
        {"set_selection_color", kvl::lua_guarded<text_stubs::set_selection_color>, 2},
        {"selection_color", kvl::lua_guarded<text_stubs::selection_color>, 1},
        {"point_to_index", kvl::lua_guarded<text_stubs::point_to_index>, 0},
        {"character_rect", kvl::lua_guarded<text_stubs::character_rect>, 0},
        {"selection_rect", kvl::lua_guarded<text_stubs::selection_rect>, 0},
        {"text_rect", kvl::lua_guarded<text_stubs::text_rect>, 0},
        {"line_height", kvl::lua_guarded<text_stubs::line_height>, 1},
        {"number_of_lines", kvl::lua_guarded<text_stubs::number_of_lines>, 1},
        {"line_breaks", kvl::lua_guarded<text_stubs::line_breaks>, 1},
        {"set_range_color", kvl::lua_guarded<text_stubs::set_range_color>, 0},
        {"clear_range_color", kvl::lua_guarded<text_stubs::clear_range_color>, 0},
    };
    object_methods::bind(binding);
    for (const Entry& entry : entries) {
        binding.function(entry.name, entry.function);
        if (entry.list != 0)
            shared::list_name(binding.state(), binding.table(), entry.list == 1 ? "__properties" : "__property_writers",
                              entry.name);
    }
}
