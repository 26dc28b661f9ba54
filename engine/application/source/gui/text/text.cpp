#include "gui/text/text.h"

#include "context/localizer.h"
#include "gui/gui.h"

#include "korvelx/script/binding/stack_guard.h"
#include "korvelx/text/font.h"
#include "korvelx/utility/log.h"

#include <cstring>
#include <ostream>

namespace gui {

namespace text_detail {

const char* const ALIGN_NAMES[] = {"left", "right", "center", "justified"};

struct VerticalName {
    int32_t value;
    const char* name;
};
const VerticalName VERTICAL_NAMES[] = {
    {kvl_gui::VERTICAL_TOP, "top"}, {kvl_gui::VERTICAL_BOTTOM, "bottom"}, {kvl_gui::VERTICAL_CENTER, "center"}};

} // namespace text_detail

void Text::set_text(const std::string& text) {
    kvl_gui::WorkspaceText::Interface& record = _workspace_object->text_record();
    if (record.text == text)
        return;
    // Bad UTF-8 fails here, in the caller's script, not in the layout.
    kvl_gui::text_character_count(text);
    record.color_ranges.clear();
    record.text = text;
    _workspace_object->mark_changed();
}

void Text::set_text_id(kvl::idstring id) { set_text(Localizer::instance()->text(id)); }

void Text::set_font(kvl::idstring name) {
    if (name == _font_name)
        return;
    Gui* owner = _workspace ? _workspace->gui() : nullptr;
    if (!owner)
        return;
    PreloadCache& store = owner->preload_cache();
    if (!store.has_font(name))
        kvl::log_err << "[Gui] Font " << name.c_str() << " was not preloaded." << std::endl;
    _font_name = name;
    kvl::Font* font = store.preload_font(name);
    kvl_gui::WorkspaceText::Interface& record = _workspace_object->text_record();
    if (font == record.font)
        return;
    record.font = font;
    _workspace_object->mark_changed();
    // Another font may have another number of pages.
    _workspace_object->refresh_parts();
}

void Text::set_font_scale(float scale) {
    _workspace_object->text_record().font_scale = scale;
    _workspace_object->mark_changed();
}

float Text::raw_font_size() const {
    const kvl::Font* font = values().font;
    return font ? float(font->size()) : 0.0f;
}

float Text::font_size() const {
    const kvl::Font* font = values().font;
    return font ? float(font->size()) * values().font_scale : 0.0f;
}

void Text::set_font_size(float size) {
    const kvl::Font* font = values().font;
    set_font_scale(font && font->size() != 0 ? size / float(font->size()) : 1.0f);
}

void Text::set_kern(float kern) {
    _workspace_object->text_record().kern = kern;
    _workspace_object->mark_changed();
}

void Text::set_wrap(bool on) {
    if (values().wrap == on)
        return;
    _workspace_object->text_record().wrap = on;
    _workspace_object->mark_changed();
}

void Text::set_word_wrap(bool on) {
    if (values().word_wrap == on)
        return;
    _workspace_object->text_record().word_wrap = on;
    _workspace_object->mark_changed();
}

bool Text::set_align(const char* name) {
    for (int32_t i = 0; i < 4; ++i)
        if (std::strcmp(name, text_detail::ALIGN_NAMES[i]) == 0) {
            if (values().align != i) {
                _workspace_object->text_record().align = i;
                _workspace_object->mark_changed();
            }
            return true;
        }
    return false;
}

bool Text::set_vertical(const char* name) {
    for (const text_detail::VerticalName& entry : text_detail::VERTICAL_NAMES)
        if (std::strcmp(name, entry.name) == 0) {
            if (values().vertical != entry.value) {
                _workspace_object->text_record().vertical = entry.value;
                _workspace_object->mark_changed();
            }
            return true;
        }
    return false;
}

std::string Text::align() const {
    const int32_t align = values().align;
    return align >= 0 && align < 4 ? text_detail::ALIGN_NAMES[align] : "";
}

std::string Text::vertical() const {
    for (const text_detail::VerticalName& entry : text_detail::VERTICAL_NAMES)
        if (entry.value == values().vertical)
            return entry.name;
    return "";
}

void Text::set_selection(int32_t start, int32_t end) {
    kvl_gui::WorkspaceText::Interface& record = _workspace_object->text_record();
    record.selection_start = start;
    record.selection_end = end;
    _workspace_object->publish_text();
    _workspace_object->invalidate();
}

void Text::set_selection_color(const kvl::Color& color) {
    float* c = _workspace_object->text_record().selection_color;
    c[0] = color.r;
    c[1] = color.g;
    c[2] = color.b;
    c[3] = color.a;
    _workspace_object->publish_text();
    _workspace_object->invalidate();
}

kvl::Color Text::selection_color() const {
    const float* c = values().selection_color;
    return kvl::Color(c[0], c[1], c[2], c[3]);
}

float Text::line_height() const {
    // Without a font and without an explicit size there is no height: 0.
    return kvl_gui::text_line_height(values());
}

void Text::set_range_color(int32_t start, int32_t end, const kvl::Color& color) {
    const float c[4] = {color.r, color.g, color.b, color.a};
    _workspace_object->set_range_color(start, end, c);
}

void Text::clear_range_color(int32_t start, int32_t end) { _workspace_object->clear_range_color(start, end); }

void Text::configure(lua_State* L, int table) {
    table = kvl::script::absolute_index(L, table);
    configure_shared(L, table);
    const auto key = [&](const char* name, int type, auto apply) {
        const kvl::script::StackGuard guard(L);
        lua_getfield(L, table, name);
        if (lua_type(L, -1) == type)
            apply();
    };
    key("font", LUA_TSTRING, [&] { set_font(kvl::idstring(lua_tostring(L, -1))); });
    // "merged_font" is read and ignored.
    key("text", LUA_TSTRING, [&] {
        size_t length = 0;
        const char* bytes = lua_tolstring(L, -1, &length);
        set_text(std::string(bytes, length));
    });
    key("text_id", LUA_TSTRING, [&] { set_text_id(kvl::idstring(lua_tostring(L, -1))); });
    key("font_scale", LUA_TNUMBER, [&] { set_font_scale(float(lua_tonumber(L, -1))); });
    key("font_size", LUA_TNUMBER, [&] { set_font_size(float(lua_tonumber(L, -1))); });
    key("monospace", LUA_TBOOLEAN, [&] { set_monospace(lua_toboolean(L, -1) != 0); });
    key("kern", LUA_TNUMBER, [&] { set_kern(float(lua_tonumber(L, -1))); });
    key("wrap", LUA_TBOOLEAN, [&] { set_wrap(lua_toboolean(L, -1) != 0); });
    key("word_wrap", LUA_TBOOLEAN, [&] { set_word_wrap(lua_toboolean(L, -1) != 0); });
    key("align", LUA_TSTRING, [&] { set_align(lua_tostring(L, -1)); });
    key("vertical", LUA_TSTRING, [&] { set_vertical(lua_tostring(L, -1)); });
    {
        const kvl::script::StackGuard guard(L);
        lua_getfield(L, table, "selection_color");
        // Applied whenever present: anything but a Color is a script error.
        if (!lua_isnil(L, -1))
            set_selection_color(drawable::color_at(L, -1));
    }
    Object::configure(L, table);
}

} // namespace gui
