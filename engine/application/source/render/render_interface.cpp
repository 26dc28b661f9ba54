// The render interface's life, its settings and the device operations it
// only passes on.
#include "render_interface.h"

#include "application_viewport.h"
#include "layer_manager.h"

#include "korvelx/korvel.h"
#include "korvelx/scene/model.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"
#include "pc_d3d9_device/device/d3d_render_device.h"
#include "platform/process/close_request.h"

#include <optional>

namespace render_interface_detail {

// Decided by the first construction in the process and kept for later ones.
std::optional<bool>& keep_materials_decision() {
    static std::optional<bool> decision;
    return decision;
}

} // namespace render_interface_detail

RenderInterface::RenderInterface(const RenderInterfaceSetup& setup)
    : _threaded(setup.threaded), _settings(setup.settings), _settings_file(setup.settings_file),
      _layers_file(setup.layers_file), _context_fullscreen(setup.context_fullscreen),
      _capabilities(setup.capabilities) {
    platform::install_close_request_handlers();
    std::optional<bool>& keep = render_interface_detail::keep_materials_decision();
    if (!keep) keep = setup.materials == "keep_materials" || setup.keep_materials_switch;
    kvl::register_render_interface_mergers(*keep);

    _environment = std::make_unique<kvl::RenderingEnvironment>(_threaded);
    if (!_settings) {
        _owned_settings = std::make_unique<kvl::VariantMap>();
        _settings = _owned_settings.get();
    }
    apply_render_settings();
    _light_intensities = setup.database ? kvl::LightIntensityDB::create_from(*setup.database)
                                        : std::make_unique<kvl::LightIntensityDB>(1.0f);
}

RenderInterface::~RenderInterface() {
    RenderInterface::close_renderer();
    _render_list.clear();
    _device.reset();
    _d3d_device = nullptr;
    _environment.reset();
    _light_intensities.reset();
    _window.reset();
}

void RenderInterface::release_renderer() {
    RenderInterface::close_renderer();
    _render_list.clear();
    _device.reset();
    _d3d_device = nullptr;
    _window.reset();
}

void RenderInterface::forget_keep_materials_decision() { render_interface_detail::keep_materials_decision().reset(); }

void RenderInterface::apply_render_settings() {
    if (_environment->render_settings != _settings) *_environment->render_settings = *_settings;
}

void RenderInterface::set_device_ready(bool ready) {
    if (_d3d_device) _d3d_device->ready = ready;
}

void RenderInterface::update_index_producer(kvl::IndexProducer* producer) {
    if (_device) _device->load_indices(producer);
}

void RenderInterface::update_geometry_producer(kvl::GeometryProducer* producer) {
    if (_device) _device->load_geometry(producer);
}

void RenderInterface::preload_texture(kvl::Texture* texture) {
    if (_device) _device->update_texture(texture);
}

void RenderInterface::release_index_producer(kvl::IndexProducer* producer) {
    if (_device) _device->unload_indices(producer);
}

void RenderInterface::release_geometry_producer(kvl::GeometryProducer* producer) {
    if (_device) _device->unload_geometry(producer);
}

void RenderInterface::release_texture(kvl::Texture* texture) {
    if (_device) _device->forget_texture(texture);
}

void RenderInterface::purge_textures() {
    // The Direct3D device's cached bindings and image-file textures go with
    // its resource manager; until it keeps any there is nothing to release.
}

void RenderInterface::rebind_render_templates() {
    kvl::Korvel* engine = kvl::Korvel::instance();
    if (_device && engine) _device->resolve_render_templates(engine->render_templates);
}

bool RenderInterface::request_screenshot(ScreenshotCallback callback, void* pixels, void* user_data) {
    return _device ? _device->request_screenshot(callback, pixels, user_data) : false;
}

const kvl::ImageFormat& RenderInterface::screenshot_format() {
    static const kvl::ImageFormat none{};
    return _device ? _device->frame_format() : none;
}

kvl::DebugOutputs& RenderInterface::debug_outputs() { return kvl::Korvel::instance()->debug_outputs; }
