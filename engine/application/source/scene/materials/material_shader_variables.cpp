#include "scene/materials/material_shader_variables.h"

#include "korvelx/scene/light_intensity_db.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include "lua.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

template <>
void DynamicShaderVariable<float, float>::set_from_script(lua_State* L, int index) {
    set(static_cast<float>(lua_tonumber(L, index)));
}

template <>
void DynamicShaderVariable<kvl::Vector3, const kvl::Vector3&>::set_from_script(lua_State* L, int index) {
    set(kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, index));
}

// Rotations come from their own script method, not through this setter.
template <>
void DynamicShaderVariable<kvl::Matrix4, const kvl::Matrix4&>::set_from_script(lua_State*, int) {}

template <>
float MirrorShaderVariable<float, float>::value() {
    return _source->scalar(_name);
}
template <>
const kvl::Vector3& MirrorShaderVariable<kvl::Vector3, const kvl::Vector3&>::value() {
    return _source->vector(_name);
}
template <>
const kvl::Matrix4& MirrorShaderVariable<kvl::Matrix4, const kvl::Matrix4&>::value() {
    return _source->matrix(_name);
}
template <>
const kvl::Texture* MirrorShaderVariable<kvl::Texture*, const kvl::Texture*>::value() {
    return _source->texture(_name);
}
template <>
unsigned int MirrorShaderVariable<unsigned int, unsigned int>::value() {
    return _source->state(_name);
}

template <class Result>
void ListenerShaderVariableOf<Result>::set_from_script(lua_State* L, int index) {
    _light = kvl::script::reference_cast<kvl::Light>(L, index);
}

template class ListenerShaderVariableOf<const kvl::Vector3&>;
template class ListenerShaderVariableOf<kvl::Vector3>;

float read_scalar_variable_value(const std::string& text) {
    if (!text.empty() && std::isalpha(static_cast<unsigned char>(text[0]))) {
        const kvl::LightIntensityDB* intensities = kvl::LightIntensityDB::instance();
        if (!intensities)
            return 0.0f;
        return intensities->lookup_intensity(kvl::idstring(text.c_str())) * intensities->platform_intensity_scale();
    }
    return std::strtof(text.c_str(), nullptr);
}

kvl::Vector3 read_vector3_variable_value(const std::string& text) {
    std::istringstream in(text);
    float v[3] = {0.0f, 0.0f, 0.0f};
    for (float& component : v)
        if (!(in >> component))
            break;
    return {v[0], v[1], v[2]};
}

kvl::Matrix4 read_rotation_variable_value(const std::string& text) {
    const kvl::Vector3 degrees = read_vector3_variable_value(text);
    constexpr float to_radians = 3.14159265358979f / 180.0f;
    kvl::Matrix4 rotation = kvl::Matrix4::identity();
    rotation.set_rotation_euler(degrees.x * to_radians, degrees.y * to_radians, degrees.z * to_radians);
    return rotation;
}
