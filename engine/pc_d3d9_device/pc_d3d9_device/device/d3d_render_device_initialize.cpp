// The start-up after every creation and reset: the state shadow rebuilt from the
// defaults, default filtering, bindings forgotten, capabilities probed and published,
// back and depth buffer described, anisotropy from the render settings.
#include "pc_d3d9_device/device/d3d_render_device.h"

#include "pc_d3d9_device/device/d3d_back_buffer_wrapper.h"
#include "pc_d3d9_device/device/d3d_depth_buffer_wrapper.h"
#include "pc_d3d9_device/device/d3d_render_caps.h"
#include "pc_d3d9_device/resources/d3d_texture_format.h"

#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"
#include "korvelx/utility/log.h"

#include <ostream>

namespace kvl::wd3d {

using namespace d3d9;

namespace {

// "max_anisotropy" of the render settings, 1 without the settings or the value.
uint32_t initialize_max_anisotropy() {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    if (!environment || !environment->render_settings)
        return 1;
    return uint32_t(environment->render_settings->get_number(idstring("max_anisotropy"), 1));
}

} // namespace

void D3DRenderDevice::initialize() {
    check_device("initialize");
    log_inf << "[D3D:RenderDevice]Initializing Direct3D\n" << std::endl;
    _device->GetDeviceCaps(&_caps);
    recreate_vertex_compressor();

    _shadow.synchronize(*_device, _caps);

    log_inf << "[D3D:RenderDevice]Synchronization complete\n" << std::endl;
    log_inf << "[D3D:RenderDevice]Initializing dynamic vertex and index buffer managers" << std::endl;
    delete_dynamic_rings();
    make_dynamic_rings();

    _bound.clear();

    detect_render_caps();

    log_inf << "[D3D:RenderDevice]Fetching back and depth buffer" << std::endl;
    fetch_back_buffer();
    fetch_depth_buffer();

    _shadow.send_max_anisotropy(*_device, _caps, initialize_max_anisotropy());

    update_back_buffer_texture();
    log_inf << "[D3D:RenderDevice]Direct3D initialization completed" << std::endl;
}

void D3DRenderDevice::recreate_vertex_compressor() { _resources.geometry().start_up(*_device, _caps); }

void D3DRenderDevice::make_dynamic_rings() {
    _dynamic_vertex_ring = std::make_unique<D3DDynamicVertexRing>(*_device);
    _dynamic_index_ring = std::make_unique<D3DDynamicIndexRing>(*_device);
}

void D3DRenderDevice::delete_dynamic_rings() {
    _dynamic_vertex_ring.reset();
    _dynamic_index_ring.reset();
}

void D3DRenderDevice::detect_render_caps() {
    // The render interface hands the map over before the first set-up; without one
    // there is nowhere to write.
    if (!_capabilities)
        return;
    wd3d::detect_render_caps(*_direct3d, _adapter, _caps, *_capabilities);
    if (RenderingEnvironment* environment = RenderingEnvironment::instance())
        environment->capabilities = _capabilities;
}

void D3DRenderDevice::fetch_back_buffer() {
    release_back_buffer_surface();
    if (FAILED(_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &_back_buffer_surface)) ||
        !_back_buffer_surface) {
        // A missing back buffer leaves the description as it was.
        _back_buffer_surface = nullptr;
        return;
    }
    D3DSURFACE_DESC desc{};
    _back_buffer_surface->GetDesc(&desc);
    _back_buffer_format = desc.Format;
    const PixelFormat format = engine_pixel_format(desc.Format);
    _back_buffer_description.pixel_format = format;
    _back_buffer_description.width = uint32_t(_back_buffer_size[0]);
    _back_buffer_description.height = uint32_t(_back_buffer_size[1]);
    _back_buffer_description.pitch = _back_buffer_description.width * bytes_per_pixel(format);
    _back_buffer_description.mip_count = 0;
}

void D3DRenderDevice::fetch_depth_buffer() {
    _resources.back_buffer_texture().set_description(_back_buffer_description);
    ImageFormat depth;
    depth.pixel_format = D24S8;
    depth.width = uint32_t(_back_buffer_size[0]);
    depth.height = uint32_t(_back_buffer_size[1]);
    depth.pitch = depth.width * 4;
    depth.mip_count = 0;
    DepthStencilTexture& texture = _resources.depth_stencil_texture();
    texture.set_description(depth);
    auto* copy = static_cast<D3DDepthBufferWrapper*>(_resources.get_texture(&texture));
    _default_depth_stencil = copy ? copy->d3d_surface() : nullptr;
    // The frame's clears and draws use it until a target brings its own; it
    // starts cleared, so that the first draws are not tested against garbage.
    if (_default_depth_stencil) {
        _device->SetDepthStencilSurface(_default_depth_stencil);
        _device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    }
}

void D3DRenderDevice::update_back_buffer_texture() { update_texture(&_resources.back_buffer_texture()); }

void D3DRenderDevice::release_all_resources() {
    _default_depth_stencil = nullptr;
    _resources.release_all();
    // The default pool goes with every mode set-up and reset.
    _resources.statistics().default_pool_bytes = 0;
}

BackBufferTexture* D3DRenderDevice::back_buffer() { return &_resources.back_buffer_texture(); }
DepthStencilTexture* D3DRenderDevice::depth_buffer() { return &_resources.depth_stencil_texture(); }

} // namespace kvl::wd3d
