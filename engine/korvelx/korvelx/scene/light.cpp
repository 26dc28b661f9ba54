#include "korvelx/scene/light.h"

#include "korvelx/scene/camera.h"
#include "korvelx/scene/light_intensity_db.h"
#include "korvelx/objects/record_arrays.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"

#include <cstring>

namespace kvl {

namespace {

constexpr float light_degrees_to_radians = 0.017453292f;

} // namespace

Light::Light() : _change_counter(1) {
    point_render_views();
    update_shader_values();
}

Light::Light(const Light& other)
    : ScriptReference<Light, Object3D>(other), _kind(other._kind), _values(other._values), _derived(other._derived),
      _flags(other._flags), _enabled(other._enabled), _change_counter(other._change_counter),
      _applied_counter(other._applied_counter), _color_set(other._color_set),
      _projection_texture(other._projection_texture), _cube(other._cube),
      _shadow_projections(other._shadow_projections), _render(other._render) {
    point_render_views();
    schedule_render_state(FREEZE_VALUES);
}

void Light::point_render_views() {
    const bool threaded = threaded_rendering();
    _render_kind_view = threaded ? &_render.kind : &_kind;
    _render_values_view = threaded ? &_render.values : &_values;
    _render_texture_view = threaded ? &_render.projection_texture : &_projection_texture;
    _render_derived_view = threaded ? &_render.derived : &_derived;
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
        _render.kind = _kind;
        _render.values = _values;
        _render.projection_texture = _projection_texture;
        _render.derived = _derived;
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
    _kind = kind;
    _flags = flags;
    std::memcpy(_values.color, color, sizeof color);
    _values.near_range = ranges[0];
    _values.far_range = ranges[1];
    _values.spot_angle_start = ranges[2];
    _values.spot_angle_end = ranges[3];
    // The final colour and alpha are still the constructor's: the next
    // derived-value update brings them up to date.
    derive_ranges();
}

void Light::save(Archive& archive, CloneMapping& references) {
    Object3D::save(archive, references);
    const uint8_t enabled = _enabled ? 1 : 0;
    archive.checked_write(&enabled, 1);
    write_u32(archive, _kind);
    write_f32s(archive, _values.color, 4);
    const float ranges[4] = {_values.near_range, _values.far_range, _values.spot_angle_start, _values.spot_angle_end};
    write_f32s(archive, ranges, 4);
    write_u32(archive, _flags);
}

void Light::post_load() {
    Object3D::post_load();
    _flags = ALWAYS_SET;
}

void Light::apply_controllers() {
    Object3D::apply_controllers();
    if ((_active_mask & 0x4u) && !_color_set) {
        Vector3 color(1.0f, 1.0f, 1.0f);
        evaluate_vector3(2, color);
        _values.color[0] = color.x;
        _values.color[1] = color.y;
        _values.color[2] = color.z;
        ++_change_counter;
    }
    if (_active_mask & 0x78u) {
        const float time = current_time();
        if (_active_mask & 0x8u) {
            _values.multiplier = 1.0f;
            apply_float_controller(_controllers, 3, time, _values.multiplier);
            ++_change_counter;
        }
        if (_active_mask & 0x10u) {
            apply_float_controller(_controllers, 4, time, _values.far_range);
            ++_change_counter;
        }
        if (_active_mask & 0x20u) {
            apply_float_controller(_controllers, 5, time, _values.spot_angle_start);
            ++_change_counter;
        }
        if (_active_mask & 0x40u) {
            apply_float_controller(_controllers, 6, time, _values.spot_angle_end);
            ++_change_counter;
        }
    }
    if (_change_counter != _applied_counter) {
        _applied_counter = _change_counter;
        update_shader_values();
    }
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
            _kind = OMNI;
        else if (piece == "directional")
            _kind = DIRECTIONAL;
        else if (piece == "spot")
            _kind = SPOT;
        else if (piece == "clipped_omni")
            _kind = CLIPPED_OMNI;
        else if (piece == "ambient_cube")
            _kind = AMBIENT_CUBE;
        else if (piece == "specular")
            _flags |= SPECULAR;
        else if (piece == "shadowcaster" || piece == "shadow_caster")
            _flags |= SHADOW_CASTER;
        else if (piece == "soft_shadow_caster")
            _flags |= SOFT_SHADOW_CASTER;
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
}

std::string Light::properties() const {
    static const char* const kinds[] = {"omni|", "spot|", "directional|", "clipped_omni|", "ambient_cube|"};
    std::string text;
    if (_kind >= OMNI && _kind <= AMBIENT_CUBE)
        text = kinds[_kind - 1];
    if (_flags & SPECULAR)
        text += "specular|";
    if (_flags & SHADOW_CASTER)
        text += "shadow_caster|";
    if (_flags & SOFT_SHADOW_CASTER)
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
}

void Light::set_projection_texture(Texture* texture) {
    _projection_texture = texture;
    schedule_render_state(FREEZE_VALUES);
}

void Light::set_shadow_projection(int32_t index, const Matrix4& projection) {
    // A negative index would write before the list.
    KVL_CHECK_MSG(index >= 0, "Shadow projection index must not be negative");
    const size_t at = static_cast<size_t>(index);
    if (at >= _shadow_projections.size())
        _shadow_projections.resize(at + 1, Matrix4::identity());
    _shadow_projections[at] = projection;
}

} // namespace kvl
