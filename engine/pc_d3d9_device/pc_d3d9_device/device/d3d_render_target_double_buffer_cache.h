#pragma once
// Temporary copies of render targets that are sampled while bound for drawing: one
// per distinct (format, size, pitch), made with StretchRect, limited per layer by
// "win32_max_resolves".
#include "pc_d3d9_device/resources/d3d_texture.h"

#include "korvelx/image/pixel_format.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kvl {
class RenderTarget;
class ShaderParameterSource;
} // namespace kvl

namespace kvl::wd3d {

class D3DRenderDevice;
class D3DSimpleRenderTarget;

class D3DRenderTargetDoubleBufferCache {
public:
    // The process-wide cache, made on first use.
    static D3DRenderTargetDoubleBufferCache& instance();

    // The temporary texture for the target's format; with copy, the target (or the
    // drawn item's screen rectangle of it) is copied into it first.
    d3d9::IDirect3DBaseTexture9* get_copy(D3DSimpleRenderTarget& target, D3DRenderDevice& device, bool copy,
                                          ShaderParameterSource* source);
    // -1 is no limit; the count starts again.
    void set_resolve_limit(int32_t limit) {
        _resolve_limit = limit;
        _copy_count = 0;
    }
    void release_all();

    int32_t resolve_limit() const { return _resolve_limit; }
    int32_t copy_count() const { return _copy_count; }
    uint32_t total() const { return _total; }
    size_t entry_count() const { return _entries.size(); }

private:
    struct Entry {
        ImageFormat format;
        D3DReference<d3d9::IDirect3DTexture9> texture;
        D3DReference<d3d9::IDirect3DSurface9> surface;
    };
    Entry& entry_for(RenderTarget& target, D3DRenderDevice& device);

    std::vector<std::unique_ptr<Entry>> _entries;
    uint32_t _total = 0;
    int32_t _resolve_limit = -1;
    int32_t _copy_count = 0;
};

// The pixel rectangle of the target that the item's box covers on screen; false when
// it is empty.
bool screen_rectangle(ShaderParameterSource& source, uint32_t width, uint32_t height, d3d9::RECT& rectangle);

} // namespace kvl::wd3d
