// Binding colour and depth targets for drawing, the clear colour they carry, the
// wireframe switch and the device's own layer parameters.
#include "pc_d3d9_device/device/d3d_back_buffer_wrapper.h"
#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/device/d3d_render_target.h"

#include "korvelx/config/node.h"
#include "korvelx/render/render_target.h"

#include <cstdlib>

namespace kvl::wd3d {

using namespace d3d9;

namespace {

D3DSimpleRenderTarget* targets_device_copy(D3DResourceManager& resources, RenderTarget* target) {
    return dynamic_cast<D3DSimpleRenderTarget*>(resources.get_texture(target));
}

} // namespace

void D3DRenderDevice::set_render_target(uint32_t index, RenderTarget* target) {
    check_device("set_render_target");
    if (index >= D3DBoundStateCache::render_target_count || _bound.render_targets[index] == target)
        return;
    if (!target) {
        if (index != 0) {
            // Further targets leave the viewport as it is.
            _device->SetRenderTarget(index, nullptr);
            _bound.render_targets[index] = nullptr;
            return;
        }
        _device->SetRenderTarget(0, _back_buffer_surface);
        _target_size[0] = _back_buffer_size[0];
        _target_size[1] = _back_buffer_size[1];
        _bound.render_targets[0] = nullptr;
    } else {
        // A texture cannot be drawn into while a sampler reads it.
        for (DWORD sampler = 0; sampler < D3DBoundStateCache::sampler_count; ++sampler)
            if (_bound.samplers[sampler].texture == target) {
                _device->SetTexture(sampler, nullptr);
                _bound.samplers[sampler] = {};
                break;
            }
        D3DSimpleRenderTarget* copy = targets_device_copy(_resources, target);
        const ImageFormat& format = target->description();
        _target_size[0] = float(format.width);
        _target_size[1] = float(format.height);
        _device->SetRenderTarget(index, copy ? copy->d3d_surface() : nullptr);
        _bound.render_targets[index] = target;
        target->dirty = true;
    }
    send_viewport();
}

void D3DRenderDevice::set_depth_buffer(RenderTarget* target) {
    check_device("set_depth_buffer");
    if (_bound.depth_stencil == target)
        return;
    if (target) {
        D3DSimpleRenderTarget* copy = targets_device_copy(_resources, target);
        _device->SetDepthStencilSurface(copy ? copy->d3d_surface() : nullptr);
    } else {
        _device->SetDepthStencilSurface(_default_depth_stencil);
    }
    _bound.depth_stencil = target;
}

void D3DRenderDevice::target_clear_colour(float colour[4]) {
    const RenderTarget* target = static_cast<const RenderTarget*>(_bound.render_targets[0]);
    if (!target)
        target = &_resources.back_buffer_texture();
    for (int i = 0; i < 4; ++i)
        colour[i] = target->clear_colour[i];
}

void D3DRenderDevice::set_wireframe(bool wireframe) {
    _wireframe = wireframe;
    _shadow.set_render_state(D3DRS_FILLMODE, wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
}

void D3DRenderDevice::read_layer_parameters(RenderLayer::Parameters& parameters, const Node& layer) {
    static const idstring max_resolves("win32_max_resolves");
    if (layer.has_parameter(max_resolves))
        parameters.emplace_back(max_resolves, int32_t(std::atoi(layer.parameter(max_resolves).c_str())));
}

} // namespace kvl::wd3d
