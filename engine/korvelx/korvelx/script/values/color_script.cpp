#include "korvelx/script/values/color_script.h"

#include "korvelx/script/lua_boundary.h"
#include "korvelx/utility/files/little_endian.h"
#include "korvelx/script/values/value_support.h"

#include <cctype>
#include <cstdio>

namespace kvl {

using script::values::number_argument;
using script::values::value_copy_of;

namespace {
constexpr Color OPAQUE_BLACK(0.0f, 0.0f, 0.0f, 1.0f);
}

void ScriptColor::load(Archive& archive) {
    float c[4];
    read_floats_le(archive, c, 4);
    *static_cast<Color*>(this) = Color(c[0], c[1], c[2], c[3]);
}

void ScriptColor::save(Archive& archive) const {
    const float c[4] = {r, g, b, a};
    write_floats_le(archive, c, 4);
}

std::string ScriptColor::script_text() const {
    using script::values::float_text;
    return "Color(" + float_text(a) + " * (" + float_text(r) + ", " + float_text(g) + ", " + float_text(b) + "))";
}

void ScriptColor::push_value(lua_State* L, const Color& c) { script::values::push_new_value<ScriptColor>(L, c); }

Color parse_hex_color(const std::string& text) {
    // Read as "%x" reads: leading blanks, an optional 0x, then hex digits. A
    // number longer than eight digits keeps its last eight.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        i += 2;
    uint32_t n = 0;
    bool any = false;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        n = (n << 4) | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        any = true;
    }
    if (!any)
        return OPAQUE_BLACK;
    const auto byte = [n](int shift) { return static_cast<float>((n >> shift) & 0xFF) * 0.003921569f; };
    const auto nibble = [n](int shift) { return static_cast<float>((n >> shift) & 0xF) * 0.06666667f; };
    const size_t length = text.size();
    if (length >= 8)
        return Color(byte(16), byte(8), byte(0), byte(24));
    if (length >= 6)
        return Color(byte(16), byte(8), byte(0), 1.0f);
    if (length >= 4)
        return Color(nibble(8), nibble(4), nibble(0), nibble(12));
    return Color(nibble(8), nibble(4), nibble(0), 1.0f);
}

namespace {

Color parse_scaled_color(const std::string& text, float full, float scale) {
    float v[4] = {full, full, full, full};
    const int read = std::sscanf(text.c_str(), "%f %f %f %f", &v[0], &v[1], &v[2], &v[3]);
    if (read == 4)
        return Color(v[1] * scale, v[2] * scale, v[3] * scale, v[0] * scale);
    return Color(v[0] * scale, v[1] * scale, v[2] * scale, 1.0f);
}

} // namespace

Color parse_byte_color(const std::string& text) { return parse_scaled_color(text, 255.0f, 0.003921569f); }

Color parse_float_color(const std::string& text) { return parse_scaled_color(text, 1.0f, 1.0f); }

bool color_from_name(const std::string& text, Color& colour) {
    struct Named {
        const char* name;
        float red, green, blue;
    };
    static constexpr Named names[] = {{"black", 0, 0, 0},  {"red", 1, 0, 0},    {"green", 0, 1, 0},
                                      {"blue", 0, 0, 1},   {"yellow", 1, 1, 0}, {"purple", 1, 0, 1},
                                      {"cyan", 0, 1, 1},   {"white", 1, 1, 1}};
    for (const Named& named : names)
        if (text == named.name) {
            colour = Color(named.red, named.green, named.blue, 1.0f);
            return true;
        }
    return false;
}

Color parse_color_text(const std::string& text, bool names_allowed) {
    Color named;
    if (names_allowed && color_from_name(text, named))
        return named;
    if (text.find(' ') == std::string::npos)
        return parse_hex_color(text);
    if (text.find('.') == std::string::npos)
        return parse_byte_color(text);
    return parse_float_color(text);
}

namespace {

const Color& self_color(lua_State* L) { return script::value_argument<ScriptColor>(L, 1); }

void push(lua_State* L, const Color& c) { ScriptColor::push_value(L, c); }

bool is_color(lua_State* L, int index) { return script::is_value<ScriptColor>(L, index); }

// By the number of arguments after the class table: none, (r, g, b),
// (a, r, g, b) or one hexadecimal text; anything else is opaque black.
int construct(lua_State* L) {
    const int count = lua_gettop(L) - 1;
    Color result = OPAQUE_BLACK;
    if (count == 3)
        result = Color(number_argument(L, 2), number_argument(L, 3), number_argument(L, 4), 1.0f);
    else if (count == 4)
        result = Color(number_argument(L, 3), number_argument(L, 4), number_argument(L, 5), number_argument(L, 2));
    else if (count == 1 && lua_type(L, 2) == LUA_TSTRING)
        result = parse_hex_color(lua_tostring(L, 2));
    push(L, result);
    return 1;
}

int add(lua_State* L) {
    const Color x = value_copy_of<ScriptColor>(L, 1);
    const Color y = value_copy_of<ScriptColor>(L, 2);
    push(L, Color(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a));
    return 1;
}

int subtract(lua_State* L) {
    const Color x = value_copy_of<ScriptColor>(L, 1);
    const Color y = value_copy_of<ScriptColor>(L, 2);
    push(L, Color(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a));
    return 1;
}

Color scaled(const Color& c, float s) { return Color(c.r * s, c.g * s, c.b * s, c.a * s); }

// Colour and number in either order, or two colours channel by channel;
// anything else is opaque black.
int multiply(lua_State* L) {
    Color result = OPAQUE_BLACK;
    if (is_color(L, 1) && is_color(L, 2)) {
        const Color x = value_copy_of<ScriptColor>(L, 1);
        const Color y = value_copy_of<ScriptColor>(L, 2);
        result = Color(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a);
    } else if (is_color(L, 1) && lua_type(L, 2) == LUA_TNUMBER) {
        result = scaled(value_copy_of<ScriptColor>(L, 1), number_argument(L, 2));
    } else if (lua_type(L, 1) == LUA_TNUMBER && is_color(L, 2)) {
        result = scaled(value_copy_of<ScriptColor>(L, 2), number_argument(L, 1));
    }
    push(L, result);
    return 1;
}

// Colour over a number (no test for zero) or over a colour channel by
// channel; anything else is opaque black.
int divide(lua_State* L) {
    Color result = OPAQUE_BLACK;
    if (is_color(L, 1) && is_color(L, 2)) {
        const Color x = value_copy_of<ScriptColor>(L, 1);
        const Color y = value_copy_of<ScriptColor>(L, 2);
        result = Color(x.r / y.r, x.g / y.g, x.b / y.b, x.a / y.a);
    } else if (is_color(L, 1) && lua_type(L, 2) == LUA_TNUMBER) {
        result = scaled(value_copy_of<ScriptColor>(L, 1), 1.0f / number_argument(L, 2));
    }
    push(L, result);
    return 1;
}

int equal(lua_State* L) {
    const Color x = value_copy_of<ScriptColor>(L, 1);
    const Color y = value_copy_of<ScriptColor>(L, 2);
    lua_pushboolean(L, x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a);
    return 1;
}

// The channel named by a key ("r" or "red", ...), or null.
float* channel(Color& c, const std::string& key) {
    if (key == "r" || key == "red")
        return &c.r;
    if (key == "g" || key == "green")
        return &c.g;
    if (key == "b" || key == "blue")
        return &c.b;
    if (key == "a" || key == "alpha")
        return &c.a;
    return nullptr;
}

int index(lua_State* L) {
    Color c = value_copy_of<ScriptColor>(L, 1);
    if (const float* value = channel(c, script::values::key_text(L, 2)))
        lua_pushnumber(L, *value);
    else
        script::values::push_class_field(L, ScriptColor::class_index(), 2);
    return 1;
}

// A channel key writes into the userdata itself; any other key is ignored.
int new_index(lua_State* L) {
    Color* c = script::values::value_bytes<ScriptColor>(L, 1);
    if (float* value = channel(*c, script::values::key_text(L, 2)))
        *value = number_argument(L, 3);
    return 0;
}

template <float Color::*Channel>
int with_channel(lua_State* L) {
    Color c = self_color(L);
    c.*Channel = number_argument(L, 2);
    push(L, c);
    return 1;
}

void set_named(lua_State* L, int table, const char* name, const Color& c) {
    push(L, c);
    lua_setfield(L, table, name);
}

} // namespace

void ScriptColor::register_script_methods(script::ClassBinding<ScriptColor>& binding) {
    lua_State* L = binding.state();
    const int table = binding.table();
    script::values::set_class_constructor(L, table, lua_guarded<construct>);
    binding.function("__add", lua_guarded<add>);
    binding.function("__sub", lua_guarded<subtract>);
    binding.function("__mul", lua_guarded<multiply>);
    binding.function("__div", lua_guarded<divide>);
    binding.function("__eq", lua_guarded<equal>);
    binding.function("__index", lua_guarded<index>);
    binding.function("__newindex", lua_guarded<new_index>);
    binding.function("with_red", lua_guarded<with_channel<&Color::r>>);
    binding.function("with_green", lua_guarded<with_channel<&Color::g>>);
    binding.function("with_blue", lua_guarded<with_channel<&Color::b>>);
    binding.function("with_alpha", lua_guarded<with_channel<&Color::a>>);
    set_named(L, table, "red", Color(1.0f, 0.0f, 0.0f, 1.0f));
    set_named(L, table, "green", Color(0.0f, 1.0f, 0.0f, 1.0f));
    set_named(L, table, "blue", Color(0.0f, 0.0f, 1.0f, 1.0f));
    set_named(L, table, "yellow", Color(1.0f, 1.0f, 0.0f, 1.0f));
    set_named(L, table, "purple", Color(1.0f, 0.0f, 1.0f, 1.0f));
    // Cyan is (0, 0, 1, 1), the same as blue: scripts have always seen this colour.
    set_named(L, table, "cyan", Color(0.0f, 0.0f, 1.0f, 1.0f));
    set_named(L, table, "white", Color(1.0f, 1.0f, 1.0f, 1.0f));
    set_named(L, table, "black", Color(0.0f, 0.0f, 0.0f, 1.0f));
    set_named(L, table, "transparent", Color(0.0f, 0.0f, 0.0f, 0.0f));
    set_named(L, table, "transparent_white", Color(1.0f, 1.0f, 1.0f, 0.0f));
}

} // namespace kvl
