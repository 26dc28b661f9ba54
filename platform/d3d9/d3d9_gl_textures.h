#pragma once
// Textures (2-D, cube, volume) and surfaces over GL textures.
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_gl_formats.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

namespace d3d9::gl {

// A level's copy: zero until written. calloc hands out fresh pages as the system zeroed
// them and clears only reused blocks; kept out of the engine's heap, which commits and
// releases every block this large on its own.
class LevelBytes {
public:
    bool empty() const { return _size == 0; }
    uint8_t* data() { return _bytes.get(); }
    const uint8_t* data() const { return _bytes.get(); }
    // Replaces the bytes with `size` zero bytes.
    void assign_zeros(size_t size) {
        void* block = std::calloc(std::max<size_t>(size, 1), 1);
        if (!block)
            throw std::bad_alloc();
        _bytes.reset(static_cast<uint8_t*>(block));
        _size = size;
    }
    void clear() {
        _bytes.reset();
        _size = 0;
    }

private:
    struct Free {
        void operator()(uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<uint8_t[], Free> _bytes;
    size_t _size = 0;
};

class GlDevice;
class GlSurface;

template <class Interface>
class RefCounted : public Interface {
public:
    DWORD AddRef() override { return ++_references; }
    DWORD Release() override {
        const DWORD left = --_references;
        if (left == 0)
            delete this;
        return left;
    }

private:
    std::atomic<DWORD> _references{1};
};

// The GL texture of any kind and the copies of its locked levels. Managed and
// system-memory textures keep each level's copy; default-pool ones drop it after unlock.
class TextureStore {
public:
    // target: GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP or GL_TEXTURE_3D.
    TextureStore(GlDevice* device, const FormatInfo& format, unsigned target, UINT width, UINT height, UINT depth,
                 UINT levels, DWORD usage, D3DPOOL pool);
    ~TextureStore();
    // Deletes the GL texture while the device is certainly alive.
    void destroy();
    // For a texture's destructor: unbinds the texture and its surfaces from the
    // device, deletes the GL texture and lets go of the device.
    void destroy_for(const void* texture, std::vector<std::unique_ptr<GlSurface>>& surfaces);
    // GetDevice: the device with a reference.
    HRESULT hand_out_device(IDirect3DDevice9** device) const;
    TextureStore(const TextureStore&) = delete;
    TextureStore& operator=(const TextureStore&) = delete;

    HRESULT lock(UINT face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags);
    HRESULT lock_box(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags);
    HRESULT unlock(UINT face, UINT level);
    // Writes a rectangle of a level from rows of the given pitch (whole blocks when compressed).
    void upload(UINT face, UINT level, UINT x, UINT y, UINT width, UINT height, const uint8_t* data, UINT pitch);
    // Writes a whole level (every slice of a volume) from tightly packed rows.
    void upload_level(UINT face, UINT level, const uint8_t* data);
    // The last written copy of a level, or null (system-memory textures are read from it).
    const LevelBytes* copy(UINT face, UINT level) const;

    GlDevice* device() const { return _device; }
    unsigned gl_name() const { return _name; }
    // The sRGB view of the texture, made on first use; 0 for formats without one.
    unsigned srgb_view();
    unsigned gl_target() const { return _target; }
    // The GL target of a face's images (cube faces have their own).
    unsigned face_target(UINT face) const;
    const FormatInfo& format() const { return *_format; }
    UINT levels() const { return _levels; }
    UINT faces() const { return _faces; }
    UINT width(UINT level) const { return std::max(1u, _width >> level); }
    UINT height(UINT level) const { return std::max(1u, _height >> level); }
    UINT depth(UINT level) const { return std::max(1u, _depth >> level); }
    DWORD usage() const { return _usage; }
    D3DPOOL pool() const { return _pool; }
    bool lockable() const;

private:
    struct Level {
        LevelBytes copy;
        bool locked = false;
        bool read_only = false;
    };
    Level& level_state(UINT face, UINT level) { return _level_state[face * _levels + level]; }
    void allocate();

    GlDevice* _device;
    const FormatInfo* _format;
    unsigned _target;
    UINT _width, _height, _depth, _levels, _faces;
    DWORD _usage;
    D3DPOOL _pool;
    unsigned _name = 0;
    unsigned _srgb_view = 0;
    bool _destroyed = false;
    std::vector<Level> _level_state;
};

class GlSurface final : public IDirect3DSurface9 {
public:
    // A face level of a texture: its references are the texture's.
    GlSurface(IDirect3DBaseTexture9* container, TextureStore* store, UINT face, UINT level);
    // A surface of its own: a GL texture (render target, depth-stencil), memory, or
    // nothing at all (the colourless target). A device's own surface (back buffer,
    // automatic depth) holds no device reference.
    enum class Storage { texture, memory, none };
    GlSurface(GlDevice* device, const FormatInfo& format, UINT width, UINT height, DWORD usage, D3DPOOL pool,
              Storage storage, bool holds_device = true);
    ~GlSurface() override;

    DWORD AddRef() override;
    DWORD Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    const FormatInfo& format() const { return *_format; }
    UINT width() const { return _width; }
    UINT height() const { return _height; }
    DWORD usage() const { return _usage; }
    D3DPOOL pool() const { return _pool; }
    // The GL texture, image target and level holding the pixels; 0 for memory or none.
    unsigned gl_texture() const;
    // The same pixels through an sRGB view (0 when the format has none).
    unsigned gl_srgb_texture();
    unsigned gl_image_target() const;
    UINT level() const { return _level; }
    UINT face() const { return _face; }
    TextureStore* store() const { return _store; }
    uint8_t* memory() { return _memory.data(); }
    bool in_memory() const { return !_memory.empty(); }

private:
    GlDevice* _device = nullptr;
    IDirect3DBaseTexture9* _container = nullptr;
    TextureStore* _store = nullptr;
    const FormatInfo* _format = nullptr;
    UINT _width = 0, _height = 0, _face = 0, _level = 0;
    DWORD _usage = 0;
    D3DPOOL _pool = D3DPOOL_DEFAULT;
    unsigned _texture = 0;
    unsigned _srgb_view = 0;
    std::vector<uint8_t> _memory;
    std::atomic<DWORD> _references{1};
    bool _locked = false;
    bool _holds_device = true;
};

class GlTexture final : public RefCounted<IDirect3DTexture9> {
public:
    GlTexture(GlDevice* device, const FormatInfo& format, UINT width, UINT height, UINT levels, DWORD usage,
              D3DPOOL pool);
    ~GlTexture() override;

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return _store.levels(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    TextureStore& store() { return _store; }

private:
    TextureStore _store;
    std::vector<std::unique_ptr<GlSurface>> _surfaces;
};

class GlCubeTexture final : public RefCounted<IDirect3DCubeTexture9> {
public:
    GlCubeTexture(GlDevice* device, const FormatInfo& format, UINT edge, UINT levels, DWORD usage, D3DPOOL pool);
    ~GlCubeTexture() override;

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return _store.levels(); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;

    TextureStore& store() { return _store; }

private:
    TextureStore _store;
    std::vector<std::unique_ptr<GlSurface>> _surfaces; // face * levels + level
};

class GlVolumeTexture final : public RefCounted<IDirect3DVolumeTexture9> {
public:
    GlVolumeTexture(GlDevice* device, const FormatInfo& format, UINT width, UINT height, UINT depth, UINT levels,
                    DWORD usage, D3DPOOL pool);
    ~GlVolumeTexture() override;

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    DWORD GetLevelCount() override { return _store.levels(); }
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
    HRESULT UnlockBox(UINT level) override;

    TextureStore& store() { return _store; }

private:
    TextureStore _store;
};

// Writes a rectangle of one image of a GL texture (image: the target, or a cube face's).
void upload_image(unsigned target, unsigned image, unsigned name, UINT level, const FormatInfo& format, UINT x,
                  UINT y, UINT width, UINT height, const uint8_t* data, UINT pitch);

// The store behind any of the layer's textures.
TextureStore* texture_store(IDirect3DBaseTexture9* texture);

} // namespace d3d9::gl
