#include "pc_d3d9_device/device/d3d_render_target_double_buffer_cache.h"

#include "pc_d3d9_device/device/d3d_exceptions.h"
#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/device/d3d_render_target.h"
#include "pc_d3d9_device/resources/d3d_texture_format.h"

#include "korvelx/materials/bounding_volume_sp.h"
#include "korvelx/render/render_target.h"
#include "korvelx/materials/shader_parameter_source.h"
#include "korvelx/materials/transform_sp.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <utility>

namespace kvl::wd3d {

using namespace d3d9;

D3DRenderTargetDoubleBufferCache& D3DRenderTargetDoubleBufferCache::instance() {
    // Kept to the end of the process; its entries are released with the device's resources.
    static D3DRenderTargetDoubleBufferCache* cache = new D3DRenderTargetDoubleBufferCache();
    return *cache;
}

void D3DRenderTargetDoubleBufferCache::release_all() {
    for (auto& entry : _entries) {
        entry->surface.reset();
        entry->texture.reset();
    }
    _entries.clear();
    _total = 0;
}

D3DRenderTargetDoubleBufferCache::Entry& D3DRenderTargetDoubleBufferCache::entry_for(RenderTarget& target,
                                                                                     D3DRenderDevice& device) {
    const ImageFormat& format = target.description();
    for (auto& entry : _entries) {
        const ImageFormat& stored = entry->format;
        if (stored.pitch == format.pitch && stored.width == format.width && stored.height == format.height &&
            stored.pixel_format == format.pixel_format)
            return *entry;
    }
    log_inf << "[D3DRenderTargetDoubleBufferCache] Created temporary render target for: " << target.name().c_str()
            << std::endl;
    auto entry = std::make_unique<Entry>();
    entry->format = format;
    // An entry is kept only once its texture exists, so a failure is tried again next
    // time instead of serving no texture for that format from then on.
    const TextureFormatPick pick =
        find_texture_format(device, D3DRTYPE_TEXTURE, D3DUSAGE_RENDERTARGET, format.pixel_format);
    HRESULT result = device.device()->CreateTexture(format.width, format.height, 1, D3DUSAGE_RENDERTARGET,
                                                    pick.format, D3DPOOL_DEFAULT, entry->texture.out(), nullptr);
    if (FAILED(result))
        throw D3DCallFailedException("CreateTexture() failed in D3DRenderTargetDoubleBufferCache.", result);
    result = entry->texture.get()->GetSurfaceLevel(0, entry->surface.out());
    if (FAILED(result))
        throw D3DCallFailedException("GetSurfaceLevel() failed in D3DRenderTargetDoubleBufferCache.", result);
    _total += bytes_per_pixel(format.pixel_format) * format.width * format.height;
    _entries.push_back(std::move(entry));
    return *_entries.back();
}

IDirect3DBaseTexture9* D3DRenderTargetDoubleBufferCache::get_copy(D3DSimpleRenderTarget& target,
                                                                  D3DRenderDevice& device, bool copy,
                                                                  ShaderParameterSource* source) {
    Entry& entry = entry_for(target.target(), device);
    if (!copy)
        return entry.texture.get();
    if (_resolve_limit != -1 && _copy_count >= _resolve_limit)
        return entry.texture.get();
    ++_copy_count;

    if (source && source->bounding_volume_source() && _copy_count != _resolve_limit) {
        const ImageFormat& format = target.target().description();
        RECT rectangle{};
        if (screen_rectangle(*source, format.width, format.height, rectangle)) {
            const HRESULT result = device.device()->StretchRect(target.d3d_surface(), &rectangle,
                                                                entry.surface.get(), &rectangle, D3DTEXF_POINT);
            if (FAILED(result))
                throw D3DCallFailedException("StretchRect() failed in D3DRenderTargetDoubleBufferCache.", result);
        }
        return entry.texture.get();
    }
    const HRESULT result =
        device.device()->StretchRect(target.d3d_surface(), nullptr, entry.surface.get(), nullptr, D3DTEXF_POINT);
    if (FAILED(result))
        throw D3DCallFailedException("StretchRect() failed in D3DRenderTargetDoubleBufferCache.", result);
    return entry.texture.get();
}

bool screen_rectangle(ShaderParameterSource& source, uint32_t width, uint32_t height, RECT& rectangle) {
    BoundingVolumeSP* volume = source.bounding_volume_source();
    if (!volume)
        return false;
    Matrix4 world = Matrix4::identity();
    Matrix4 view = Matrix4::identity();
    Matrix4 projection = Matrix4::identity();
    if (TransformSP* transform = source.transform_source()) {
        world = transform->world();
        view = transform->view();
        projection = transform->projection();
    }
    const Matrix4 to_view = world * view;
    const OOBB& box = volume->bounding_box();
    const float(&p)[4][4] = projection.m;

    float min_x = 1.0f, max_x = -1.0f, min_y = 1.0f, max_y = -1.0f;
    for (int k = 0; k < 8; ++k) {
        const Vector3 corner = to_view.transform_point(box.corner(k));
        // y is negated so that the rectangle's rows count down from the top of the target.
        const float x = corner.x, y = -corner.y, z = corner.z;
        float sx = x * p[0][0] + y * p[1][0] + z * p[2][0] + p[3][0];
        float sy = x * p[0][1] + y * p[1][1] + z * p[2][1] + p[3][1];
        const float d = x * p[0][2] + y * p[1][2] + z * p[2][2] + p[3][2];
        if (p[2][3] == 1.0f && d != 0.0f) {
            sx /= std::fabs(d);
            sy /= std::fabs(d);
        }
        if (d < 0.0f) {
            // Behind the camera: the screen edge in the direction of the signs.
            sx = sx > 0.0f ? 1.0f : -1.0f;
            sy = sy > 0.0f ? 1.0f : -1.0f;
        }
        min_x = std::min(min_x, sx);
        max_x = std::max(max_x, sx);
        min_y = std::min(min_y, sy);
        max_y = std::max(max_y, sy);
    }
    auto clamp_unit = [](float v) { return std::clamp(v, -1.0f, 1.0f); };
    min_x = clamp_unit(min_x);
    max_x = clamp_unit(max_x);
    min_y = clamp_unit(min_y);
    max_y = clamp_unit(max_y);
    INT left = INT((min_x + 1.0f) * 0.5f * float(width));
    INT right = INT((max_x + 1.0f) * 0.5f * float(width));
    INT top = INT((min_y + 1.0f) * 0.5f * float(height));
    INT bottom = INT((max_y + 1.0f) * 0.5f * float(height));
    if (left == right || top == bottom)
        return false;
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    rectangle = {left, top, right, bottom};
    return true;
}

} // namespace kvl::wd3d
