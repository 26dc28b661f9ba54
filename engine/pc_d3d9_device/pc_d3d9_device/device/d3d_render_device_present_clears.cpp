// The clearing pass after every present: render targets that ask for it are cleared so
// the next frame starts from their clear colour (depth targets to 1 and stencil 0).
#include "pc_d3d9_device/device/d3d_render_device.h"

#include "pc_d3d9_device/device/d3d_render_target.h"

#include "korvelx/render/render_target.h"
#include "korvelx/script/binding/variant_map.h"

namespace kvl::wd3d {

using namespace d3d9;

void D3DRenderDevice::clear_render_targets(bool clear_all) {
    const D3DResourceManager::RenderTargetList& targets = _resources.render_targets();
    // Nothing to clear: the device's bindings stay as they are.
    if (targets.empty())
        return;
    D3DVIEWPORT9 viewport{};
    _device->GetViewport(&viewport);
    D3DReference<IDirect3DSurface9> colour_target;
    D3DReference<IDirect3DSurface9> depth_stencil;
    _device->GetRenderTarget(0, colour_target.out());
    _device->GetDepthStencilSurface(depth_stencil.out());
    _device->SetDepthStencilSurface(nullptr);

    const idstring always_key("always_clear");
    const bool always = _capabilities && _capabilities->has(always_key) && _capabilities->at(always_key).as_bool();
    for (const auto& [texture, device_texture] : targets) {
        auto& copy = static_cast<D3DSimpleRenderTarget&>(*device_texture);
        auto& target = static_cast<RenderTarget&>(*texture);
        if (!clear_all && (copy.disable_clear || !(always || copy.is_depth || target.hint_needs_clearing)))
            continue;
        target.dirty = false;
        if (copy.is_depth) {
            _device->SetDepthStencilSurface(copy.d3d_surface());
            _device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
            _device->SetDepthStencilSurface(nullptr);
        } else {
            _device->SetRenderTarget(0, copy.d3d_surface());
            _device->Clear(0, nullptr, D3DCLEAR_TARGET, pack_clear_colour(target.clear_colour), 1.0f, 0);
        }
    }

    _device->SetRenderTarget(0, colour_target.get());
    _device->SetDepthStencilSurface(depth_stencil.get());
    _device->SetViewport(&viewport);
}

} // namespace kvl::wd3d
