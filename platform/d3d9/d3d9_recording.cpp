// The recording twin of the device interface: every call logged with its arguments,
// results from the script, nothing drawn.
#include "platform/d3d9/d3d9_recording.h"

#include "platform/d3d9/d3d9_gl_formats.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <utility>

namespace d3d9::recording {

namespace {

std::atomic<Recording*> current{nullptr};

// Argument text.
std::string num(long long value) { return std::to_string(value); }

std::string hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

std::string flt(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(value));
    return text;
}

std::string format_text(D3DFORMAT format) {
    if (format > 0xFFFF) {
        char code[5] = {};
        std::memcpy(code, &format, 4);
        return "\"" + std::string(code) + "\"";
    }
    return num(format);
}

std::string rect_text(const RECT* rect) {
    if (!rect)
        return "null";
    return "{" + num(rect->left) + ", " + num(rect->top) + ", " + num(rect->right) + ", " + num(rect->bottom) + "}";
}

std::string join(std::initializer_list<std::string> parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

// Every twin object has an id for the log.
class Named {
public:
    virtual ~Named() = default;
    // A reference the twin takes for itself, unlogged.
    virtual DWORD hold() = 0;
    int id = 0;
};

std::string object_text(const void* object, const Named* named) {
    if (!object)
        return "null";
    return named ? "#" + num(named->id) : "?";
}

template <class T>
std::string object(T* pointer) {
    return object_text(pointer, dynamic_cast<const Named*>(static_cast<const IUnknown*>(pointer)));
}

class RecordingDevice;

template <class Interface>
class Twin : public Interface, public Named {
public:
    explicit Twin(Recording& recording) : _recording(&recording) { id = recording.next_id(); }
    DWORD AddRef() override {
        log("AddRef", "");
        return hold();
    }
    DWORD Release() override {
        log("Release", "");
        return drop();
    }
    // References the twin takes for itself, unlogged.
    DWORD hold() override { return ++_references; }
    DWORD drop() {
        const DWORD left = --_references;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    // Logs "#id.name(arguments)" and answers the script's result for name.
    HRESULT call(const char* name, const std::string& arguments) {
        log(name, arguments);
        return answer(name);
    }
    void log(const char* name, const std::string& arguments) {
        if (current.load() == _recording)
            _recording->log("#" + num(id) + "." + name + "(" + arguments + ")");
    }
    HRESULT answer(const char* name) { return current.load() == _recording ? _recording->answer(name) : D3D_OK; }
    // Logs "name()" and, where the script lets it succeed, copies stored out.
    template <class T>
    HRESULT answer_copy(const char* name, const T& stored, T* out) {
        const HRESULT result = call(name, "");
        if (SUCCEEDED(result) && out)
            *out = stored;
        return result;
    }
    // Logs "GetDevice" and, where the script lets it succeed, hands out owner with a reference.
    HRESULT get_device(RecordingDevice* owner, IDirect3DDevice9** device);
    Recording* _recording;

private:
    std::atomic<DWORD> _references{1};
};

size_t image_bytes(D3DFORMAT format, UINT width, UINT height) {
    if (const gl::FormatInfo* info = gl::find_format(format); info && info->block_bytes)
        return gl::level_bytes(*info, width, height);
    return size_t(width) * height * 4;
}

UINT pitch_of(D3DFORMAT format, UINT width) {
    if (const gl::FormatInfo* info = gl::find_format(format); info && info->block_bytes)
        return gl::row_pitch(*info, width);
    return width * 4;
}

// Memory that locks hand out.
struct Image {
    D3DFORMAT format;
    UINT width, height, depth;
    std::vector<uint8_t> bytes;
    Image(D3DFORMAT f, UINT w, UINT h, UINT d = 1)
        : format(f), width(w), height(h), depth(d), bytes(image_bytes(f, w, h) * d) {}
};

// Resources hold their device, as the GL ones do.
void hold_device(RecordingDevice* device);
void drop_device(RecordingDevice* device);

class RecordingSurface final : public Twin<IDirect3DSurface9> {
public:
    // container: the texture whose level this is (its references count), or null. The
    // device's own back buffer holds no device reference.
    RecordingSurface(Recording& recording, RecordingDevice* device, IUnknown* container, D3DSURFACE_DESC desc,
                     bool holds_device = true)
        : Twin(recording), _device(device), _container(container), _desc(desc),
          _image(desc.Format, desc.Width, desc.Height), _holds_device(!container && holds_device) {
        if (_holds_device)
            hold_device(_device);
    }
    ~RecordingSurface() override {
        if (_holds_device)
            drop_device(_device);
    }
    DWORD AddRef() override {
        if (!_container)
            return Twin::AddRef();
        log("AddRef", "");
        return _container->AddRef();
    }
    DWORD Release() override {
        if (!_container)
            return Twin::Release();
        log("Release", "");
        return _container->Release();
    }
    // A level's references are its texture's, handed-out ones too.
    DWORD hold() override {
        auto* container = dynamic_cast<Named*>(_container);
        return container ? container->hold() : Twin::hold();
    }
    HRESULT GetDevice(IDirect3DDevice9** device) override { return get_device(_device, device); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override {
        return answer_copy("GetDesc", _desc, desc);
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        const HRESULT result = call("LockRect", join({rect_text(rect), hex(flags)}));
        if (SUCCEEDED(result) && locked) {
            locked->Pitch = INT(pitch_of(_desc.Format, _desc.Width));
            locked->pBits = _image.bytes.data();
        }
        return result;
    }
    HRESULT UnlockRect() override { return call("UnlockRect", ""); }

private:
    RecordingDevice* _device;
    IUnknown* _container;
    D3DSURFACE_DESC _desc;
    Image _image;
    bool _holds_device;
};

// Textures of the three kinds share levels of memory and their surfaces.
class Levels {
public:
    Levels(D3DFORMAT format, UINT width, UINT height, UINT depth, UINT levels, UINT faces) {
        for (UINT face = 0; face < faces; ++face)
            for (UINT level = 0; level < levels; ++level)
                images.emplace_back(format, std::max(1u, width >> level), std::max(1u, height >> level),
                                    std::max(1u, depth >> level));
        surfaces.resize(images.size());
    }
    std::vector<Image> images;
    std::vector<std::unique_ptr<RecordingSurface>> surfaces;
};

UINT level_count(UINT levels, UINT largest) {
    UINT chain = 1;
    while ((largest >> chain) > 0)
        ++chain;
    return levels == 0 || levels > chain ? chain : levels;
}

// What the three kinds of texture twin share: the device they hold, their
// usage and pool, and their levels' memory.
template <class Interface>
class RecordingTextureOf : public Twin<Interface> {
public:
    RecordingTextureOf(Recording& recording, RecordingDevice* device, DWORD usage, D3DPOOL pool, Levels levels)
        : Twin<Interface>(recording), _device(device), _usage(usage), _pool(pool), _levels(std::move(levels)) {
        hold_device(_device);
    }
    ~RecordingTextureOf() override { drop_device(_device); }
    HRESULT GetDevice(IDirect3DDevice9** device) override { return this->get_device(_device, device); }

protected:
    // A 2-D level's description (the levels of every cube face alike).
    D3DSURFACE_DESC describe(UINT level) const {
        const Image& image = _levels.images[level];
        return {image.format, D3DRTYPE_SURFACE, _usage, _pool, D3DMULTISAMPLE_NONE, 0, image.width, image.height};
    }
    RecordingDevice* _device;
    DWORD _usage;
    D3DPOOL _pool;
    Levels _levels;
};

class RecordingTexture final : public RecordingTextureOf<IDirect3DTexture9> {
public:
    RecordingTexture(Recording& recording, RecordingDevice* device, UINT width, UINT height, UINT levels, DWORD usage,
                     D3DFORMAT format, D3DPOOL pool)
        : RecordingTextureOf(recording, device, usage, pool,
                             Levels(format, width, height, 1, level_count(levels, std::max(width, height)), 1)) {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override {
        log("GetLevelCount", "");
        return DWORD(_levels.images.size());
    }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
        const HRESULT result = call("GetLevelDesc", num(level));
        if (SUCCEEDED(result) && desc && level < _levels.images.size())
            *desc = describe(level);
        return result;
    }
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override {
        const HRESULT result = call("LockRect", join({num(level), rect_text(rect), hex(flags)}));
        if (SUCCEEDED(result) && locked && level < _levels.images.size()) {
            const Image& image = _levels.images[level];
            locked->Pitch = INT(pitch_of(image.format, image.width));
            locked->pBits = _levels.images[level].bytes.data();
        }
        return result;
    }
    HRESULT UnlockRect(UINT level) override { return call("UnlockRect", num(level)); }
};

class RecordingCubeTexture final : public RecordingTextureOf<IDirect3DCubeTexture9> {
public:
    RecordingCubeTexture(Recording& recording, RecordingDevice* device, UINT edge, UINT levels, DWORD usage,
                         D3DFORMAT format, D3DPOOL pool)
        : RecordingTextureOf(recording, device, usage, pool,
                             Levels(format, edge, edge, 1, level_count(levels, edge), 6)),
          _count(level_count(levels, edge)) {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override {
        log("GetLevelCount", "");
        return _count;
    }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override {
        const HRESULT result = call("GetLevelDesc", num(level));
        if (SUCCEEDED(result) && desc && level < _count)
            *desc = describe(level);
        return result;
    }
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override {
        const HRESULT result = call("LockRect", join({num(face), num(level), rect_text(rect), hex(flags)}));
        if (SUCCEEDED(result) && locked && face < 6 && level < _count) {
            Image& image = _levels.images[face * _count + level];
            locked->Pitch = INT(pitch_of(image.format, image.width));
            locked->pBits = image.bytes.data();
        }
        return result;
    }
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override {
        return call("UnlockRect", join({num(face), num(level)}));
    }

private:
    UINT _count;
};

class RecordingVolumeTexture final : public RecordingTextureOf<IDirect3DVolumeTexture9> {
public:
    RecordingVolumeTexture(Recording& recording, RecordingDevice* device, UINT width, UINT height, UINT depth,
                           UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : RecordingTextureOf(recording, device, usage, pool,
                             Levels(format, width, height, depth,
                                    level_count(levels, std::max({width, height, depth})), 1)) {}
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    DWORD GetLevelCount() override {
        log("GetLevelCount", "");
        return DWORD(_levels.images.size());
    }
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override {
        const HRESULT result = call("GetLevelDesc", num(level));
        if (SUCCEEDED(result) && desc && level < _levels.images.size()) {
            const Image& image = _levels.images[level];
            *desc = {image.format, D3DRTYPE_VOLUME, _usage, _pool, image.width, image.height, image.depth};
        }
        return result;
    }
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override {
        const std::string box_text = box ? "{" + join({num(box->Left), num(box->Top), num(box->Right), num(box->Bottom),
                                                       num(box->Front), num(box->Back)}) + "}"
                                         : "null";
        const HRESULT result = call("LockBox", join({num(level), box_text, hex(flags)}));
        if (SUCCEEDED(result) && locked && level < _levels.images.size()) {
            Image& image = _levels.images[level];
            locked->RowPitch = INT(pitch_of(image.format, image.width));
            locked->SlicePitch = INT(image_bytes(image.format, image.width, image.height));
            locked->pBits = image.bytes.data();
        }
        return result;
    }
    HRESULT UnlockBox(UINT level) override { return call("UnlockBox", num(level)); }
};

// Vertex and index buffers differ only in their interface and description.
template <class Interface, class Desc, D3DRESOURCETYPE Type>
class RecordingBufferOf final : public Twin<Interface> {
public:
    RecordingBufferOf(Recording& recording, RecordingDevice* device, const Desc& desc)
        : Twin<Interface>(recording), _device(device), _desc(desc), _bytes(desc.Size) {
        hold_device(_device);
    }
    ~RecordingBufferOf() override { drop_device(_device); }
    HRESULT GetDevice(IDirect3DDevice9** device) override { return this->get_device(_device, device); }
    D3DRESOURCETYPE GetType() override { return Type; }
    HRESULT GetDesc(Desc* desc) override {
        return this->answer_copy("GetDesc", _desc, desc);
    }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override {
        const HRESULT result = this->call("Lock", join({num(offset), num(size), hex(flags)}));
        if (SUCCEEDED(result) && data)
            *data = _bytes.data() + std::min<size_t>(offset, _bytes.size());
        return result;
    }
    HRESULT Unlock() override { return this->call("Unlock", ""); }

private:
    RecordingDevice* _device;
    Desc _desc;
    std::vector<uint8_t> _bytes;
};

using RecordingVertexBuffer = RecordingBufferOf<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC, D3DRTYPE_VERTEXBUFFER>;
using RecordingIndexBuffer = RecordingBufferOf<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC, D3DRTYPE_INDEXBUFFER>;

class RecordingDeclaration final : public Twin<IDirect3DVertexDeclaration9> {
public:
    RecordingDeclaration(Recording& recording, const D3DVERTEXELEMENT9* elements) : Twin(recording) {
        for (const D3DVERTEXELEMENT9* element = elements; element->Stream != 0xFF; ++element)
            _elements.push_back(*element);
        _elements.push_back(D3DDECL_END());
    }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override {
        const HRESULT result = call("GetDeclaration", elements ? "elements" : "null");
        if (SUCCEEDED(result) && count) {
            if (elements && *count >= _elements.size())
                std::copy(_elements.begin(), _elements.end(), elements);
            *count = UINT(_elements.size());
        }
        return result;
    }

private:
    std::vector<D3DVERTEXELEMENT9> _elements;
};

class RecordingVertexShader final : public Twin<IDirect3DVertexShader9> {
public:
    using Twin::Twin;
};
class RecordingPixelShader final : public Twin<IDirect3DPixelShader9> {
public:
    using Twin::Twin;
};

std::string declaration_text(const D3DVERTEXELEMENT9* elements) {
    std::string text = "{";
    for (const D3DVERTEXELEMENT9* element = elements; element && element->Stream != 0xFF; ++element)
        text += std::string(text.size() > 1 ? ", " : "") + "{" +
                join({num(element->Stream), num(element->Offset), num(element->Type), num(element->Method),
                      num(element->Usage), num(element->UsageIndex)}) +
                "}";
    return text + "}";
}

class RecordingDevice final : public Twin<IDirect3DDevice9> {
public:
    RecordingDevice(Recording& recording, Twin<IDirect3D9>* owner, const D3DPRESENT_PARAMETERS& parameters)
        : Twin(recording), _owner(owner) {
        _owner->hold();
        _back_buffer = new RecordingSurface(recording, this, nullptr,
                                            {parameters.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET,
                                             D3DPOOL_DEFAULT, D3DMULTISAMPLE_NONE, 0, parameters.BackBufferWidth,
                                             parameters.BackBufferHeight},
                                            false);
        for (auto& frequency : _frequencies)
            frequency = 1;
    }
    ~RecordingDevice() override {
        _back_buffer->drop();
        _owner->drop();
    }

    HRESULT TestCooperativeLevel() override { return call("TestCooperativeLevel", ""); }
    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override {
        return call("Reset", parameters ? join({num(parameters->BackBufferWidth), num(parameters->BackBufferHeight),
                                                format_text(parameters->BackBufferFormat),
                                                num(parameters->Windowed)})
                                        : "null");
    }
    HRESULT Present(const RECT* source, const RECT* dest, HWND, const void*) override {
        return call("Present", join({rect_text(source), rect_text(dest)}));
    }
    HRESULT GetBackBuffer(UINT swap_chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override {
        const HRESULT result = call("GetBackBuffer", join({num(swap_chain), num(index), num(type)}));
        if (SUCCEEDED(result) && surface) {
            _back_buffer->hold();
            *surface = _back_buffer;
        }
        return result;
    }
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override {
        const HRESULT result = call("GetDeviceCaps", "");
        if (SUCCEEDED(result) && caps)
            *caps = _recording->caps;
        return result;
    }
    void SetGammaRamp(UINT swap_chain, DWORD flags, const D3DGAMMARAMP* ramp) override {
        log("SetGammaRamp", join({num(swap_chain), hex(flags), ramp ? "ramp" : "null"}));
        if (ramp)
            _gamma = *ramp;
    }
    void GetGammaRamp(UINT swap_chain, D3DGAMMARAMP* ramp) override {
        log("GetGammaRamp", num(swap_chain));
        if (ramp)
            *ramp = _gamma;
    }

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** texture, void*) override {
        return make("CreateTexture",
                    join({num(width), num(height), num(levels), hex(usage), format_text(format), num(pool)}), texture,
                    [&] { return new RecordingTexture(*_recording, this, width, height, levels, usage, format, pool); });
    }
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** texture, void*) override {
        return make("CreateCubeTexture", join({num(edge), num(levels), hex(usage), format_text(format), num(pool)}),
                    texture,
                    [&] { return new RecordingCubeTexture(*_recording, this, edge, levels, usage, format, pool); });
    }
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
                                D3DPOOL pool, IDirect3DVolumeTexture9** texture, void*) override {
        return make("CreateVolumeTexture",
                    join({num(width), num(height), num(depth), num(levels), hex(usage), format_text(format), num(pool)}),
                    texture, [&] {
                        return new RecordingVolumeTexture(*_recording, this, width, height, depth, levels, usage,
                                                          format, pool);
                    });
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                               void*) override {
        return make("CreateVertexBuffer", join({num(length), hex(usage), hex(fvf), num(pool)}), buffer,
                    [&] {
                        return new RecordingVertexBuffer(
                            *_recording, this, {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf});
                    });
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                              void*) override {
        return make("CreateIndexBuffer", join({num(length), hex(usage), format_text(format), num(pool)}), buffer,
                    [&] {
                        return new RecordingIndexBuffer(*_recording, this,
                                                        {format, D3DRTYPE_INDEXBUFFER, usage, pool, length});
                    });
    }
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                      DWORD quality, BOOL discard, IDirect3DSurface9** surface, void*) override {
        return make("CreateDepthStencilSurface",
                    join({num(width), num(height), format_text(format), num(multisample), num(quality), num(discard)}),
                    surface, [&] {
                        return new RecordingSurface(*_recording, this, nullptr,
                                                    {format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                                                     multisample, quality, width, height});
                    });
    }
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, void*) override {
        return make("CreateOffscreenPlainSurface", join({num(width), num(height), format_text(format), num(pool)}),
                    surface, [&] {
                        return new RecordingSurface(
                            *_recording, this, nullptr,
                            {format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height});
                    });
    }
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                               DWORD quality, BOOL lockable, IDirect3DSurface9** surface, void*) override {
        return make("CreateRenderTarget",
                    join({num(width), num(height), format_text(format), num(multisample), num(quality), num(lockable)}),
                    surface, [&] {
                        return new RecordingSurface(*_recording, this, nullptr,
                                                    {format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                                                     multisample, quality, width, height});
                    });
    }
    HRESULT GetRenderTargetData(IDirect3DSurface9* render_target, IDirect3DSurface9* destination) override {
        return call("GetRenderTargetData", join({object(render_target), object(destination)}));
    }
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* destination,
                        const RECT* destination_rect, D3DTEXTUREFILTERTYPE filter) override {
        return call("StretchRect", join({object(source), rect_text(source_rect), object(destination),
                                         rect_text(destination_rect), num(filter)}));
    }
    HRESULT UpdateSurface(IDirect3DSurface9* source, const RECT* source_rect, IDirect3DSurface9* destination,
                          const POINT* point) override {
        return call("UpdateSurface",
                    join({object(source), rect_text(source_rect), object(destination),
                          point ? "{" + num(point->x) + ", " + num(point->y) + "}" : "null"}));
    }
    HRESULT UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* destination) override {
        return call("UpdateTexture", join({object(source), object(destination)}));
    }

    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override {
        const HRESULT result = call("SetRenderTarget", join({num(index), object(surface)}));
        if (SUCCEEDED(result) && index < 4)
            _targets[index] = surface;
        return result;
    }
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override {
        return answer_object("GetRenderTarget", num(index), index < 4 ? (index == 0 && !_targets[0] ? _back_buffer
                                                                                                     : _targets[index])
                                                                      : nullptr,
                             surface);
    }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override {
        const HRESULT result = call("SetDepthStencilSurface", object(surface));
        if (SUCCEEDED(result))
            _depth = surface;
        return result;
    }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override {
        return answer_object("GetDepthStencilSurface", "", _depth, surface);
    }

    HRESULT BeginScene() override { return call("BeginScene", ""); }
    HRESULT EndScene() override { return call("EndScene", ""); }
    HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override {
        std::string rect_list = "{";
        for (DWORD i = 0; rects && i < count; ++i)
            rect_list += (i ? ", " : "") + rect_text(&rects[i]);
        return call("Clear", join({num(count), rect_list + "}", hex(flags), hex(color), flt(z), num(stencil)}));
    }
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override {
        const HRESULT result =
            call("SetViewport", viewport ? "{" + join({num(viewport->X), num(viewport->Y), num(viewport->Width),
                                                       num(viewport->Height), flt(viewport->MinZ),
                                                       flt(viewport->MaxZ)}) + "}"
                                         : "null");
        if (SUCCEEDED(result) && viewport)
            _viewport = *viewport;
        return result;
    }
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override {
        return answer_copy("GetViewport", _viewport, viewport);
    }
    HRESULT SetScissorRect(const RECT* rect) override {
        const HRESULT result = call("SetScissorRect", rect_text(rect));
        if (SUCCEEDED(result) && rect)
            _scissor = *rect;
        return result;
    }
    HRESULT GetScissorRect(RECT* rect) override {
        return answer_copy("GetScissorRect", _scissor, rect);
    }

    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override {
        return record_value("SetRenderState", join({num(state), num(value)}), _render_states, state, value);
    }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override {
        return answer_value("GetRenderState", num(state), _render_states, state, value);
    }
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override {
        return call("SetTexture", join({num(stage), object(texture)}));
    }
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override {
        return record_value("SetSamplerState", join({num(sampler), num(type), num(value)}), _sampler_states,
                            sampler * 64 + type, value);
    }
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override {
        return answer_value("GetSamplerState", join({num(sampler), num(type)}), _sampler_states, sampler * 64 + type,
                            value);
    }
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        return record_value("SetTextureStageState", join({num(stage), num(type), num(value)}), _stage_states,
                            stage * 64 + type, value);
    }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override {
        return answer_value("GetTextureStageState", join({num(stage), num(type)}), _stage_states, stage * 64 + type,
                            value);
    }

    HRESULT CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader, ID3DXBuffer**) override {
        const size_t bytes = function ? std::strlen(reinterpret_cast<const char*>(function)) : 0;
        return make("CreateVertexShader", num(static_cast<long long>(bytes)) + " bytes", shader,
                    [&] { return new RecordingVertexShader(*_recording); });
    }
    HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader, ID3DXBuffer**) override {
        const size_t bytes = function ? std::strlen(reinterpret_cast<const char*>(function)) : 0;
        return make("CreatePixelShader", num(static_cast<long long>(bytes)) + " bytes", shader,
                    [&] { return new RecordingPixelShader(*_recording); });
    }
    HRESULT SetVertexShader(IDirect3DVertexShader9* shader) override { return call("SetVertexShader", object(shader)); }
    HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override { return call("SetPixelShader", object(shader)); }

    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                    IDirect3DVertexDeclaration9** declaration) override {
        return make("CreateVertexDeclaration", declaration_text(elements), declaration,
                    [&] { return new RecordingDeclaration(*_recording, elements); });
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override {
        return call("SetVertexDeclaration", object(declaration));
    }
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override {
        return call("SetStreamSource", join({num(stream), object(buffer), num(offset), num(stride)}));
    }
    HRESULT SetStreamSourceFreq(UINT stream, UINT setting) override {
        const HRESULT result = call("SetStreamSourceFreq", join({num(stream), hex(setting)}));
        if (SUCCEEDED(result) && stream < 16)
            _frequencies[stream] = setting;
        return result;
    }
    HRESULT GetStreamSourceFreq(UINT stream, UINT* setting) override {
        const HRESULT result = call("GetStreamSourceFreq", num(stream));
        if (SUCCEEDED(result) && setting && stream < 16)
            *setting = _frequencies[stream];
        return result;
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9* buffer) override { return call("SetIndices", object(buffer)); }
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count) override {
        return call("DrawPrimitive", join({num(type), num(start_vertex), num(primitive_count)}));
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base_vertex, UINT min_vertex, UINT vertex_count,
                                 UINT start_index, UINT primitive_count) override {
        return call("DrawIndexedPrimitive", join({num(type), num(base_vertex), num(min_vertex), num(vertex_count),
                                                  num(start_index), num(primitive_count)}));
    }

    Twin<IDirect3D9>* owner() const { return _owner; }

private:
    // A creation call: answered from the script; on success the new object's id ends the line.
    template <class Interface, class Make>
    HRESULT make(const char* name, const std::string& arguments, Interface** out, Make make_object) {
        const HRESULT result = answer(name);
        std::string line = "#" + num(id) + "." + name + "(" + arguments + ")";
        if (SUCCEEDED(result) && out) {
            auto* made = make_object();
            *out = made;
            line += " -> #" + num(made->id);
        } else if (out) {
            *out = nullptr;
        }
        if (current.load() == _recording)
            _recording->log(line);
        return result;
    }
    template <class Interface>
    HRESULT answer_object(const char* name, const std::string& arguments, Interface* held, Interface** out) {
        HRESULT result = call(name, arguments);
        if (SUCCEEDED(result) && out) {
            if (!held)
                return D3DERR_NOTFOUND;
            dynamic_cast<Twin<Interface>*>(held) ? dynamic_cast<Twin<Interface>*>(held)->hold() : held->AddRef();
            *out = held;
        }
        return result;
    }
    // Logs the setter and, where the script lets it succeed, keeps the value for the getter.
    HRESULT record_value(const char* name, const std::string& arguments, std::map<DWORD, DWORD>& values, DWORD key,
                         DWORD value) {
        const HRESULT result = call(name, arguments);
        if (SUCCEEDED(result))
            values[key] = value;
        return result;
    }
    HRESULT answer_value(const char* name, const std::string& arguments, const std::map<DWORD, DWORD>& values,
                         DWORD key, DWORD* value) {
        const HRESULT result = call(name, arguments);
        if (SUCCEEDED(result) && value) {
            const auto found = values.find(key);
            *value = found == values.end() ? 0 : found->second;
        }
        return result;
    }

    Twin<IDirect3D9>* _owner;
    RecordingSurface* _back_buffer = nullptr;
    IDirect3DSurface9* _targets[4] = {};
    IDirect3DSurface9* _depth = nullptr;
    D3DVIEWPORT9 _viewport{};
    RECT _scissor{};
    D3DGAMMARAMP _gamma{};
    UINT _frequencies[16] = {};
    std::map<DWORD, DWORD> _render_states, _sampler_states, _stage_states;
};

void hold_device(RecordingDevice* device) { device->hold(); }
void drop_device(RecordingDevice* device) { device->drop(); }

HRESULT device_of(RecordingDevice* device, IDirect3DDevice9** out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    device->hold();
    *out = device;
    return D3D_OK;
}

template <class Interface>
HRESULT Twin<Interface>::get_device(RecordingDevice* owner, IDirect3DDevice9** device) {
    const HRESULT result = call("GetDevice", "");
    return FAILED(result) ? result : device_of(owner, device);
}

HRESULT RecordingTexture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    const HRESULT result = call("GetSurfaceLevel", num(level));
    if (FAILED(result) || !surface || level >= _levels.images.size())
        return FAILED(result) ? result : D3DERR_INVALIDCALL;
    auto& made = _levels.surfaces[level];
    if (!made)
        made = std::make_unique<RecordingSurface>(*_recording, _device, this, describe(level));
    hold();
    *surface = made.get();
    return result;
}

HRESULT RecordingCubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) {
    const HRESULT result = call("GetCubeMapSurface", join({num(face), num(level)}));
    if (FAILED(result) || !surface || face >= 6 || level >= _count)
        return FAILED(result) ? result : D3DERR_INVALIDCALL;
    auto& made = _levels.surfaces[face * _count + level];
    if (!made)
        made = std::make_unique<RecordingSurface>(*_recording, _device, this, describe(level));
    hold();
    *surface = made.get();
    return result;
}

class RecordingDirect3D final : public Twin<IDirect3D9> {
public:
    using Twin::Twin;
    UINT GetAdapterCount() override {
        log("GetAdapterCount", "");
        return 1;
    }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override {
        const HRESULT result = call("GetAdapterIdentifier", join({num(adapter), hex(flags)}));
        if (SUCCEEDED(result) && identifier)
            *identifier = _recording->identifier;
        return result;
    }
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override {
        log("GetAdapterModeCount", join({num(adapter), format_text(format)}));
        return UINT(_recording->modes.size());
    }
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override {
        const HRESULT result = call("EnumAdapterModes", join({num(adapter), format_text(format), num(mode)}));
        if (SUCCEEDED(result) && out) {
            if (mode >= _recording->modes.size())
                return D3DERR_INVALIDCALL;
            *out = _recording->modes[mode];
        }
        return result;
    }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
        const HRESULT result = call("GetAdapterDisplayMode", num(adapter));
        if (SUCCEEDED(result) && mode)
            *mode = _recording->modes.empty() ? D3DDISPLAYMODE{640, 480, 60, D3DFMT_X8R8G8B8}
                                              : _recording->modes.back();
        return result;
    }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
        const HRESULT result = call("GetDeviceCaps", join({num(adapter), num(type)}));
        if (SUCCEEDED(result) && caps)
            *caps = _recording->caps;
        return result;
    }
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format, DWORD usage,
                              D3DRESOURCETYPE resource_type, D3DFORMAT check_format) override {
        return call("CheckDeviceFormat", join({num(adapter), num(type), format_text(adapter_format), hex(usage),
                                               num(resource_type), format_text(check_format)}));
    }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND, DWORD behaviour, D3DPRESENT_PARAMETERS* parameters,
                         IDirect3DDevice9** device) override {
        const HRESULT result = answer("CreateDevice");
        std::string line = "#" + num(id) + ".CreateDevice(" +
                           join({num(adapter), num(type), hex(behaviour),
                                 parameters ? num(parameters->BackBufferWidth) + "x" + num(parameters->BackBufferHeight)
                                            : "null"}) +
                           ")";
        if (device)
            *device = nullptr;
        if (SUCCEEDED(result) && device && parameters) {
            auto* made = new RecordingDevice(*_recording, this, *parameters);
            *device = made;
            line += " -> #" + num(made->id);
        }
        if (current.load() == _recording)
            _recording->log(line);
        return result;
    }
};

class RecordingConstantTable final : public Twin<ID3DXConstantTable> {
public:
    RecordingConstantTable(Recording& recording, std::string code) : Twin(recording), _code(std::move(code)) {}
    void* GetBufferPointer() override { return _code.data(); }
    DWORD GetBufferSize() override { return DWORD(_code.size() + 1); }
    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) override {
        if (desc)
            *desc = {"recording", 0, 0};
        return call("GetDesc", "");
    }
    HRESULT GetConstantDesc(D3DXHANDLE, D3DXCONSTANT_DESC*, UINT* count) override {
        if (count)
            *count = 0;
        return D3DERR_INVALIDCALL;
    }
    UINT GetSamplerIndex(D3DXHANDLE) override { return UINT(-1); }
    D3DXHANDLE GetConstant(D3DXHANDLE, UINT) override { return nullptr; }
    D3DXHANDLE GetConstantByName(D3DXHANDLE, const char*) override { return nullptr; }
    D3DXHANDLE GetConstantElement(D3DXHANDLE, UINT) override { return nullptr; }
    HRESULT SetDefaults(IDirect3DDevice9*) override { return call("SetDefaults", ""); }
    HRESULT SetValue(IDirect3DDevice9*, D3DXHANDLE, const void*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT SetBool(IDirect3DDevice9*, D3DXHANDLE, BOOL) override { return D3DERR_INVALIDCALL; }
    HRESULT SetInt(IDirect3DDevice9*, D3DXHANDLE, INT) override { return D3DERR_INVALIDCALL; }
    HRESULT SetFloat(IDirect3DDevice9*, D3DXHANDLE, float) override { return D3DERR_INVALIDCALL; }
    HRESULT SetFloatArray(IDirect3DDevice9*, D3DXHANDLE, const float*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT SetVector(IDirect3DDevice9*, D3DXHANDLE, const float*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetVectorArray(IDirect3DDevice9*, D3DXHANDLE, const float*, UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT SetMatrix(IDirect3DDevice9*, D3DXHANDLE, const float*) override { return D3DERR_INVALIDCALL; }
    HRESULT SetMatrixArray(IDirect3DDevice9*, D3DXHANDLE, const float*, UINT) override { return D3DERR_INVALIDCALL; }

private:
    std::string _code;
};

} // namespace

Recording::Recording() {
    Recording* expected = nullptr;
    if (!current.compare_exchange_strong(expected, this))
        throw std::logic_error("a device recording is already in force");
    // An adapter that offers what the engine asks for.
    caps.DeviceType = D3DDEVTYPE_HAL;
    caps.TextureCaps = D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPCUBEMAP | D3DPTEXTURECAPS_MIPMAP;
    caps.TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                             D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps.CubeTextureFilterCaps = caps.VolumeTextureFilterCaps = caps.TextureFilterCaps;
    caps.StretchRectFilterCaps = caps.TextureFilterCaps;
    caps.MaxTextureWidth = caps.MaxTextureHeight = 4096;
    caps.MaxVolumeExtent = 256;
    caps.MaxTextureAspectRatio = 4096;
    caps.MaxAnisotropy = 16;
    caps.MaxTextureBlendStages = 8;
    caps.MaxSimultaneousTextures = 8;
    caps.MaxStreams = 16;
    caps.NumSimultaneousRTs = 4;
    caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
    caps.MaxVertexShaderConst = 256;
    caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
    caps.DeclTypes = D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;
    std::snprintf(identifier.Driver, sizeof identifier.Driver, "%s", "recording");
    std::snprintf(identifier.Description, sizeof identifier.Description, "%s", "recording twin");
    modes = {{640, 480, 60, D3DFMT_X8R8G8B8}, {1280, 720, 60, D3DFMT_X8R8G8B8}};
}

Recording::~Recording() { current = nullptr; }

void Recording::script(const std::string& call, HRESULT result) {
    std::lock_guard lock(_mutex);
    _script[call].push_back(result);
}

std::vector<std::string> Recording::calls() const {
    std::lock_guard lock(_mutex);
    return _calls;
}

void Recording::clear_calls() {
    std::lock_guard lock(_mutex);
    _calls.clear();
}

HRESULT Recording::answer(const std::string& call) {
    std::lock_guard lock(_mutex);
    auto found = _script.find(call);
    if (found == _script.end() || found->second.empty())
        return D3D_OK;
    const HRESULT result = found->second.front();
    found->second.pop_front();
    return result;
}

void Recording::log(std::string line) {
    std::lock_guard lock(_mutex);
    _calls.push_back(std::move(line));
}

Recording* active() { return current.load(); }

IDirect3D9* create_direct3d(Recording& recording) {
    auto* direct3d = new RecordingDirect3D(recording);
    recording.log("Direct3DCreate9(32) -> #" + num(direct3d->id));
    return direct3d;
}

HRESULT create_constant_table(Recording& recording, const DWORD* function, ID3DXConstantTable** table) {
    const std::string code = function ? reinterpret_cast<const char*>(function) : "";
    const HRESULT result = recording.answer("D3DXGetShaderConstantTable");
    std::string line = "D3DXGetShaderConstantTable(" + num(static_cast<long long>(code.size())) + " bytes)";
    if (SUCCEEDED(result)) {
        auto* made = new RecordingConstantTable(recording, code);
        *table = made;
        line += " -> #" + num(made->id);
    }
    recording.log(line);
    return result;
}

} // namespace d3d9::recording
