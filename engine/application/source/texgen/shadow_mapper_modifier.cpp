#include "texgen/shadow_mapper_modifier.h"

#include "render/layer_manager.h"
#include "scene/scene_manager.h"
#include "culling/culling_manager.h"

#include "pc_d3d9_device/device/d3d_render_device.h"

#include "korvelx/korvel.h"
#include "korvelx/materials/material.h"
#include "korvelx/materials/render_template_database.h"
#include "korvelx/render/atom_batcher_manager.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/render/rendering_environment_state.h"
#include "korvelx/scene/light.h"
#include "korvelx/scene/model.h"
#include "korvelx/script/binding/method_stub.h"
#include "korvelx/script/binding/number_arguments.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/script/lua_boundary.h"

#include "lua.h"

#include <cfloat>
#include <optional>

namespace tg {

namespace shadow_mapper_names {

const kvl::idstring& shadow_depth_name() { static const kvl::idstring n("shadow_depth"); return n; }
const kvl::idstring& shadow_caster_name() { static const kvl::idstring n("shadow_caster"); return n; }

// One copy each for construction and rendering, read on first use.
std::optional<ShadowCapabilities>& construction_capabilities() {
    static std::optional<ShadowCapabilities> cached;
    return cached;
}
std::optional<ShadowCapabilities>& render_capabilities() {
    static std::optional<ShadowCapabilities> cached;
    return cached;
}
const ShadowCapabilities& cached(std::optional<ShadowCapabilities>& cache) {
    if (!cache)
        cache = ShadowCapabilities::from_environment();
    return *cache;
}

int32_t& caster_slot_value() {
    static int32_t slot = -1;
    return slot;
}

// The casters of one partition: one list for the process, emptied, not freed.
std::vector<kvl::Renderable*>& caster_list() {
    static std::vector<kvl::Renderable*> casters;
    return casters;
}

bool boolean_entry(const kvl::VariantMap* map, const char* key) {
    if (!map)
        return false;
    const auto found = map->find(kvl::idstring(key));
    return found != map->end() && found->second.is_bool() && found->second.as_bool();
}

bool shadows_disabled_by_settings() {
    kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    const kvl::VariantMap* settings = environment ? environment->render_settings : nullptr;
    if (!settings)
        return false;
    const auto found = settings->find(kvl::idstring("shadow_quality"));
    return found != settings->end() && found->second.is_string() && found->second.as_string() == "disabled";
}

kvl::RenderTarget* shadow_render_target(kvl::Texture* texture) { return dynamic_cast<kvl::RenderTarget*>(texture); }

void create_device_copy(kvl::Texture& texture) {
    if (kvl::RenderDeviceResourceInterface* resources = kvl::RenderDeviceResourceInterface::instance())
        resources->update_texture(&texture);
}

// The world-to-map matrix of the rectangle (x, y, w, h): view, projection, then bias.
kvl::Matrix4 shadow_matrix(const kvl::Camera& camera, const std::array<float, 4>& viewport) {
    kvl::Matrix4 bias = kvl::Matrix4::identity();
    bias.m[0][0] = viewport[2] / 2.0f;
    bias.m[1][1] = -viewport[3] / 2.0f;
    bias.m[3][0] = viewport[0] + viewport[2] / 2.0f;
    bias.m[3][1] = viewport[1] + viewport[3] / 2.0f;
    return camera.view_matrix() * camera.projection_matrix() * bias;
}

int light_extrusion_distance(lua_State* L) {
    auto* object = kvl::script::stub_object<ShadowMapperScriptInterface>(L, "light_extrusion_distance");
    lua_pushnumber(L, object->shadow_mapper()->light_extrusion_distance());
    return 1;
}
int set_light_extrusion_distance(lua_State* L) {
    auto* object = kvl::script::stub_object<ShadowMapperScriptInterface>(L, "set_light_extrusion_distance");
    // Any finite distance: the fit clamps a negative one itself.
    object->shadow_mapper()->set_light_extrusion_distance(
        kvl::script::finite_number(L, 2, "ShadowMapperScriptInterface:set_light_extrusion_distance", "distance"));
    return 0;
}
int snap_to_texel_center(lua_State* L) {
    auto* object = kvl::script::stub_object<ShadowMapperScriptInterface>(L, "snap_to_texel_center");
    lua_pushboolean(L, object->shadow_mapper()->snap_to_texel_center());
    return 1;
}
int set_snap_to_texel_center(lua_State* L) {
    auto* object = kvl::script::stub_object<ShadowMapperScriptInterface>(L, "set_snap_to_texel_center");
    object->shadow_mapper()->set_snap_to_texel_center(lua_toboolean(L, 2) != 0);
    return 0;
}

} // namespace shadow_mapper_names
using namespace shadow_mapper_names;

ShadowCapabilities ShadowCapabilities::from_environment() {
    kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    const kvl::VariantMap* map = environment ? environment->capabilities : nullptr;
    ShadowCapabilities capabilities;
    capabilities.nv_shadow_buffer = boolean_entry(map, "nv_shadow_buffer");
    capabilities.null_surface = boolean_entry(map, "null_surface");
    capabilities.ati_depth_texture_24 = boolean_entry(map, "ati_depth_texture_24");
    capabilities.ati_depth_texture_16 = boolean_entry(map, "ati_depth_texture_16");
    return capabilities;
}

int32_t ShadowMapperModifier::caster_slot() { return caster_slot_value(); }

void ShadowMapperModifier::reset_capability_caches() {
    construction_capabilities().reset();
    render_capabilities().reset();
}

ShadowMapperModifier::ShadowMapperModifier(ShadowMapperParameters& parameters, EffectInstanceInterface& instance)
    : Modifier(parameters, instance),
      _reference_fov(parameters.reference_fov),
      _light_extrusion_distance(parameters.light_extrusion_distance),
      _snap_to_texel_center(parameters.snap_to_texel_center),
      _depth_ranges(parameters.depth_ranges),
      _depth_range_variables(parameters.depth_range_variables),
      _viewports(parameters.viewports) {
    // Planes facing up through the origin until the first fit places them.
    for (kvl::FrustumPlane& plane : _volume.planes)
        plane = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    // Both cameras change several times a frame: they bypass the freezer.
    _light_camera.set_immediate(true);
    _culling_camera.set_immediate(true);
    LayerManager* layers = LayerManager::instance();
    kvl::Texture* shadow_depth = layers ? layers->find_render_target(shadow_depth_name()) : nullptr;
    const uint32_t width = shadow_depth ? shadow_depth->description().width : 0;
    const uint32_t height = shadow_depth ? shadow_depth->description().height : 0;
    const ShadowCapabilities& capabilities = cached(construction_capabilities());
    if (capabilities.depth_texture()) {
        if (capabilities.nv_shadow_buffer && capabilities.null_surface)
            _companion_target.set_description({kvl::PIXEL_FORMAT_31, 1, 1, 0, 0});
        else
            _companion_target.set_description({kvl::A8R8G8B8, width, height, width * 4, 0});
        create_device_copy(_companion_target);
        if (kvl::RenderTarget* target = shadow_render_target(shadow_depth))
            target->disable_clear = true;
    } else {
        if (kvl::RenderTarget* target = shadow_render_target(destination()))
            for (float& channel : target->clear_colour)
                channel = FLT_MAX;
        _depth_target.set_description({kvl::D24S8, width, height, width * 4, 0});
        create_device_copy(_depth_target);
    }
    if (caster_slot_value() == -1)
        if (kvl::atombatcher::AtomBatcherManager* batcher = kvl::atombatcher::AtomBatcherManager::instance())
            caster_slot_value() = batcher->take_slot();
}

std::unique_ptr<TextureEffectInstanceInterface::ModifierScriptInterface> ShadowMapperModifier::create_script_interface() {
    return std::make_unique<ShadowMapperScriptInterface>(this);
}

std::pair<float, float> ShadowMapperModifier::partition_depths(size_t partition) {
    if (!_depth_ranges.empty())
        return partition < _depth_ranges.size() ? _depth_ranges[partition] : std::pair<float, float>{};
    if (partition >= _depth_range_variables.size() || !material())
        return {};
    const kvl::Vector3& range = material()->vector(_depth_range_variables[partition]);
    return {range.x, range.y};
}

uint32_t ShadowMapperModifier::bind_targets(EffectInstanceInterface& instance, kvl::RenderDevice& device,
                                            const ShadowCapabilities& capabilities) {
    kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    if (capabilities.depth_texture()) {
        device.set_render_target(0, &_companion_target);
        device.set_depth_buffer(shadow_render_target(destination()));
        // Partition viewports map onto the depth texture, not the 1x1 companion.
        if (capabilities.nv_shadow_buffer && capabilities.null_surface && destination())
            if (auto* d3d = dynamic_cast<kvl::wd3d::D3DRenderDevice*>(&device))
                d3d->set_render_size(float(destination()->description().width),
                                     float(destination()->description().height));
        if (environment) {
            environment->color_target = &_companion_target;
            environment->depth_target = shadow_render_target(destination());
        }
        return capabilities.nv_shadow_buffer ? NV_CLEAR_FLAGS : ATI_CLEAR_FLAGS;
    }
    Modifier::render(instance, device);
    device.set_user_word(COLOUR_PASS_WORD);
    device.set_depth_buffer(&_depth_target);
    if (environment) {
        environment->color_target = shadow_render_target(destination());
        environment->depth_target = &_depth_target;
    }
    return COLOUR_CLEAR_FLAGS;
}

void ShadowMapperModifier::render(EffectInstanceInterface& instance, kvl::RenderDevice& device) {
    if (shadows_disabled_by_settings())
        return;
    kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    if (!environment)
        return;
    kvl::RenderingEnvironmentState saved;
    saved.capture(*environment);
    const uint32_t pass_word = device.user_word();
    const uint32_t clear_flags = bind_targets(instance, device, cached(render_capabilities()));

    _light = environment->global_shadow_caster;
    kvl::Camera* viewer = environment->camera;
    if (!_light || !viewer) {
        device.set_user_word(pass_word);
        device.set_depth_buffer(nullptr);
        saved.apply(*environment);
        return;
    }
    _light_camera.set_projection_type(kvl::idstring("orthographic"));
    const kvl::RelativeViewport* current = device.viewport();
    const kvl::RelativeViewport viewport = current ? *current : kvl::RelativeViewport{};
    device.set_viewport(kvl::RelativeViewport{});
    device.clear(clear_flags);
    environment->camera = &_light_camera;
    environment->occlusion_manager = nullptr;
    const bool skip_callbacks = device.skip_layer_callbacks();
    const bool immediate = device.immediate_mode();
    device.set_skip_layer_callbacks(true);
    device.set_immediate_mode(true);

    for (size_t partition = 0; partition < _viewports.size(); ++partition)
        draw_partition(partition, device, *viewer);

    device.set_immediate_mode(immediate);
    device.set_skip_layer_callbacks(skip_callbacks);
    device.set_depth_buffer(nullptr);
    device.set_render_target(0, nullptr);
    device.set_user_word(pass_word);
    device.set_viewport(viewport);
    saved.apply(*environment);
}

void ShadowMapperModifier::draw_partition(size_t partition, kvl::RenderDevice& device, const kvl::Camera& viewer) {
    const std::array<float, 4>& viewport = _viewports[partition];
    const auto [near_depth, far_depth] = partition_depths(partition);
    kvl::Texture* map = destination();
    const uint32_t width = map ? map->description().width : 0, height = map ? map->description().height : 0;

    ShadowPartitionFit fit;
    fit.light_camera = &_light_camera;
    fit.culling_camera = &_culling_camera;
    fit.light = _light;
    fit.viewer = &viewer;
    fit.near_depth = near_depth;
    fit.far_depth = far_depth;
    fit.width_px = uint32_t(float(width) * viewport[2]);
    fit.height_px = uint32_t(float(height) * viewport[3]);
    fit.volume = &_volume;
    fit.reference_fov = _reference_fov;
    fit.extrusion = _light_extrusion_distance;
    fit.snap = _snap_to_texel_center;
    fit_shadow_partition(fit, _rectangle);
    _light->set_shadow_projection(int32_t(partition), shadow_matrix(_light_camera, viewport));
    device.set_viewport({viewport[0], viewport[1], viewport[2], viewport[3]});

    std::vector<kvl::Renderable*>& casters = caster_list();
    casters.clear();
    kvl::RenderingEnvironment* environment = kvl::RenderingEnvironment::instance();
    if (auto* scene = dynamic_cast<ps3_name_collision::SceneManager*>(environment->scene))
        scene->culling_manager().query_swept(casters, _light_camera, CullingManager::QUERY_SHADOW_PASS, true,
                                             _volume);
    kvl::atombatcher::AtomBatcherManager* batcher = kvl::atombatcher::AtomBatcherManager::instance();
    const int32_t previous_slot = batcher ? batcher->current_slot() : 0;
    if (batcher)
        batcher->set_current_slot(caster_slot_value());
    environment->set_technique(shadow_caster_name());
    // Nothing installs the environment's technique indexer yet: the
    // engine's template database numbers the technique instead.
    if (environment->technique_index < 0)
        if (kvl::Korvel* engine = kvl::Korvel::instance())
            environment->technique_index = engine->render_templates.technique_index(shadow_caster_name());
    for (kvl::Renderable* caster : casters) {
        // Models that stay out of shadow passes throw none.
        if (auto* model = dynamic_cast<kvl::Model*>(caster); model && model->stays_out_of_shadows())
            continue;
        caster->render(device);
    }
    if (batcher) {
        batcher->render(device);
        batcher->set_current_slot(previous_slot);
    }
}

void ShadowMapperScriptInterface::register_script_methods(
    kvl::script::ClassBinding<ShadowMapperScriptInterface>& binding) {
    kvl::script::ClassBinding<ModifierScriptInterface> base(binding.state(), binding.table());
    ModifierScriptInterface::register_script_methods(base);
    binding.function("set_light_extrusion_distance", kvl::lua_guarded<&set_light_extrusion_distance>);
    binding.function("light_extrusion_distance", kvl::lua_guarded<&light_extrusion_distance>);
    binding.function("set_snap_to_texel_center", kvl::lua_guarded<&set_snap_to_texel_center>);
    binding.function("snap_to_texel_center", kvl::lua_guarded<&snap_to_texel_center>);
}

} // namespace tg
