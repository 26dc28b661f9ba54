// Screenshots served at present and read-backs of render targets: the target's surface
// is copied into a system-memory texture and from there, row by row, into the caller's
// memory.
#include "pc_d3d9_device/device/d3d_render_device_screenshots.h"

#include "pc_d3d9_device/device/d3d_back_buffer_wrapper.h"
#include "pc_d3d9_device/device/d3d_render_device.h"

#include "korvelx/utility/log.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

namespace kvl::wd3d {

using namespace d3d9;

void copy_locked_rows(void* destination, const void* source, uint32_t pitch, uint32_t row_bytes, uint32_t rows) {
    const uint32_t copied = std::min(row_bytes, pitch);
    auto* to = static_cast<uint8_t*>(destination);
    const auto* from = static_cast<const uint8_t*>(source);
    for (uint32_t row = 0; row < rows; ++row)
        std::memcpy(to + size_t(row) * row_bytes, from + size_t(row) * pitch, copied);
}

namespace {

// The engine format's rows (no more than the surface holds) out of a locked level.
bool screenshot_copy_level(IDirect3DSurface9& level, DWORD lock_flags, const D3DSURFACE_DESC& desc,
                           const ImageFormat& format, void* destination) {
    D3DLOCKED_RECT locked{};
    if (FAILED(level.LockRect(&locked, nullptr, lock_flags)) || !locked.pBits || locked.Pitch <= 0)
        return false;
    // Rows are laid out as the engine format says; never more rows than the surface has.
    const uint32_t rows = std::min(format.height, uint32_t(desc.Height));
    copy_locked_rows(destination, locked.pBits, uint32_t(locked.Pitch), format.width * bytes_per_pixel(format.pixel_format),
                     rows);
    level.UnlockRect();
    return true;
}

// A system-memory copy of the surface's description, or null.
IDirect3DTexture9* screenshot_system_copy(IDirect3DDevice9& device, const D3DSURFACE_DESC& desc) {
    IDirect3DTexture9* copy = nullptr;
    if (FAILED(device.CreateTexture(desc.Width, desc.Height, 1, 0, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr)))
        return nullptr;
    return copy;
}

// One screenshot of the back buffer into pixels; false (with its line) when it failed.
bool take_screenshot(D3DRenderDevice& device, void* pixels) {
    BackBufferTexture& back_buffer = device.resource_manager().back_buffer_texture();
    auto* copy = static_cast<D3DSimpleRenderTarget*>(device.resource_manager().get_texture(&back_buffer));
    IDirect3DSurface9* surface = nullptr;
    if (copy) {
        copy->update(&back_buffer, nullptr);
        surface = copy->d3d_surface();
    }
    D3DSURFACE_DESC desc{};
    if (!surface || FAILED(surface->GetDesc(&desc))) {
        log_err << "[D3DRenderDevice::screenshot] No back buffer to read." << std::endl;
        return false;
    }
    D3DReference<IDirect3DTexture9> system_copy(screenshot_system_copy(*device.device(), desc));
    if (!system_copy) {
        log_err << "[D3DRenderDevice::screenshot] CreateTexture() failed." << std::endl;
        return false;
    }
    D3DReference<IDirect3DSurface9> level;
    if (FAILED(system_copy.get()->GetSurfaceLevel(0, level.out())) || !level ||
        FAILED(device.device()->GetRenderTargetData(surface, level.get()))) {
        log_err << "[D3DRenderDevice] GetRenderTargetData() failed." << std::endl;
        return false;
    }
    if (!screenshot_copy_level(*level.get(), D3DLOCK_READONLY, desc, back_buffer.description(), pixels)) {
        log_err << "[D3DRenderDevice::screenshot] LockRect() failed." << std::endl;
        return false;
    }
    return true;
}

} // namespace

void D3DRenderDevice::serve_screenshot_requests() {
    // Taken out first: a callback may ask for the next frame's screenshot.
    std::vector<ScreenshotRequest> requests;
    requests.swap(_screenshot_requests);
    for (const ScreenshotRequest& request : requests) {
        const bool success = take_screenshot(*this, request.pixels);
        if (request.callback)
            request.callback(request.user_data, success);
    }
}

bool D3DRenderDevice::read_texture(void* destination, Texture* texture) {
    if (!texture || !texture->is_a(SimpleRenderTarget::TYPE_ID)) {
        log_wrn << "[D3DRenderDevice] read_texture() only handles render targets for the moment. " << std::endl;
        return false;
    }
    check_device("read_texture");
    auto* copy = static_cast<D3DSimpleRenderTarget*>(_resources.get_texture(texture));
    IDirect3DSurface9* surface = copy ? copy->d3d_surface() : nullptr;
    D3DSURFACE_DESC desc{};
    if (!surface || FAILED(surface->GetDesc(&desc))) {
        log_err << "[D3DRenderDevice]Failed reading texture. No surface to read." << std::endl;
        return false;
    }
    D3DReference<IDirect3DTexture9> system_copy(screenshot_system_copy(*_device, desc));
    if (!system_copy) {
        log_err << "[D3DRenderDevice]Failed reading texture. CreateTexture() failed." << std::endl;
        return false;
    }
    D3DReference<IDirect3DSurface9> level;
    if (FAILED(system_copy.get()->GetSurfaceLevel(0, level.out())) || !level ||
        FAILED(_device->GetRenderTargetData(surface, level.get()))) {
        log_err << "[D3DRenderDevice]Failed reading texture. GetRenderTargetData() failed." << std::endl;
        return false;
    }
    if (!screenshot_copy_level(*level.get(), D3DLOCK_NOSYSLOCK | D3DLOCK_READONLY, desc, texture->description(),
                               destination)) {
        log_err << "[D3DRenderDevice]Failed reading texture. LockRect() failed." << std::endl;
        return false;
    }
    return true;
}

} // namespace kvl::wd3d
