// Textures and surfaces over GL textures.
#include "platform/d3d9/d3d9_gl_device.h"

#include <epoxy/gl.h>

namespace d3d9::gl {

namespace {

bool rect_inside(const RECT* rect, UINT width, UINT height) {
    return !rect || (rect->left >= 0 && rect->top >= 0 && rect->left <= rect->right && rect->top <= rect->bottom &&
                     UINT(rect->right) <= width && UINT(rect->bottom) <= height);
}

bool box_inside(const D3DBOX* box, UINT width, UINT height, UINT depth) {
    return !box || (box->Left <= box->Right && box->Top <= box->Bottom && box->Front <= box->Back &&
                    box->Right <= width && box->Bottom <= height && box->Back <= depth);
}

// Offset of a rectangle's first byte in a locked level.
size_t rect_offset(const FormatInfo& info, UINT pitch, const RECT* rect) {
    if (!rect)
        return 0;
    if (info.compressed)
        return size_t(rect->top / 4) * pitch + size_t(rect->left / 4) * info.block_bytes;
    return size_t(rect->top) * pitch + size_t(rect->left) * info.block_bytes;
}

unsigned make_plain_texture(const FormatInfo& info, UINT width, UINT height) {
    unsigned name = 0;
    glGenTextures(1, &name);
    use_scratch_texture_unit();
    glBindTexture(GL_TEXTURE_2D, name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Views need immutable storage.
    if (srgb_capable(info))
        glTexStorage2D(GL_TEXTURE_2D, 1, info.internal_format, GLsizei(width), GLsizei(height));
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GLint(info.internal_format), GLsizei(width), GLsizei(height), 0,
                     info.pixel_format, info.pixel_type, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    return name;
}

} // namespace

// The store.

TextureStore::TextureStore(GlDevice* device, const FormatInfo& format, unsigned target, UINT width, UINT height,
                           UINT depth, UINT levels, DWORD usage, D3DPOOL pool)
    : _device(device), _format(&format), _target(target), _width(width), _height(height), _depth(depth),
      _levels(levels), _faces(target == GL_TEXTURE_CUBE_MAP ? 6 : 1), _usage(usage), _pool(pool) {
    _level_state.resize(size_t(_faces) * _levels);
    // A colourless target ("NULL") has no pixels to hold.
    if (_format->internal_format)
        allocate();
    if (_pool == D3DPOOL_DEFAULT)
        _device->count_default_resource(+1);
}

TextureStore::~TextureStore() { destroy(); }

void TextureStore::destroy() {
    if (_destroyed)
        return;
    _destroyed = true;
    if (_device->on_device_thread()) {
        glDeleteTextures(1, &_name);
        if (_srgb_view)
            glDeleteTextures(1, &_srgb_view);
    }
    _name = _srgb_view = 0;
    if (_pool == D3DPOOL_DEFAULT)
        _device->count_default_resource(-1);
}

void TextureStore::allocate() {
    glGenTextures(1, &_name);
    use_scratch_texture_unit();
    glBindTexture(_target, _name);
    glTexParameteri(_target, GL_TEXTURE_MAX_LEVEL, GLint(_levels - 1));
    static const GLenum parameters[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B,
                                         GL_TEXTURE_SWIZZLE_A};
    // A swizzle is all four sources (GL_ZERO is 0) or none.
    const unsigned* swizzle = _format->swizzle;
    if (swizzle[0] || swizzle[1] || swizzle[2] || swizzle[3])
        for (int i = 0; i < 4; ++i)
            glTexParameteri(_target, parameters[i], GLint(swizzle[i]));
    const GLenum internal = _format->internal_format;
    // Views need immutable storage.
    if (srgb_capable(*_format)) {
        if (_target == GL_TEXTURE_3D)
            glTexStorage3D(_target, GLsizei(_levels), internal, GLsizei(_width), GLsizei(_height), GLsizei(_depth));
        else
            glTexStorage2D(_target, GLsizei(_levels), internal, GLsizei(_width), GLsizei(_height));
        glBindTexture(_target, 0);
        return;
    }
    for (UINT face = 0; face < _faces; ++face)
        for (UINT level = 0; level < _levels; ++level) {
            const GLsizei w = GLsizei(width(level)), h = GLsizei(height(level)), d = GLsizei(depth(level));
            const GLenum image = face_target(face);
            if (_target == GL_TEXTURE_3D)
                glTexImage3D(image, GLint(level), GLint(internal), w, h, d, 0, _format->pixel_format,
                             _format->pixel_type, nullptr);
            else if (_format->compressed)
                glCompressedTexImage2D(image, GLint(level), internal, w, h, 0,
                                       GLsizei(level_bytes(*_format, UINT(w), UINT(h))), nullptr);
            else
                glTexImage2D(image, GLint(level), GLint(internal), w, h, 0, _format->pixel_format,
                             _format->pixel_type, nullptr);
        }
    glBindTexture(_target, 0);
}

unsigned TextureStore::srgb_view() {
    if (!_srgb_view && _name)
        _srgb_view = make_srgb_view(*_format, _target, _name, _levels, _faces);
    return _srgb_view;
}

unsigned TextureStore::face_target(UINT face) const {
    return _target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + face : _target;
}

bool TextureStore::lockable() const {
    if (_usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
        return false;
    return _pool != D3DPOOL_DEFAULT || (_usage & D3DUSAGE_DYNAMIC);
}

HRESULT TextureStore::lock(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    _device->check_thread();
    if (face >= _faces || level >= _levels || !locked || !lockable() || _target == GL_TEXTURE_3D)
        return D3DERR_INVALIDCALL;
    Level& state = level_state(face, level);
    if (state.locked || !rect_inside(rect, width(level), height(level)))
        return D3DERR_INVALIDCALL;
    // The copy is what the application last wrote; a default-pool texture starts empty.
    if (state.copy.empty())
        state.copy.assign_zeros(level_bytes(*_format, width(level), height(level)));
    const UINT pitch = row_pitch(*_format, width(level));
    locked->Pitch = INT(pitch);
    locked->pBits = state.copy.data() + rect_offset(*_format, pitch, rect);
    state.locked = true;
    state.read_only = (flags & D3DLOCK_READONLY) != 0;
    return D3D_OK;
}

HRESULT TextureStore::lock_box(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
    _device->check_thread();
    if (level >= _levels || !locked || !lockable() || _target != GL_TEXTURE_3D)
        return D3DERR_INVALIDCALL;
    Level& state = level_state(0, level);
    if (state.locked || !box_inside(box, width(level), height(level), depth(level)))
        return D3DERR_INVALIDCALL;
    const UINT pitch = row_pitch(*_format, width(level));
    const UINT slice = pitch * height(level);
    if (state.copy.empty())
        state.copy.assign_zeros(size_t(slice) * depth(level));
    locked->RowPitch = INT(pitch);
    locked->SlicePitch = INT(slice);
    locked->pBits = state.copy.data() +
                    (box ? size_t(box->Front) * slice + size_t(box->Top) * pitch + size_t(box->Left) * _format->block_bytes
                         : 0);
    state.locked = true;
    state.read_only = (flags & D3DLOCK_READONLY) != 0;
    return D3D_OK;
}

HRESULT TextureStore::unlock(UINT face, UINT level) {
    _device->check_thread();
    if (face >= _faces || level >= _levels || !level_state(face, level).locked)
        return D3DERR_INVALIDCALL;
    Level& state = level_state(face, level);
    state.locked = false;
    if (state.read_only)
        return D3D_OK;
    upload_level(face, level, state.copy.data());
    if (_pool == D3DPOOL_DEFAULT)
        state.copy.clear();
    return D3D_OK;
}

void TextureStore::upload(UINT face, UINT level, UINT x, UINT y, UINT w, UINT h, const uint8_t* data, UINT pitch) {
    upload_image(_target, face_target(face), _name, level, *_format, x, y, w, h, data, pitch);
}

void TextureStore::upload_level(UINT face, UINT level, const uint8_t* data) {
    if (_target != GL_TEXTURE_3D) {
        upload(face, level, 0, 0, width(level), height(level), data, row_pitch(*_format, width(level)));
        return;
    }
    // Rows and slices go up top first, front first.
    use_scratch_texture_unit();
    glBindTexture(GL_TEXTURE_3D, _name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage3D(GL_TEXTURE_3D, GLint(level), 0, 0, 0, GLsizei(width(level)), GLsizei(height(level)),
                    GLsizei(depth(level)), _format->pixel_format, _format->pixel_type, data);
    glBindTexture(GL_TEXTURE_3D, 0);
}

void upload_image(unsigned target, unsigned image, unsigned name, UINT level, const FormatInfo& format, UINT x,
                  UINT y, UINT w, UINT h, const uint8_t* data, UINT pitch) {
    // Rows go up top first: the layer keeps GL's first row as the image's top.
    use_scratch_texture_unit();
    glBindTexture(target, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (format.compressed) {
        const UINT block_rows = std::max(1u, (h + 3) / 4), row_bytes = row_pitch(format, w);
        std::vector<uint8_t> packed;
        if (pitch != row_bytes) {
            packed.resize(size_t(row_bytes) * block_rows);
            for (UINT row = 0; row < block_rows; ++row)
                std::copy_n(data + size_t(row) * pitch, row_bytes, packed.data() + size_t(row) * row_bytes);
            data = packed.data();
        }
        glCompressedTexSubImage2D(image, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h),
                                  format.internal_format, GLsizei(size_t(row_bytes) * block_rows), data);
    } else {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / format.block_bytes));
        glTexSubImage2D(image, GLint(level), GLint(x), GLint(y), GLsizei(w), GLsizei(h), format.pixel_format,
                        format.pixel_type, data);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
    glBindTexture(target, 0);
}

const LevelBytes* TextureStore::copy(UINT face, UINT level) const {
    const Level& state = _level_state[face * _levels + level];
    return state.copy.empty() ? nullptr : &state.copy;
}

TextureStore* texture_store(IDirect3DBaseTexture9* texture) {
    if (!texture)
        return nullptr;
    switch (texture->GetType()) {
    case D3DRTYPE_TEXTURE: return &static_cast<GlTexture*>(texture)->store();
    case D3DRTYPE_CUBETEXTURE: return &static_cast<GlCubeTexture*>(texture)->store();
    case D3DRTYPE_VOLUMETEXTURE: return &static_cast<GlVolumeTexture*>(texture)->store();
    default: return nullptr;
    }
}

// Surfaces.

GlSurface::GlSurface(IDirect3DBaseTexture9* container, TextureStore* store, UINT face, UINT level)
    : _device(store->device()), _container(container), _store(store), _format(&store->format()),
      _width(store->width(level)), _height(store->height(level)), _face(face), _level(level),
      _usage(store->usage()), _pool(store->pool()) {}

GlSurface::GlSurface(GlDevice* device, const FormatInfo& format, UINT width, UINT height, DWORD usage, D3DPOOL pool,
                     Storage storage, bool holds_device)
    : _device(device), _format(&format), _width(width), _height(height), _usage(usage), _pool(pool),
      _holds_device(holds_device) {
    if (storage == Storage::memory)
        _memory.assign(level_bytes(format, width, height), 0);
    else if (storage == Storage::texture && format.internal_format)
        _texture = make_plain_texture(format, width, height);
    if (_holds_device) {
        _device->AddRef();
        if (_pool == D3DPOOL_DEFAULT)
            _device->count_default_resource(+1);
    }
}

GlSurface::~GlSurface() {
    if (_container)
        return;
    _device->unbind(this);
    if (_texture && _device->on_device_thread()) {
        glDeleteTextures(1, &_texture);
        if (_srgb_view)
            glDeleteTextures(1, &_srgb_view);
    }
    if (_holds_device) {
        if (_pool == D3DPOOL_DEFAULT)
            _device->count_default_resource(-1);
        _device->Release();
    }
}

DWORD GlSurface::AddRef() {
    if (_container)
        return _container->AddRef();
    return ++_references;
}

DWORD GlSurface::Release() {
    if (_container)
        return _container->Release();
    const DWORD left = --_references;
    if (left == 0)
        delete this;
    return left;
}

HRESULT GlSurface::GetDevice(IDirect3DDevice9** device) {
    if (!device)
        return D3DERR_INVALIDCALL;
    _device->AddRef();
    *device = _device;
    return D3D_OK;
}

HRESULT GlSurface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = {_format->format, D3DRTYPE_SURFACE, _usage, _pool, D3DMULTISAMPLE_NONE, 0, _width, _height};
    return D3D_OK;
}

HRESULT GlSurface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (_store)
        return _store->lock(_face, _level, locked, rect, flags);
    if (!locked || _memory.empty() || _locked || !rect_inside(rect, _width, _height))
        return D3DERR_INVALIDCALL;
    const UINT pitch = row_pitch(*_format, _width);
    locked->Pitch = INT(pitch);
    locked->pBits = _memory.data() + rect_offset(*_format, pitch, rect);
    _locked = true;
    return D3D_OK;
}

HRESULT GlSurface::UnlockRect() {
    if (_store)
        return _store->unlock(_face, _level);
    if (!_locked)
        return D3DERR_INVALIDCALL;
    _locked = false;
    return D3D_OK;
}

unsigned GlSurface::gl_texture() const { return _store ? _store->gl_name() : _texture; }

unsigned GlSurface::gl_srgb_texture() {
    if (_store)
        return _store->srgb_view();
    if (!_srgb_view && _texture)
        _srgb_view = make_srgb_view(*_format, GL_TEXTURE_2D, _texture, 1, 1);
    return _srgb_view;
}

unsigned GlSurface::gl_image_target() const { return _store ? _store->face_target(_face) : GL_TEXTURE_2D; }

// Textures.

void TextureStore::destroy_for(const void* texture, std::vector<std::unique_ptr<GlSurface>>& surfaces) {
    GlDevice* device = _device;
    device->unbind(texture);
    for (auto& surface : surfaces)
        device->unbind(surface.get());
    surfaces.clear();
    destroy();
    device->Release();
}

HRESULT TextureStore::hand_out_device(IDirect3DDevice9** device) const {
    if (!device)
        return D3DERR_INVALIDCALL;
    _device->AddRef();
    *device = _device;
    return D3D_OK;
}

GlTexture::GlTexture(GlDevice* device, const FormatInfo& format, UINT width, UINT height, UINT levels, DWORD usage,
                     D3DPOOL pool)
    : _store(device, format, GL_TEXTURE_2D, width, height, 1, levels, usage, pool) {
    for (UINT level = 0; level < levels; ++level)
        _surfaces.push_back(std::make_unique<GlSurface>(this, &_store, 0, level));
    device->AddRef();
}

GlTexture::~GlTexture() { _store.destroy_for(this, _surfaces); }

HRESULT GlTexture::GetDevice(IDirect3DDevice9** device) { return _store.hand_out_device(device); }

HRESULT GlTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= _store.levels())
        return D3DERR_INVALIDCALL;
    return _surfaces[level]->GetDesc(desc);
}

HRESULT GlTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (level >= _store.levels() || !surface)
        return D3DERR_INVALIDCALL;
    AddRef();
    *surface = _surfaces[level].get();
    return D3D_OK;
}

HRESULT GlTexture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    return _store.lock(0, level, locked, rect, flags);
}

HRESULT GlTexture::UnlockRect(UINT level) { return _store.unlock(0, level); }

GlCubeTexture::GlCubeTexture(GlDevice* device, const FormatInfo& format, UINT edge, UINT levels, DWORD usage,
                             D3DPOOL pool)
    : _store(device, format, GL_TEXTURE_CUBE_MAP, edge, edge, 1, levels, usage, pool) {
    for (UINT face = 0; face < 6; ++face)
        for (UINT level = 0; level < levels; ++level)
            _surfaces.push_back(std::make_unique<GlSurface>(this, &_store, face, level));
    device->AddRef();
}

GlCubeTexture::~GlCubeTexture() { _store.destroy_for(this, _surfaces); }

HRESULT GlCubeTexture::GetDevice(IDirect3DDevice9** device) { return _store.hand_out_device(device); }

HRESULT GlCubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= _store.levels())
        return D3DERR_INVALIDCALL;
    return _surfaces[level]->GetDesc(desc);
}

HRESULT GlCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) {
    if (face >= 6 || level >= _store.levels() || !surface)
        return D3DERR_INVALIDCALL;
    AddRef();
    *surface = _surfaces[face * _store.levels() + level].get();
    return D3D_OK;
}

HRESULT GlCubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                DWORD flags) {
    return _store.lock(face, level, locked, rect, flags);
}

HRESULT GlCubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) { return _store.unlock(face, level); }

GlVolumeTexture::GlVolumeTexture(GlDevice* device, const FormatInfo& format, UINT width, UINT height, UINT depth,
                                 UINT levels, DWORD usage, D3DPOOL pool)
    : _store(device, format, GL_TEXTURE_3D, width, height, depth, levels, usage, pool) {
    device->AddRef();
}

GlVolumeTexture::~GlVolumeTexture() {
    GlDevice* device = _store.device();
    device->unbind(this);
    _store.destroy();
    device->Release();
}

HRESULT GlVolumeTexture::GetDevice(IDirect3DDevice9** device) { return _store.hand_out_device(device); }

HRESULT GlVolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) {
    if (level >= _store.levels() || !desc)
        return D3DERR_INVALIDCALL;
    *desc = {_store.format().format, D3DRTYPE_VOLUME, _store.usage(), _store.pool(),
             _store.width(level), _store.height(level), _store.depth(level)};
    return D3D_OK;
}

HRESULT GlVolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) {
    return _store.lock_box(level, locked, box, flags);
}

HRESULT GlVolumeTexture::UnlockBox(UINT level) { return _store.unlock(0, level); }

} // namespace d3d9::gl
