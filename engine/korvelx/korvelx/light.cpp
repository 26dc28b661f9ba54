#include "korvelx/light.h"

#include "korvelx/camera.h"
#include "korvelx/light_intensity_db.h"
#include "korvelx/record_arrays.h"
#include "korvelx/record_fields.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"

#include <cstring>

namespace kvl {

namespace {

constexpr float light_degrees_to_radians = 0.017453292f;

} // namespace

Light::Light() {
    point_render_views();
    update_shader_values();
}

Light::Light(const Light& other)
    : ScriptReference<Light, Object3D>(other), _kind(other._kind), _enabled(other._enabled), _values(other._values),
      _derived(other._derived),
      _color_set(other._color_set), _cube(other._cube), _render(other._render) {
    point_render_views();
    schedule_render_state(FREEZE_VALUES);
}

void Light::point_render_views() {
    const bool threaded = threaded_rendering();
    _render_values_view = threaded ? &_render.values : &_values;
    _render_derived_view = threaded ? &_render.derived : &_derived;
    _render_kind_view = threaded ? &_render.kind : &_kind;
    _render_cube_view = threaded ? &_render.cube : &_cube;
}

void Light::derive_ranges() {
    _derived.far_range_squared = _values.far_range * _values.far_range;
    _derived.inverse_far_range_squared = _derived.far_range_squared == 0.0f ? 0.0f : 1.0f / _derived.far_range_squared;
    _derived.total_intensity =
        (_values.final_color[0] + _values.final_color[1] + _values.final_color[2]) * _values.enabled;
}

void Light::update_shader_values() {
    _values.enabled = _enabled ? 1.0f : 0.0f;
    float m = _values.multiplier * _values.enabled;
    if (const LightIntensityDB* db = LightIntensityDB::instance())
        m *= db->platform_intensity_scale();
    for (int i = 0; i < 3; ++i)
        _values.final_color[i] = _values.color[i] * m;
    derive_ranges();
    schedule_render_state(FREEZE_VALUES);
}

void Light::freeze(uint32_t flags) {
    Object3D::freeze(flags);
    if (flags & FREEZE_VALUES) {
        _render.values = _values;
        _render.derived = _derived;
        _render.kind = _kind;
        _render.cube = _cube;
    }
}

void Light::load(Archive& archive, ReferenceMap& references) {
    Object3D::load(archive, references);
    uint8_t enabled = 0;
    read_record_bytes(archive, &enabled, 1);
    const uint32_t kind = read_u32(archive);
    float color[4];
    read_f32s(archive, color, 4);
    float ranges[4];
    read_f32s(archive, ranges, 4);
    const uint32_t flags = read_u32(archive);
    // Only a whole record changes the light.
    _enabled = enabled != 0;
    _kind = {kind, flags};
    std::memcpy(_values.color, color, sizeof color);
    _values.near_range = ranges[0];
    _values.far_range = ranges[1];
    _values.spot_angle_start = ranges[2];
    _values.spot_angle_end = ranges[3];
    derive_ranges();
}

void Light::save(Archive& archive, CloneMapping& references) {
    Object3D::save(archive, references);
    const uint8_t enabled = _enabled ? 1 : 0;
    archive.checked_write(&enabled, 1);
    write_u32(archive, _kind.kind);
    write_f32s(archive, _values.color, 4);
    const float ranges[4] = {_values.near_range, _values.far_range, _values.spot_angle_start, _values.spot_angle_end};
    write_f32s(archive, ranges, 4);
    write_u32(archive, _kind.flags);
}

void Light::apply_controllers() {
    Object3D::apply_controllers();
    if (!(_active_mask & 0x7Cu))
        return;
    const LightValues before = _values;
    const float time = current_time();
    if ((_active_mask & 0x4u) && !_color_set) {
        Vector3 color(1.0f, 1.0f, 1.0f);
        evaluate_vector3(2, color);
        _values.color[0] = color.x;
        _values.color[1] = color.y;
        _values.color[2] = color.z;
    }
    if (_active_mask & 0x8u) {
        _values.multiplier = 1.0f;
        apply_float_controller(_controllers, 3, time, _values.multiplier);
    }
    if (_active_mask & 0x10u)
        apply_float_controller(_controllers, 4, time, _values.far_range);
    if (_active_mask & 0x20u)
        apply_float_controller(_controllers, 5, time, _values.spot_angle_start);
    if (_active_mask & 0x40u)
        apply_float_controller(_controllers, 6, time, _values.spot_angle_end);
    if (std::memcmp(&before, &_values, sizeof before) != 0)
        update_shader_values();
}

void Light::set_enabled(bool enabled) {
    _enabled = enabled;
    update_shader_values();
}

void Light::set_multiplier(float multiplier) {
    _values.multiplier = multiplier;
    update_shader_values();
}

void Light::set_specular_multiplier(float multiplier) {
    _values.specular_multiplier = multiplier;
    update_shader_values();
}

void Light::set_falloff_exponent(float exponent) {
    _values.falloff_exponent = exponent;
    update_shader_values();
}

void Light::set_near_range(float range) {
    _values.near_range = range;
    update_shader_values();
}

void Light::set_far_range(float range) {
    _values.far_range = range;
    update_shader_values();
}

void Light::set_color(const Vector3& color) {
    _values.color[0] = color.x;
    _values.color[1] = color.y;
    _values.color[2] = color.z;
    _color_set = true;
    update_shader_values();
}

void Light::set_spot_angle_start(float degrees) {
    _values.spot_angle_start = degrees * light_degrees_to_radians;
    update_shader_values();
}

void Light::set_spot_angle_end(float degrees) {
    _values.spot_angle_end = degrees * light_degrees_to_radians;
    update_shader_values();
}

void Light::set_properties(const std::string& text) {
    size_t start = 0;
    while (true) {
        const size_t bar = text.find('|', start);
        const std::string piece = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        if (piece == "omni")
            _kind.kind = OMNI;
        else if (piece == "directional")
            _kind.kind = DIRECTIONAL;
        else if (piece == "spot")
            _kind.kind = SPOT;
        else if (piece == "clipped_omni")
            _kind.kind = CLIPPED_OMNI;
        else if (piece == "ambient_cube")
            _kind.kind = AMBIENT_CUBE;
        else if (piece == "specular")
            _kind.flags |= SPECULAR;
        else if (piece == "shadowcaster" || piece == "shadow_caster")
            _kind.flags |= SHADOW_CASTER;
        else if (piece == "soft_shadow_caster")
            _kind.flags |= SOFT_SHADOW_CASTER;
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
}

std::string Light::properties() const {
    static const char* const kinds[] = {"omni|", "spot|", "directional|", "clipped_omni|", "ambient_cube|"};
    std::string text;
    if (_kind.kind >= OMNI && _kind.kind <= AMBIENT_CUBE)
        text = kinds[_kind.kind - 1];
    if (_kind.flags & SPECULAR)
        text += "specular|";
    if (_kind.flags & SHADOW_CASTER)
        text += "shadow_caster|";
    if (_kind.flags & SOFT_SHADOW_CASTER)
        text += "soft_shadow_caster|";
    // An unknown kind without flags has no word to cut: the text stays empty.
    if (!text.empty())
        text.pop_back();
    return text;
}

Vector3 Light::ambient_cube_side(uint32_t index) const {
    KVL_CHECK_MSG(index < 6, "Ambient cube side out of range");
    return {_cube[index][0], _cube[index][1], _cube[index][2]};
}

void Light::set_ambient_cube_side(uint32_t index, const Vector3& color) {
    KVL_CHECK_MSG(index < 6, "Ambient cube side out of range");
    _cube[index] = {color.x, color.y, color.z, 1.0f};
    schedule_render_state(FREEZE_VALUES);
}

} // namespace kvl
