#pragma once
// The script value "Color": a 16-byte userdata holding red, green, blue and
// alpha. Unlike the other values its channels can be written in place through
// its fields, and every holder of the userdata sees the change.
#include "korvelx/script/binding/script_value.h"
#include "korvelx/utility/maths/color.h"

#include <cstdint>
#include <string>

namespace kvl {

class ScriptColor : public ScriptValue<ScriptColor, Color> {
public:
    static constexpr uint32_t TYPE_ID = 0x9CF6D6B8;
    static constexpr const char* TYPE_NAME = "Color";
    using Value = Color;

    // Opaque black.
    ScriptColor() : ScriptValue(Color(0.0f, 0.0f, 0.0f, 1.0f)) {}
    ScriptColor(const Color& c) : ScriptValue(c) {}

    // Archive form: red, green, blue, alpha as little-endian singles.
    void load(Archive& archive) override;
    void save(Archive& archive) const override;

    // "Color(alpha * (red, green, blue))"
    std::string script_text() const;

    static void register_script_methods(script::ClassBinding<ScriptColor>& binding);
    static void push_value(lua_State* L, const Color& c);
};

// A colour from hexadecimal text: "aarrggbb", "rrggbb", "argb" or "rgb" by the
// text's length (8 or more, 6 or 7, 4 or 5, 3 or fewer characters). A text
// without hexadecimal digits is opaque black.
Color parse_hex_color(const std::string& text);

// Colours from up to four numbers separated by blanks: four are alpha, red,
// green and blue, fewer are red, green and blue with opaque alpha. A number
// not given counts as full. Byte colours are on a 0 to 255 scale, float
// colours on a 0 to 1 scale.
Color parse_byte_color(const std::string& text);
Color parse_float_color(const std::string& text);

// The colour named "black", "red", "green", "blue", "yellow", "purple", "cyan"
// or "white" (exact text, opaque) into colour; false for any other text.
bool color_from_name(const std::string& text, Color& colour);

// Colour text as data files write it: with names allowed one of the names
// above; else hexadecimal when it holds no blank, byte numbers when it holds
// no point, unit-scale numbers otherwise.
Color parse_color_text(const std::string& text, bool names_allowed);

} // namespace kvl
