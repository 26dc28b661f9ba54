#include "pc_d3d9_device/device/d3d_back_buffer_wrapper.h"

#include "pc_d3d9_device/device/d3d_exceptions.h"
#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/resources/d3d_texture_format.h"

#include "korvelx/utility/error.h"

namespace kvl::wd3d {

using namespace d3d9;

D3DBackBufferWrapper::D3DBackBufferWrapper(BackBufferTexture& target, D3DRenderDevice& device)
    : D3DSimpleRenderTarget(target, device, NoSurfaces{}), _back_buffer(device.back_buffer_surface()) {
    const ImageFormat& format = target.description();
    const TextureFormatPick pick =
        find_texture_format(device, D3DRTYPE_TEXTURE, D3DUSAGE_RENDERTARGET, format.pixel_format);
    const PixelFormat recieved_pf = pick.pixel_format;
    if (recieved_pf != format.pixel_format)
        throw_check_failure("D3DTexture", __LINE__, "recieved_pf == format.pixel_format",
                            "Recieved render target format and wanted render target format do not match.");
    HRESULT result = device.device()->CreateTexture(format.width, format.height, 1, D3DUSAGE_RENDERTARGET,
                                                    pick.format, D3DPOOL_DEFAULT, _texture.out(), nullptr);
    if (FAILED(result))
        throw D3DCallFailedException("CreateTexture() failed in D3DBackBufferCopyTexture.", result);
    result = _texture.get()->GetSurfaceLevel(0, _copy_surface.out());
    if (FAILED(result))
        throw D3DCallFailedException("GetSurfaceLevel() failed in D3DBackBufferCopyTexture.", result);
}

D3DBackBufferWrapper::~D3DBackBufferWrapper() noexcept(false) { _copy_surface.reset(); }

void D3DBackBufferWrapper::update(Texture*, ShaderParameterSource*) {
    const HRESULT result = _device.device()->StretchRect(_back_buffer, nullptr, _copy_surface.get(), nullptr,
                                                         D3DTEXF_POINT);
    if (FAILED(result))
        throw D3DCallFailedException("StretchRect() failed in D3DBackBufferCopyTexture.", result);
}

} // namespace kvl::wd3d
