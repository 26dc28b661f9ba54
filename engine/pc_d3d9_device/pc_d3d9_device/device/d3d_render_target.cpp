#include "pc_d3d9_device/device/d3d_render_target.h"

#include "pc_d3d9_device/device/d3d_exceptions.h"
#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/device/d3d_render_target_double_buffer_cache.h"
#include "pc_d3d9_device/resources/d3d_texture_format.h"

#include "korvelx/render/render_target.h"
#include "korvelx/render/rendering_environment.h"
#include "korvelx/script/binding/variant_map.h"

namespace kvl::wd3d {

using namespace d3d9;

namespace {

bool render_target_capability(const char* key) {
    const RenderingEnvironment* environment = RenderingEnvironment::instance();
    const VariantMap* capabilities = environment ? environment->capabilities : nullptr;
    if (!capabilities)
        return false;
    const auto it = capabilities->find(idstring(key));
    return it != capabilities->end() && it->second.is_bool() && it->second.as_bool();
}

} // namespace

TargetSurfaces create_target_surfaces(const ImageFormat& format, D3DRenderDevice& device) {
    TargetSurfaces surfaces;
    D3DRESOURCETYPE type = D3DRTYPE_TEXTURE;
    DWORD usage = D3DUSAGE_RENDERTARGET;
    bool plain_surface = false;
    D3DFORMAT d3d_format = device.back_buffer_format();
    if (format.pixel_format != UNKNOWN) {
        if (format.pixel_format == D24S8) {
            type = D3DRTYPE_SURFACE;
            usage = D3DUSAGE_DEPTHSTENCIL;
            surfaces.is_depth = true;
            plain_surface = !render_target_capability("intz");
        } else if (format.pixel_format == SHADOWMAP) {
            if (render_target_capability("nv_shadow_buffer") || render_target_capability("ati_depth_texture_24") ||
                render_target_capability("ati_depth_texture_16")) {
                usage = D3DUSAGE_DEPTHSTENCIL;
                surfaces.is_depth = true;
            }
        }
        d3d_format = find_texture_format(device, type, usage, format.pixel_format).format;
    }
    if (plain_surface) {
        const HRESULT result = device.device()->CreateDepthStencilSurface(
            format.width, format.height, d3d_format, D3DMULTISAMPLE_NONE, 0, 1, surfaces.surface.out(), nullptr);
        if (FAILED(result))
            throw D3DCallFailedException(
                "Could not create depth stencil surface because IDirect3D9::CreateDepthStencilSurface call failed.",
                result);
        return surfaces;
    }
    HRESULT result = device.device()->CreateTexture(format.width, format.height, 1, usage, d3d_format,
                                                    D3DPOOL_DEFAULT, surfaces.texture.out(), nullptr);
    if (FAILED(result))
        throw D3DCallFailedException("Could not create render target because IDirect3D9::CreateTexture call failed.",
                                     result);
    result = surfaces.texture.get()->GetSurfaceLevel(0, surfaces.surface.out());
    if (FAILED(result))
        throw D3DCallFailedException("Could not create render target because IDirect3D9::GetSurfaceLevel call failed.",
                                     result);
    return surfaces;
}

D3DSimpleRenderTarget::D3DSimpleRenderTarget(RenderTarget& target, D3DRenderDevice& device, NoSurfaces)
    : disable_clear(target.disable_clear), _target(target), _device(device) {}

D3DSimpleRenderTarget::D3DSimpleRenderTarget(RenderTarget& target, D3DRenderDevice& device)
    : D3DSimpleRenderTarget(target, device, NoSurfaces{}) {
    TargetSurfaces surfaces = create_target_surfaces(target.description(), device);
    _texture = std::move(surfaces.texture);
    _surface = std::move(surfaces.surface);
    is_depth = surfaces.is_depth;
}

D3DSimpleRenderTarget::~D3DSimpleRenderTarget() noexcept(false) {
    _surface.reset();
    _texture.reset();
}

bool D3DSimpleRenderTarget::is_bound() const {
    for (const void* bound : _device.bound_state().render_targets)
        if (bound == static_cast<const Texture*>(&_target))
            return true;
    return false;
}

IDirect3DBaseTexture9* D3DSimpleRenderTarget::d3d_texture() {
    if (is_bound())
        return D3DRenderTargetDoubleBufferCache::instance().get_copy(*this, _device, false, nullptr);
    return _texture.get();
}

void D3DSimpleRenderTarget::update(Texture*, ShaderParameterSource* source) {
    if (is_bound())
        D3DRenderTargetDoubleBufferCache::instance().get_copy(*this, _device, true, source);
}

} // namespace kvl::wd3d
