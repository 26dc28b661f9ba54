#pragma once
// What the script value classes (Vector3, Rotation, Polar, Color) share: the
// constants of their maths, the normalisation rule, argument readers that
// test the kind of a value before they read its bytes, and the float text form.
#include "korvelx/script/binding/reference_handle.h"
#include "korvelx/script/binding/var.h"
#include "korvelx/utility/maths/vector3.h"

#include "lua.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace kvl::script::values {

inline constexpr float DEGREES_TO_RADIANS = 0.017453292f;
inline constexpr float RADIANS_TO_DEGREES = 57.2957763671875f;
inline constexpr float VALUE_PI = 3.1415927f;
inline constexpr float TWO_PI = 6.2831855f;
inline constexpr float NORMALIZE_THRESHOLD = 0.0001f;

// The unit vector (times the single-precision reciprocal of the length), or
// the zero vector when the length is below 0.0001.
Vector3 normalized_vector(const Vector3& v);

// A unit vector orthogonal to v, built from its two larger components; the
// zero vector for a vector too short to normalise.
Vector3 orthogonal_vector(const Vector3& v);

// A number as a standard output stream writes a float (six significant digits).
std::string float_text(float value);

// Lua's number conversion: numbers and numeric strings, else 0.
inline float number_argument(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }

// The bytes of a value of class T at index, in place: the only way to change a
// value userdata. Anything but a value of T is a script error.
template <class T>
typename T::Value* value_bytes(lua_State* L, int index) {
    if (!is_value<T>(L, index))
        throw_wrong_value_argument(L, index, T::TYPE_NAME);
    return static_cast<typename T::Value*>(lua_touserdata(L, index));
}

// A copy of the value of class T at index; a script error for anything else.
template <class T>
typename T::Value value_copy_of(lua_State* L, int index) {
    typename T::Value value;
    std::memcpy(&value, value_bytes<T>(L, index), sizeof value);
    return value;
}

// Pushes a new value userdata of class T.
template <class T>
void push_new_value(lua_State* L, const typename T::Value& value) {
    push_value_userdata(L, &value, sizeof value, T::class_index(), T::TYPE_ID);
}

// The key of an "__index" or "__newindex" call as text: strings and numbers
// by Lua's conversion, any other key the empty text.
std::string key_text(lua_State* L, int index);

// Pushes the raw field key (the slot at key_index) of the class table of
// class_index: the lookup that values fall back to for methods.
void push_class_field(lua_State* L, int32_t class_index, int key_index);

// Sets "__call" of the class table at table to constructor.
void set_class_constructor(lua_State* L, int table, lua_CFunction constructor);

} // namespace kvl::script::values
