#include "pc_d3d9_device/resources/d3d_image_textures.h"

#include "pc_d3d9_device/device/d3d_exceptions.h"
#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/resources/d3d_texture_format.h"

#include "korvelx/materials/texture.h"

#include <algorithm>

namespace kvl::wd3d {

using namespace d3d9;

namespace {

// D3DPTEXTURECAPS_CUBEMAP_POW2, which the layer's values leave out.
constexpr DWORD image_texture_cubemap_pow2 = 0x20000;

uint32_t image_texture_round_up_pow2(uint32_t value) {
    uint32_t result = 1;
    while (result < value && result < 0x80000000u)
        result <<= 1;
    return result;
}

bool image_texture_is_dxt(D3DFORMAT format) {
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
           format == D3DFMT_DXT5;
}

uint32_t image_texture_round_up_4(uint32_t value) { return (value + 3) & ~3u; }

// Closes the producer on every way out.
struct ImageTextureOpenProducer {
    explicit ImageTextureOpenProducer(ImageProducer* producer) : producer(producer) {
        if (producer)
            producer->open();
    }
    ~ImageTextureOpenProducer() {
        if (producer)
            producer->close();
    }
    ImageTextureOpenProducer(const ImageTextureOpenProducer&) = delete;
    ImageTextureOpenProducer& operator=(const ImageTextureOpenProducer&) = delete;
    ImageProducer* producer;
};

ImageProducer& image_texture_producer(ImageProducer* producer) {
    if (!producer)
        throw RenderAPIException("Could not load texture because the texture has no image producer.");
    return *producer;
}

// Locks the surface, lets the producer write the level and unlocks it again.
void image_texture_fill_surface(D3DReference<IDirect3DSurface9>& surface, ImageProducer& producer,
                                const ImageFormat& target, const char* lock_failure) {
    D3DLOCKED_RECT locked{};
    const HRESULT result = surface.get()->LockRect(&locked, nullptr, 0);
    if (FAILED(result)) {
        surface.reset();
        throw D3DCallFailedException(lock_failure, result);
    }
    try {
        producer.produce(locked.pBits, nullptr, target);
    } catch (...) {
        surface.get()->UnlockRect();
        throw;
    }
    surface.get()->UnlockRect();
    surface.reset();
}

} // namespace

void adjust_texture_size(const D3DCAPS9& caps, D3DFORMAT format, uint32_t& width, uint32_t& height) {
    width = std::max<uint32_t>(width, 1);
    height = std::max<uint32_t>(height, 1);
    if (caps.MaxTextureAspectRatio != 0) {
        if (width / height > caps.MaxTextureAspectRatio)
            height = width / caps.MaxTextureAspectRatio;
        else if (height / width > caps.MaxTextureAspectRatio)
            width = height / caps.MaxTextureAspectRatio;
    }
    if (caps.TextureCaps & D3DPTEXTURECAPS_POW2) {
        width = image_texture_round_up_pow2(width);
        height = image_texture_round_up_pow2(height);
    }
    if (image_texture_is_dxt(format)) {
        width = image_texture_round_up_4(width);
        height = image_texture_round_up_4(height);
    }
    if (caps.TextureCaps & D3DPTEXTURECAPS_SQUAREONLY)
        width = height = std::max(width, height);
    width = std::min<uint32_t>(width, caps.MaxTextureWidth);
    height = std::min<uint32_t>(height, caps.MaxTextureHeight);
}

uint32_t texture_level_count(const D3DCAPS9& caps, uint32_t width, uint32_t height, uint32_t producer_levels) {
    if (!(caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP))
        return 1;
    uint32_t n = std::min(width, height);
    uint32_t count = 0;
    while (n >= 4 && (producer_levels == 0 || count < producer_levels)) {
        n >>= 1;
        ++count;
    }
    return std::max<uint32_t>(count, 1);
}

D3DSimpleTexture::D3DSimpleTexture(SimpleTexture& texture, D3DRenderDevice& device) {
    ImageProducer& producer = image_texture_producer(texture.producer());
    ImageTextureOpenProducer open(&producer);
    uint32_t skip = texture_quality_skip(texture.category());
    uint32_t levels = producer.mip_level_count();
    if (levels != 0) {
        if (levels <= skip) {
            skip = levels - 1;
            levels = 1;
        } else {
            levels -= skip;
        }
    }
    ImageFormat format = producer.format();
    uint32_t width = format.width >> skip;
    uint32_t height = format.height >> skip;
    const TextureFormatPick pick = find_texture_format(device, D3DRTYPE_TEXTURE, 0, format.pixel_format);
    adjust_texture_size(device.caps(), pick.format, width, height);
    const uint32_t level_count = texture_level_count(device.caps(), width, height, levels);

    HRESULT result = device.device()->CreateTexture(width, height, level_count, 0, pick.format, D3DPOOL_MANAGED,
                                                    _texture.out(), nullptr);
    if (FAILED(result))
        throw D3DCallFailedException("Could not load texture because IDirect3D9::CreateTexture call failed.", result);
    for (uint32_t level = 0; level < level_count; ++level) {
        D3DReference<IDirect3DSurface9> surface;
        result = _texture.get()->GetSurfaceLevel(level, surface.out());
        if (FAILED(result))
            throw D3DCallFailedException("Could not load texture because IDirect3D9::GetSurfaceLevel call failed.",
                                         result);
        ImageFormat target;
        target.pixel_format = pick.pixel_format;
        target.width = std::max<uint32_t>(width >> level, 1);
        target.height = std::max<uint32_t>(height >> level, 1);
        image_texture_fill_surface(surface, producer, target,
                                   "Could not load texture because IDirect3D9::LockRect call failed.");
    }
}

D3DCubicTexture::D3DCubicTexture(CubicTexture& texture, D3DRenderDevice& device) {
    const D3DCAPS9& caps = device.caps();
    if (!(caps.TextureCaps & D3DPTEXTURECAPS_CUBEMAP))
        throw CapabilityViolationException("Direct3D - Unknown capability violation exception.");
    auto& faces = texture.faces();
    ImageProducer& first = image_texture_producer(faces[0]);
    std::unique_ptr<ImageTextureOpenProducer> current = std::make_unique<ImageTextureOpenProducer>(&first);
    first.select_face(0);
    const ImageFormat format = first.format();
    const TextureFormatPick pick = find_texture_format(device, D3DRTYPE_TEXTURE, 0, format.pixel_format);

    uint32_t edge = std::max<uint32_t>(std::max(format.width, format.height), 1);
    if (caps.TextureCaps & image_texture_cubemap_pow2)
        edge = image_texture_round_up_pow2(edge);
    if (image_texture_is_dxt(pick.format))
        edge = image_texture_round_up_4(edge);
    edge = std::min<uint32_t>(edge, caps.MaxTextureWidth);
    edge = std::min<uint32_t>(edge, caps.MaxTextureHeight);

    uint32_t levels = 1;
    if (caps.TextureCaps & D3DPTEXTURECAPS_MIPCUBEMAP) {
        const uint32_t producer_levels = first.mip_level_count();
        levels = 1;
        for (uint32_t n = edge; n > 1 && (producer_levels == 0 || levels < producer_levels); n >>= 1)
            ++levels;
    }

    HRESULT result = device.device()->CreateCubeTexture(edge, levels, 0, pick.format, D3DPOOL_MANAGED,
                                                        _texture.out(), nullptr);
    if (FAILED(result))
        throw D3DCallFailedException("Could not load texture because IDirect3D9::CreateCubeTexture call failed.",
                                     result);
    for (uint32_t face = 0; face < CubicTexture::FACE_COUNT; ++face) {
        if (face > 0) {
            if (faces[face]) {
                auto next = std::make_unique<ImageTextureOpenProducer>(faces[face]);
                current = std::move(next);
            } else {
                current->producer->select_face(face);
            }
        }
        for (uint32_t level = 0; level < levels; ++level) {
            D3DReference<IDirect3DSurface9> surface;
            result = _texture.get()->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level, surface.out());
            if (FAILED(result))
                throw D3DCallFailedException(
                    "Could not load texture because IDirect3D9::GetSurfaceLevel call failed.", result);
            ImageFormat target;
            target.pixel_format = pick.pixel_format;
            target.width = target.height = std::max<uint32_t>(edge >> level, 1);
            image_texture_fill_surface(surface, *current->producer, target,
                                       "Could not load texture because IDirect3D9::LockRect call failed.");
        }
    }
}

D3DUpdatableTexture::D3DUpdatableTexture(UpdatableTexture& texture, D3DRenderDevice& device) {
    ImageProducer& producer = image_texture_producer(texture.producer());
    ImageTextureOpenProducer open(&producer);
    _format = producer.format();
    const TextureFormatPick pick = find_texture_format(device, D3DRTYPE_TEXTURE, 0, _format.pixel_format);
    const uint32_t count = texture.multi_buffered() ? 3 : 1;
    for (uint32_t i = 0; i < count; ++i) {
        const HRESULT result = device.device()->CreateTexture(_format.width, _format.height, 1, 0, pick.format,
                                                              D3DPOOL_MANAGED, _textures[i].out(), nullptr);
        if (FAILED(result))
            throw D3DCallFailedException("Could not create texture because IDirect3D9::CreateTexture call failed.",
                                         result);
    }
    _triple_buffered = count == 3;
}

void D3DUpdatableTexture::update(Texture* texture, ShaderParameterSource*) {
    auto* updatable = static_cast<UpdatableTexture*>(texture);
    if (!updatable || updatable->version() == _copied_version)
        return;
    ImageProducer& producer = image_texture_producer(updatable->producer());
    ImageTextureOpenProducer open(&producer);
    if (_triple_buffered)
        _current = (_current + 1) % 3;
    D3DReference<IDirect3DSurface9> surface;
    const HRESULT result = _textures[_current].get()->GetSurfaceLevel(0, surface.out());
    if (FAILED(result))
        throw D3DCallFailedException("LockRect failed in D3DUpdatableTexture", result);
    image_texture_fill_surface(surface, producer, _format, "LockRect failed in D3DUpdatableTexture");
    _copied_version = updatable->version();
}

} // namespace kvl::wd3d
