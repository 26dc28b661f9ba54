#include "texgen/deferred_shading_modifier.h"

#include "texgen/deferred_light_geometry.h"
#include "texgen/texture_generator_interface.h"

#include "pc_d3d9_device/device/d3d_render_device.h"

#include "korvelx/config/node.h"
#include "korvelx/drawing/occlusion_manager.h"
#include "korvelx/korvel.h"
#include "korvelx/materials/render_template_database.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/scene/camera.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/light_set.h"
#include "korvelx/scene/model.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/log.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <ostream>

namespace tg {

namespace deferred_shading_names {

const kvl::idstring& unprojection_name() { static const kvl::idstring n("unprojection"); return n; }
const kvl::idstring& light_position_name() { static const kvl::idstring n("light_position"); return n; }
const kvl::idstring& light_color_name() { static const kvl::idstring n("light_color"); return n; }
const kvl::idstring& light_specular_color_name() { static const kvl::idstring n("light_specular_color"); return n; }
const kvl::idstring& light_falloff_name() { static const kvl::idstring n("light_falloff"); return n; }
const kvl::idstring& light_falloff_exponent_name() { static const kvl::idstring n("light_falloff_exponent"); return n; }
const kvl::idstring& light_start_name() { static const kvl::idstring n("light_start"); return n; }
const kvl::idstring& light_matrix_name() { static const kvl::idstring n("light_matrix"); return n; }
const kvl::idstring& light_direction_name() { static const kvl::idstring n("light_direction"); return n; }
const kvl::idstring& vm_name() { static const kvl::idstring n("vm"); return n; }
const kvl::idstring& omni_scale_name() { static const kvl::idstring n("omni_scale"); return n; }
const kvl::idstring& light_texture_name() { static const kvl::idstring n("light_texture"); return n; }
const kvl::idstring& spot_attenuation_texture_name() { static const kvl::idstring n("spot_attenuation_texture"); return n; }
const kvl::idstring& omni_attenuation_texture_name() { static const kvl::idstring n("omni_attenuation_texture"); return n; }
const kvl::idstring& spot_scale_name() { static const kvl::idstring n("spot_scale"); return n; }
const kvl::idstring& spot_angle_falloff_name() { static const kvl::idstring n("spot_angle_falloff"); return n; }
const kvl::idstring& spot_angle_falloff_start_name() { static const kvl::idstring n("spot_angle_falloff_start"); return n; }
const kvl::idstring& spot_angle_falloff_end_name() { static const kvl::idstring n("spot_angle_falloff_end"); return n; }
const kvl::idstring& spot_projection_scale_name() { static const kvl::idstring n("spot_projection_scale"); return n; }

// The process-wide settings, each read once.
std::optional<bool>& dynamic_lights_cache() {
    static std::optional<bool> cached;
    return cached;
}
std::optional<bool>& depth_bounds_cache() {
    static std::optional<bool> cached;
    return cached;
}

const kvl::Variant* entry_of(const kvl::VariantMap* map, const char* key) {
    if (!map)
        return nullptr;
    const auto found = map->find(kvl::idstring(key));
    return found == map->end() ? nullptr : &found->second;
}

// A missing or non-boolean setting turns dynamic lights off with one line,
// rather than failing on the thread that draws.
bool dynamic_lights() {
    std::optional<bool>& cached = dynamic_lights_cache();
    if (!cached) {
        kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
        const kvl::Variant* entry = entry_of(environment ? environment->render_settings : nullptr, "dynamic_lights");
        if (entry && entry->is_bool()) {
            cached = entry->as_bool();
        } else {
            kvl::log_wrn << "[DeferredShadingModifier] The render setting dynamic_lights is missing or not a "
                            "boolean: dynamic lights are off."
                         << std::endl;
            cached = false;
        }
    }
    return *cached;
}

bool depth_bounds() {
    std::optional<bool>& cached = depth_bounds_cache();
    if (!cached) {
        kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
        const kvl::Variant* entry = entry_of(environment ? environment->capabilities : nullptr, "nv_depth_bound_test");
        cached = entry && entry->is_bool() && entry->as_bool();
    }
    return *cached;
}

// The process-wide list the render step fills.
std::vector<DeferredLight>& light_list() {
    static std::vector<DeferredLight> lights;
    return lights;
}

std::vector<kvl::OcclusionVolume>& occluder_list() {
    static std::vector<kvl::OcclusionVolume> volumes;
    return volumes;
}

uint32_t state_bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Writes a Direct3D 9 render state through the device's state cache; other
// devices have none.
void write_state(kvl::RenderDevice& device, uint32_t state, uint32_t value) {
    if (auto* d3d = dynamic_cast<kvl::wd3d::D3DRenderDevice*>(&device))
        d3d->state_shadow().set_render_state(state, value);
}

uint32_t read_state(kvl::RenderDevice& device, uint32_t state) {
    auto* d3d = dynamic_cast<kvl::wd3d::D3DRenderDevice*>(&device);
    return d3d ? d3d->state_shadow().render_state(state) : 0;
}

// The far depth bound of a light whose reach ends at view depth h.
float far_depth_bound(const kvl::Camera& camera, float h) {
    const kvl::Matrix4& p = camera.render_projection();
    return (p.m[2][2] * h + p.m[3][2]) / h;
}

kvl::RenderTemplate* find_template(kvl::RenderTemplateDatabase* database, kvl::idstring name) {
    return database && !name.empty() ? database->find(name) : nullptr;
}

kvl::Model* model_named(const LoadedLightGeometry& geometry, kvl::idstring name) {
    kvl::Object3D* object = name.empty() ? nullptr : geometry.find(name);
    return object && object->is_a(kvl::Model::TYPE_ID) ? static_cast<kvl::Model*>(object) : nullptr;
}

void read_name(const kvl::Node& node, const char* attribute, kvl::idstring& out) {
    out = kvl::idstring();
    node.get_parameter(kvl::idstring(attribute), out);
}

} // namespace deferred_shading_names
using namespace deferred_shading_names;

bool DeferredShadingModifierParameters::load_from_xml(const kvl::Node& node) {
    CombinerModifierParameters::load_from_xml(node);
    static const char* const omni[4] = {"omni_rt", "omni_specular_rt", "omni_cube_projection_rt",
                                        "omni_specular_cube_projection_rt"};
    static const char* const spot[4] = {"spot_rt", "spot_specular_rt", "spot_projection_rt",
                                        "spot_specular_projection_rt"};
    for (int i = 0; i < 4; ++i) {
        read_name(node, omni[i], omni_templates[i]);
        read_name(node, spot[i], spot_templates[i]);
    }
    read_name(node, "directional_rt", directional_templates[0]);
    read_name(node, "directional_specular_rt", directional_templates[1]);
    read_name(node, "geometry_file", geometry_file);
    read_name(node, "omni_geometry", omni_geometry);
    read_name(node, "spot_geometry", spot_geometry);
    read_name(node, "omni_attenuation_lookup", omni_attenuation_lookup);
    read_name(node, "spot_attenuation_lookup", spot_attenuation_lookup);
    return true;
}

std::unique_ptr<Modifier> DeferredShadingModifierParameters::create_modifier(EffectInstanceInterface& instance) {
    return std::make_unique<DeferredShadingModifier>(*this, instance);
}

DeferredShadingModifier::DeferredCustomSP& DeferredShadingModifier::shared_source() {
    static DeferredCustomSP source;
    return source;
}

const std::vector<DeferredLight>& DeferredShadingModifier::drawn_lights() { return light_list(); }

void DeferredShadingModifier::reset_settings_caches() {
    dynamic_lights_cache().reset();
    depth_bounds_cache().reset();
}

DeferredShadingModifier::DeferredShadingModifier(DeferredShadingModifierParameters& parameters,
                                                 EffectInstanceInterface& instance)
    : Modifier(parameters, instance) {
    _quad.destination = destination();
    _quad.set_material(material());
    _quad.src_respect_viewport = parameters.src_respect_viewport;
    _quad.dst_respect_viewport = parameters.dst_respect_viewport;
    LoadedLightGeometry& geometry = light_geometry(parameters.geometry_file);
    DeferredCustomSP& shared = shared_source();
    _quad.custom_parameters().append(&shared);
    if (kvl::CustomSP* setup = instance.interface().setup().shader_parameters)
        _quad.custom_parameters().append(setup);
    if (material())
        _quad.custom_parameters().append(material());
    _omni_model = model_named(geometry, parameters.omni_geometry);
    _spot_model = model_named(geometry, parameters.spot_geometry);
    // Once per loaded file, the first load included: every modifier draws
    // the models with the shared source's variables.
    if (!geometry.models_prepared) {
        geometry.models_prepared = true;
        for (kvl::PersistentObject* object : geometry.objects.objects) {
            if (!object->is_a(kvl::Model::TYPE_ID))
                continue;
            auto* model = static_cast<kvl::Model*>(object);
            if (model != model_named(geometry, model->name()))
                continue;
            model->add_shader_parameter_source(&shared, kvl::idstring());
            model->set_skip_frustum_test(true);
            model->set_immediate(true);
        }
    }
    uint32_t set = 0;
    for (const auto& [channel, name] : parameters.sources)
        _quad.set_source(channel, set++, source_texture(instance, name));
    if (!parameters.spot_attenuation_lookup.empty())
        _spot_attenuation = _textures.get(parameters.spot_attenuation_lookup.to_string(), 1, 0);
    if (!parameters.omni_attenuation_lookup.empty())
        _omni_attenuation = _textures.get(parameters.omni_attenuation_lookup.to_string(), 1, 0);
}

DeferredShadingModifier::~DeferredShadingModifier() {
    _textures.release_all();
    // The shared source keeps the last modifier drawn: not this one once it goes.
    if (shared_source().modifier == this)
        shared_source().modifier = nullptr;
}

void DeferredShadingModifier::resolve_templates() {
    kvl::Korvel* engine = kvl::Korvel::instance();
    kvl::RenderTemplateDatabase* database = engine ? &engine->render_templates : nullptr;
    const uint32_t generation = database ? database->generation() : 0;
    if (_templates_resolved && generation == _templates_generation)
        return;
    const DeferredShadingModifierParameters& p = deferred_parameters();
    for (int i = 0; i < 4; ++i) {
        _omni_templates[i] = find_template(database, p.omni_templates[i]);
        _spot_templates[i] = find_template(database, p.spot_templates[i]);
    }
    for (int i = 0; i < 2; ++i)
        _directional_templates[i] = find_template(database, p.directional_templates[i]);
    _templates_generation = generation;
    _templates_resolved = true;
}

void DeferredShadingModifier::render(EffectInstanceInterface& instance, kvl::RenderDevice& device) {
    Modifier::render(instance, device);
    if (!dynamic_lights())
        return;
    if (depth_bounds() && read_state(device, STATE_DEPTH_BOUNDS_ENABLE) != DEPTH_BOUNDS_CODE)
        write_state(device, STATE_DEPTH_BOUNDS_ENABLE, DEPTH_BOUNDS_CODE);
    resolve_templates();
    kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    if (!environment || !environment->camera)
        return;
    DeferredCustomSP& shared = shared_source();
    shared.camera = environment->camera;
    shared.modifier = this;
    _light_set = environment->light_set;
    std::vector<kvl::OcclusionVolume>* occluders = nullptr;
    if (environment->occlusion_manager) {
        environment->occlusion_manager->select_occluders(*environment->camera, occluder_list());
        occluders = &occluder_list();
    }
    static const std::vector<kvl::Light*> no_lights;
    collect_deferred_lights(_light_set ? _light_set->render_lights() : no_lights, *environment->camera, occluders,
                            environment->global_shadow_caster, light_list());
    for (const DeferredLight& entry : light_list())
        draw_light(entry, device);
}

void DeferredShadingModifier::draw_light(const DeferredLight& entry, kvl::RenderDevice& device) {
    kvl::Light& light = *entry.light;
    shared_source().light = &light;
    switch (light.render_kind()) {
    case kvl::Light::OMNI: draw_omni(light, device); break;
    case kvl::Light::SPOT: draw_spot(light, device); break;
    case kvl::Light::DIRECTIONAL:
        _quad.set_render_template(_directional_templates[(light.flags() & SPECULAR_FLAG) ? 1 : 0]);
        _quad.render(device);
        break;
    default: break;
    }
}

namespace deferred_shading_names {

size_t template_index(const kvl::Light& light) {
    const bool projected = light.render_projection_texture() != nullptr;
    const bool specular = (light.flags() & DeferredShadingModifier::SPECULAR_FLAG) != 0;
    return 2 * size_t(projected) + size_t(specular);
}

} // namespace deferred_shading_names

void DeferredShadingModifier::draw_omni(kvl::Light& light, kvl::RenderDevice& device) {
    // Without its model a kind of light cannot be drawn.
    if (!_omni_model)
        return;
    const kvl::Camera& camera = *shared_source().camera;
    const kvl::Vector3 position = light.render_world_transform().translation();
    _omni_model->set_local_position(position);
    _omni_model->update_world_transform();
    const LightVolumeStates states = omni_volume_states(light, camera);
    write_state(device, STATE_CULL_MODE, states.cull_mode);
    write_state(device, STATE_DEPTH_TEST, states.depth_test);
    if (depth_bounds()) {
        const float h = camera.render_view().transform_point(position).z + light.render_values().far_range;
        write_state(device, STATE_DEPTH_BOUNDS_MIN, state_bits(0.0f));
        write_state(device, STATE_DEPTH_BOUNDS_MAX, state_bits(far_depth_bound(camera, h)));
    }
    _omni_model->render_with_template(device, _omni_templates[template_index(light)]);
}

void DeferredShadingModifier::draw_spot(kvl::Light& light, kvl::RenderDevice& device) {
    if (!_spot_model)
        return;
    const kvl::Camera& camera = *shared_source().camera;
    const kvl::Matrix4& world = light.render_world_transform();
    _spot_model->set_local_transform(world);
    _spot_model->update_world_transform();
    const LightVolumeStates states = spot_volume_states(light, camera);
    write_state(device, STATE_DEPTH_ENABLE, 1);
    write_state(device, STATE_CULL_MODE, states.cull_mode);
    write_state(device, STATE_DEPTH_TEST, states.depth_test);
    if (depth_bounds()) {
        const kvl::Vector3 position = world.translation();
        const kvl::Vector3 tip = position - world.row(2) * light.render_values().far_range;
        const float r = (tip - position).length() * std::tan(light.render_values().spot_angle_end / 2.0f);
        const float n = camera.render_view().transform_point(tip).z;
        const float h = std::max(camera.render_view().transform_point(position).z, n + r);
        write_state(device, STATE_DEPTH_BOUNDS_MIN, state_bits(0.0f));
        write_state(device, STATE_DEPTH_BOUNDS_MAX, state_bits(far_depth_bound(camera, h)));
    }
    _spot_model->render_with_template(device, _spot_templates[template_index(light)]);
}

// The shared source's variables.

std::vector<std::pair<kvl::idstring, uint32_t>> DeferredShadingModifier::DeferredCustomSP::custom_variables() {
    return {{unprojection_name(), kvl::VARIABLE_VECTOR3},
            {light_position_name(), kvl::VARIABLE_VECTOR3},
            {light_color_name(), kvl::VARIABLE_VECTOR3},
            {light_specular_color_name(), kvl::VARIABLE_VECTOR3},
            {light_falloff_name(), kvl::VARIABLE_SCALAR},
            {light_falloff_exponent_name(), kvl::VARIABLE_SCALAR},
            {light_start_name(), kvl::VARIABLE_SCALAR},
            {light_matrix_name(), kvl::VARIABLE_MATRIX4},
            {light_direction_name(), kvl::VARIABLE_VECTOR3},
            {vm_name(), kvl::VARIABLE_MATRIX4},
            {omni_scale_name(), kvl::VARIABLE_SCALAR},
            {light_texture_name(), kvl::VARIABLE_TEXTURE},
            {spot_attenuation_texture_name(), kvl::VARIABLE_TEXTURE},
            {omni_attenuation_texture_name(), kvl::VARIABLE_TEXTURE},
            {spot_scale_name(), kvl::VARIABLE_VECTOR3},
            {spot_angle_falloff_name(), kvl::VARIABLE_SCALAR},
            {spot_angle_falloff_start_name(), kvl::VARIABLE_SCALAR},
            {spot_angle_falloff_end_name(), kvl::VARIABLE_SCALAR},
            {spot_projection_scale_name(), kvl::VARIABLE_SCALAR}};
}

float DeferredShadingModifier::DeferredCustomSP::scalar(kvl::idstring name) {
    if (!light)
        return 0.0f;
    const kvl::LightValues& v = light->render_values();
    if (name == light_falloff_name())
        return 1.0f / v.far_range;
    if (name == light_falloff_exponent_name())
        return v.falloff_exponent;
    if (name == light_start_name())
        return v.near_range;
    if (name == omni_scale_name())
        return v.far_range * 1.074f * 0.01f;
    if (name == spot_angle_falloff_name() || name == spot_angle_falloff_end_name())
        return 1.0f - std::cos(v.spot_angle_end / 2.0f);
    if (name == spot_angle_falloff_start_name())
        return 1.0f - std::cos(v.spot_angle_start / 2.0f);
    if (name == spot_projection_scale_name())
        return 1.0f / (std::tan(v.spot_angle_end / 2.0f) + 0.0001f);
    return 0.0f;
}

const kvl::Vector3& DeferredShadingModifier::DeferredCustomSP::vector(kvl::idstring name) {
    static kvl::Vector3 result;
    result = {0.0f, 0.0f, 0.0f};
    if (name == unprojection_name()) {
        if (camera) {
            const kvl::Matrix4& p = camera->render_projection();
            result = {1.0f / p.m[0][0], 1.0f / p.m[1][1], 1.0f};
        }
        return result;
    }
    if (!light)
        return result;
    const kvl::LightValues& v = light->render_values();
    const kvl::Matrix4& world = light->render_world_transform();
    const kvl::Vector3 colour{v.final_color[0], v.final_color[1], v.final_color[2]};
    if (name == light_position_name())
        result = world.translation();
    else if (name == light_color_name())
        result = colour;
    else if (name == light_specular_color_name())
        result = colour * v.specular_multiplier;
    else if (name == light_direction_name())
        result = world.row(2) * -1.0f;
    else if (name == spot_scale_name()) {
        const float s = std::tan(v.spot_angle_end / 2.0f) * v.far_range * 0.01f;
        result = {s, s, v.far_range * 0.01f};
    }
    return result;
}

const kvl::Matrix4& DeferredShadingModifier::DeferredCustomSP::matrix(kvl::idstring name) {
    static kvl::Matrix4 result;
    result = kvl::Matrix4::identity();
    if (name == vm_name()) {
        if (camera)
            result = camera->render_view();
    } else if (name == light_matrix_name() && light) {
        const kvl::Matrix4& world = light->render_world_transform();
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
                result.m[row][column] = world.m[column][row];
    }
    return result;
}

const kvl::Texture* DeferredShadingModifier::DeferredCustomSP::texture(kvl::idstring name) {
    if (name == light_texture_name())
        return light ? light->render_projection_texture() : nullptr;
    if (name == spot_attenuation_texture_name())
        return modifier ? modifier->spot_attenuation_texture() : nullptr;
    if (name == omni_attenuation_texture_name())
        return modifier ? modifier->omni_attenuation_texture() : nullptr;
    return nullptr;
}

} // namespace tg
