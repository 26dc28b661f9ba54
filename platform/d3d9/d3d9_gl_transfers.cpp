// Copies between surfaces: render-target read-back, StretchRect, and the updates from
// system memory into the default pool.
#include "platform/d3d9/d3d9_gl_device.h"

#include <epoxy/gl.h>

namespace d3d9::gl {

namespace {

bool rect_fits(const RECT& rect, UINT width, UINT height) {
    return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
           UINT(rect.right) <= width && UINT(rect.bottom) <= height;
}

RECT whole(const GlSurface& surface) { return {0, 0, INT(surface.width()), INT(surface.height())}; }

} // namespace

HRESULT GlDevice::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                     IDirect3DSurface9** surface, void*) {
    check_thread();
    const FormatInfo* info = find_format(format);
    if (!surface || !info || !info->render_target || width == 0 || height == 0)
        return D3DERR_INVALIDCALL;
    *surface = new GlSurface(this, *info, width, height, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                             info->internal_format ? GlSurface::Storage::texture : GlSurface::Storage::none);
    return D3D_OK;
}

HRESULT GlDevice::GetRenderTargetData(IDirect3DSurface9* render_target, IDirect3DSurface9* destination) {
    check_thread();
    auto* source = static_cast<GlSurface*>(render_target);
    auto* target = static_cast<GlSurface*>(destination);
    if (!source || !target || !source->gl_texture() || source->format().compressed || source->format().depth ||
        source->width() != target->width() || source->height() != target->height())
        return D3DERR_INVALIDCALL;
    // Into a plain system-memory surface, or a level of a system-memory texture (its
    // copy, which later locks hand out; read-only, so unlocking uploads nothing).
    uint8_t* destination_bytes = nullptr;
    TextureStore* store = target->store();
    if (target->in_memory()) {
        destination_bytes = target->memory();
    } else if (store && store->pool() == D3DPOOL_SYSTEMMEM) {
        D3DLOCKED_RECT locked{};
        if (FAILED(store->lock(target->face(), target->level(), &locked, nullptr, D3DLOCK_READONLY)))
            return D3DERR_INVALIDCALL;
        destination_bytes = static_cast<uint8_t*>(locked.pBits);
    } else {
        return D3DERR_INVALIDCALL;
    }
    const FormatInfo& from = source->format();
    const FormatInfo& to = target->format();
    // A8R8G8B8 and X8R8G8B8 read into each other; other formats only into their own.
    const bool eight_bit_colours = from.internal_format == GL_RGBA8 && to.internal_format == GL_RGBA8;
    if (from.format != to.format && !eight_bit_colours) {
        if (!target->in_memory())
            store->unlock(target->face(), target->level());
        return D3DERR_INVALIDCALL;
    }
    pause_srgb_write();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _read_framebuffer);
    attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, source);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL's first row is the image's top, so the rows come out in Direct3D's order.
    glReadPixels(0, 0, GLsizei(source->width()), GLsizei(source->height()), to.pixel_format, to.pixel_type,
                 destination_bytes);
    attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, nullptr);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _framebuffer);
    resume_srgb_write();
    if (eight_bit_colours && (opaque(from) || opaque(to))) {
        uint8_t* pixel = destination_bytes;
        for (size_t i = 0, n = size_t(source->width()) * source->height(); i < n; ++i, pixel += 4)
            pixel[3] = 0xFF;
    }
    if (!target->in_memory())
        store->unlock(target->face(), target->level());
    return D3D_OK;
}

HRESULT GlDevice::StretchRect(IDirect3DSurface9* source_surface, const RECT* source_rect,
                              IDirect3DSurface9* destination_surface, const RECT* destination_rect,
                              D3DTEXTUREFILTERTYPE filter) {
    check_thread();
    auto* source = static_cast<GlSurface*>(source_surface);
    auto* target = static_cast<GlSurface*>(destination_surface);
    if (!source || !target || source == target || !source->gl_texture() || !target->gl_texture() ||
        source->format().compressed || target->format().compressed)
        return D3DERR_INVALIDCALL;
    const RECT from = source_rect ? *source_rect : whole(*source);
    const RECT to = destination_rect ? *destination_rect : whole(*target);
    if (!rect_fits(from, source->width(), source->height()) || !rect_fits(to, target->width(), target->height()))
        return D3DERR_INVALIDCALL;
    const bool depth = source->format().depth;
    GLbitfield mask = GL_COLOR_BUFFER_BIT;
    if (depth) {
        // Depth copies whole surfaces of one format, unscaled, as on Direct3D 9.
        if (source->format().format != target->format().format || source_rect || destination_rect ||
            source->width() != target->width() || source->height() != target->height())
            return D3DERR_INVALIDCALL;
        mask = GL_DEPTH_BUFFER_BIT | (source->format().stencil ? GL_STENCIL_BUFFER_BIT : 0);
    } else if (target->format().depth || !(target->usage() & D3DUSAGE_RENDERTARGET)) {
        return D3DERR_INVALIDCALL;
    }
    const GLenum colour = GL_COLOR_ATTACHMENT0;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, _read_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, _copy_framebuffer);
    if (depth) {
        attach(GL_READ_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, source);
        attach(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, target);
        if (source->format().stencil) {
            attach(GL_READ_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, source);
            attach(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, target);
        }
        glReadBuffer(GL_NONE);
        glDrawBuffer(GL_NONE);
    } else {
        attach(GL_READ_FRAMEBUFFER, colour, source);
        attach(GL_DRAW_FRAMEBUFFER, colour, target);
        glReadBuffer(colour);
        glDrawBuffer(colour);
    }
    // A copy is not a draw: no scissor, masks or sRGB conversion.
    pause_srgb_write();
    glDisable(GL_SCISSOR_TEST);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFFFFFFFFu);
    // Both keep their top row first, so rectangles pass as they are.
    glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right, to.bottom, mask,
                      !depth && filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    for (GLenum framebuffer : {GL_READ_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER}) {
        attach(framebuffer, colour, nullptr);
        attach(framebuffer, GL_DEPTH_ATTACHMENT, nullptr);
        attach(framebuffer, GL_STENCIL_ATTACHMENT, nullptr);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, _framebuffer);
    for (DWORD state : {D3DRS_SCISSORTESTENABLE, D3DRS_COLORWRITEENABLE, D3DRS_ZWRITEENABLE, D3DRS_STENCILENABLE,
                        D3DRS_SRGBWRITEENABLE})
        apply_render_state(D3DRENDERSTATETYPE(state));
    return D3D_OK;
}

HRESULT GlDevice::UpdateSurface(IDirect3DSurface9* source_surface, const RECT* source_rect,
                                IDirect3DSurface9* destination_surface, const POINT* destination_point) {
    check_thread();
    auto* source = static_cast<GlSurface*>(source_surface);
    auto* target = static_cast<GlSurface*>(destination_surface);
    if (!source || !target || !source->in_memory() || source->pool() != D3DPOOL_SYSTEMMEM ||
        target->pool() != D3DPOOL_DEFAULT || !target->gl_texture() || target->format().depth ||
        source->format().format != target->format().format)
        return D3DERR_INVALIDCALL;
    const FormatInfo& format = source->format();
    const RECT from = source_rect ? *source_rect : whole(*source);
    const POINT at = destination_point ? *destination_point : POINT{0, 0};
    const RECT to = {at.x, at.y, at.x + (from.right - from.left), at.y + (from.bottom - from.top)};
    if (!rect_fits(from, source->width(), source->height()) || !rect_fits(to, target->width(), target->height()))
        return D3DERR_INVALIDCALL;
    if (format.compressed && ((from.left | from.top | to.left | to.top) & 3))
        return D3DERR_INVALIDCALL;
    const UINT pitch = row_pitch(format, source->width());
    const size_t offset = format.compressed
                              ? size_t(from.top / 4) * pitch + size_t(from.left / 4) * format.block_bytes
                              : size_t(from.top) * pitch + size_t(from.left) * format.block_bytes;
    const unsigned target_kind = target->store() ? target->store()->gl_target() : GL_TEXTURE_2D;
    upload_image(target_kind, target->gl_image_target(), target->gl_texture(), target->level(), format,
                 UINT(to.left), UINT(to.top), UINT(to.right - to.left), UINT(to.bottom - to.top),
                 source->memory() + offset, pitch);
    return D3D_OK;
}

HRESULT GlDevice::UpdateTexture(IDirect3DBaseTexture9* source_texture, IDirect3DBaseTexture9* destination_texture) {
    check_thread();
    TextureStore* source = texture_store(source_texture);
    TextureStore* target = texture_store(destination_texture);
    if (!source || !target || source->pool() != D3DPOOL_SYSTEMMEM || target->pool() != D3DPOOL_DEFAULT ||
        source->gl_target() != target->gl_target() || source->format().format != target->format().format)
        return D3DERR_INVALIDCALL;
    // The source may have more levels: the one of the destination's size comes first.
    UINT first = 0;
    while (first < source->levels() && (source->width(first) != target->width(0) ||
                                        source->height(first) != target->height(0) ||
                                        source->depth(first) != target->depth(0)))
        ++first;
    if (first == source->levels() || source->levels() - first < target->levels())
        return D3DERR_INVALIDCALL;
    // Levels never written hold nothing to copy.
    for (UINT face = 0; face < target->faces(); ++face)
        for (UINT level = 0; level < target->levels(); ++level)
            if (const LevelBytes* pixels = source->copy(face, first + level))
                target->upload_level(face, level, pixels->data());
    return D3D_OK;
}

} // namespace d3d9::gl
