// One frame on the device: viewport, begin, clear, end and present, with the recovery
// of a lost device through a reset into the same mode.
#include "pc_d3d9_device/device/d3d_render_device.h"

#include "korvelx/utility/log.h"

#include <ostream>

namespace kvl::wd3d {

using namespace d3d9;

namespace {

// One component in [0, 255]; NaN counts as 0 so that no undefined conversion happens.
DWORD frame_colour_byte(float component) {
    if (!(component > 0.0f))
        return 0;
    if (component >= 1.0f)
        return 255;
    return DWORD(component * 255.0f);
}

} // namespace

D3DCOLOR pack_clear_colour(const float colour[4]) {
    return D3DCOLOR_ARGB(frame_colour_byte(colour[3]), frame_colour_byte(colour[0]), frame_colour_byte(colour[1]),
                         frame_colour_byte(colour[2]));
}

void D3DRenderDevice::set_viewport(const RelativeViewport& viewport) {
    _viewport = viewport;
    // Before the first set-up only the rectangle is kept.
    if (_device)
        send_viewport();
}

void D3DRenderDevice::set_render_size(float width, float height) {
    _target_size[0] = width;
    _target_size[1] = height;
    if (_device)
        send_viewport();
}

void D3DRenderDevice::send_viewport() {
    check_device("set_viewport");
    D3DVIEWPORT9 viewport{};
    viewport.X = DWORD(_target_size[0] * _viewport.x);
    viewport.Y = DWORD(_target_size[1] * _viewport.y);
    viewport.Width = DWORD(_target_size[0] * _viewport.width);
    viewport.Height = DWORD(_target_size[1] * _viewport.height);
    viewport.MinZ = 0.0f;
    viewport.MaxZ = 1.0f;
    _device->SetViewport(&viewport);
}

void D3DRenderDevice::begin_scene() {
    check_device("begin_scene");
    _device->BeginScene();
}

void D3DRenderDevice::clear(uint32_t flags) {
    check_device("clear");
    flags &= D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    // Direct3D refuses the whole clear when depth or stencil is asked for without a
    // depth-stencil surface; until the device has one, the colour is still cleared.
    if (!depth_stencil_bound())
        flags &= D3DCLEAR_TARGET;
    if (flags == 0)
        return;
    float colour[4];
    target_clear_colour(colour);
    _device->Clear(0, nullptr, flags, pack_clear_colour(colour), 1.0f, 0);
}

void D3DRenderDevice::render_layers() {
    check_device("render_layers");
    if (!_immediate_mode)
        draw_layers();
    _device->EndScene();
}

bool D3DRenderDevice::present() {
    check_device("present");
    ++_frame_number;
    const HRESULT result = _device->Present(nullptr, nullptr, nullptr, nullptr);
    if (result == D3DERR_DEVICELOST) {
        // Not yet resettable: try again at the next frame.
        if (_device->TestCooperativeLevel() != D3DERR_DEVICENOTRESET)
            return false;
        unbind_all();
        release_all_resources();
        delete_dynamic_rings();
        release_back_buffer_surface();
        if (FAILED(_device->Reset(&_presentation))) {
            log_err << "[D3DRenderDevice] Failed resetting device. " << std::endl;
        } else {
            initialize();
            _mode_changed = true;
        }
        return false;
    }
    // Any other answer counts as presented.
    serve_screenshot_requests();
    clear_render_targets(_mode_changed);
    _mode_changed = false;
    return true;
}

bool D3DRenderDevice::request_screenshot(ScreenshotCallback callback, void* pixels, void* user_data) {
    _screenshot_requests.push_back({callback, pixels, user_data});
    return true;
}

} // namespace kvl::wd3d
