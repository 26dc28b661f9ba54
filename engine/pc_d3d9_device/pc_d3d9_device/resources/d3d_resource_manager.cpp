#include "pc_d3d9_device/resources/d3d_resource_manager.h"

#include "pc_d3d9_device/device/d3d_back_buffer_wrapper.h"
#include "pc_d3d9_device/device/d3d_depth_buffer_wrapper.h"
#include "pc_d3d9_device/resources/d3d_image_textures.h"
#include "pc_d3d9_device/device/d3d_render_device.h"
#include "pc_d3d9_device/device/d3d_render_target_double_buffer_cache.h"
#include "pc_d3d9_device/resources/d3d_texture_format.h"

#include "korvelx/image/general_image_parser.h"
#include "korvelx/materials/proxy_texture.h"
#include "korvelx/render/render_target.h"
#include "korvelx/materials/texture.h"
#include "korvelx/utility/log.h"
#include "korvelx/media/video_texture.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

namespace kvl::wd3d {

namespace {

std::string resource_manager_parser_name(ImageProducer* producer, bool& is_file) {
    const auto* parser = dynamic_cast<GeneralImageParser*>(producer);
    is_file = parser != nullptr;
    return parser ? parser->name() : std::string();
}

// The bytes of a device texture's levels as Direct3D made them (six faces for a cube);
// volumes are not counted.
uint32_t resource_manager_texture_bytes(D3DKvlTexture& device_texture) {
    d3d9::IDirect3DBaseTexture9* base = device_texture.d3d_texture();
    if (!base)
        return 0;
    const d3d9::D3DRESOURCETYPE type = base->GetType();
    if (type != d3d9::D3DRTYPE_TEXTURE && type != d3d9::D3DRTYPE_CUBETEXTURE)
        return 0;
    uint64_t bytes = 0;
    const d3d9::DWORD levels = base->GetLevelCount();
    for (d3d9::DWORD level = 0; level < levels; ++level) {
        d3d9::D3DSURFACE_DESC desc{};
        const d3d9::HRESULT result = type == d3d9::D3DRTYPE_TEXTURE
                                         ? static_cast<d3d9::IDirect3DTexture9*>(base)->GetLevelDesc(level, &desc)
                                         : static_cast<d3d9::IDirect3DCubeTexture9*>(base)->GetLevelDesc(level, &desc);
        if (d3d9::SUCCEEDED(result))
            bytes += image_byte_size(engine_pixel_format(desc.Format), desc.Width, desc.Height);
    }
    return uint32_t(std::min<uint64_t>(bytes * (type == d3d9::D3DRTYPE_CUBETEXTURE ? 6 : 1), 0xFFFFFFFFu));
}

} // namespace

std::string texture_sharing_key(Texture& texture) {
    switch (texture.type_id()) {
    case SimpleTexture::TYPE_ID: {
        bool is_file = false;
        return resource_manager_parser_name(static_cast<SimpleTexture&>(texture).producer(), is_file);
    }
    case CubicTexture::TYPE_ID: {
        std::string key;
        for (ImageProducer* face : static_cast<CubicTexture&>(texture).faces()) {
            if (!face)
                continue;
            bool is_file = false;
            key += resource_manager_parser_name(face, is_file);
            if (!is_file)
                return std::string();
        }
        return key;
    }
    case VideoTexture::TYPE_ID: {
        // Video textures share one device copy, but only those of one size and format:
        // a copy made for a smaller video would be overrun by a larger one.
        const ImageFormat& format = texture.description();
        return "<no video assigned>" + std::to_string(format.width) + "x" + std::to_string(format.height) + ":" +
               std::to_string(uint32_t(format.pixel_format));
    }
    default: return std::string();
    }
}

D3DResourceManager::D3DResourceManager(D3DRenderDevice& device)
    : _device(device), _back_buffer_texture(std::make_unique<BackBufferTexture>()),
      _depth_stencil_texture(std::make_unique<DepthStencilTexture>()) {
    _geometry.set_byte_counters(_statistics.static_geometry_bytes, _statistics.updatable_geometry_bytes);
}

D3DResourceManager::~D3DResourceManager() {
    release_everything();
    // The engine textures release themselves through the device on destruction; the maps
    // they look themselves up in must still be there.
    _depth_stencil_texture.reset();
    _back_buffer_texture.reset();
}

D3DKvlTexture* D3DResourceManager::create_texture(Texture& texture) {
    switch (texture.type_id()) {
    case SimpleTexture::TYPE_ID: return new D3DSimpleTexture(static_cast<SimpleTexture&>(texture), _device);
    case CubicTexture::TYPE_ID: return new D3DCubicTexture(static_cast<CubicTexture&>(texture), _device);
    case VolumetricTexture::TYPE_ID: return new D3DVolumetricTexture(static_cast<VolumetricTexture&>(texture));
    case UpdatableTexture::TYPE_ID:
    case VideoTexture::TYPE_ID: return new D3DUpdatableTexture(static_cast<UpdatableTexture&>(texture), _device);
    case SimpleRenderTarget::TYPE_ID:
    case DependentRenderTarget::TYPE_ID:
        return new D3DSimpleRenderTarget(static_cast<RenderTarget&>(texture), _device);
    case DepthStencilTexture::TYPE_ID:
        return new D3DDepthBufferWrapper(static_cast<DepthStencilTexture&>(texture), _device);
    case BackBufferTexture::TYPE_ID:
        return new D3DBackBufferWrapper(static_cast<BackBufferTexture&>(texture), _device);
    case ProxyTexture::TYPE_ID: {
        Texture* target = static_cast<ProxyTexture&>(texture).target();
        return target ? get_texture(target) : nullptr;
    }
    default:
        log_err << "[D3DResourceManager::get_texture] Unknown texture format. Failed creating texture. " << std::endl;
        return nullptr;
    }
}

D3DKvlTexture* D3DResourceManager::get_texture(Texture* texture) {
    if (!texture)
        return nullptr;
    if (void* copy = texture->device_handle())
        return static_cast<D3DKvlTexture*>(copy);

    const std::string key = texture_sharing_key(*texture);
    if (!key.empty()) {
        const auto shared = _shared.find(key);
        if (shared != _shared.end()) {
            shared->second->add_reference();
            _textures[texture] = shared->second;
            texture->set_device_handle(shared->second);
            return shared->second;
        }
    }

    D3DKvlTexture* device_texture = create_texture(*texture);
    if (!device_texture)
        return nullptr;
    device_texture->add_reference();
    count_copy(*texture, *device_texture);
    if (!key.empty())
        _shared[key] = device_texture;
    const uint32_t type = texture->type_id();
    if (type == SimpleRenderTarget::TYPE_ID || type == DependentRenderTarget::TYPE_ID)
        _render_targets.emplace_back(texture, device_texture);
    _textures[texture] = device_texture;
    texture->set_device_handle(device_texture);
    return device_texture;
}

void D3DResourceManager::count_copy(Texture& texture, D3DKvlTexture& device_texture) {
    // A proxy's copy is its target's, already counted.
    if (_counted.count(&device_texture))
        return;
    CountedCopy counted;
    counted.target = texture.is_a(SimpleRenderTarget::TYPE_ID);
    if (counted.target) {
        // Targets have no producer: their description is what they were made from.
        ImageFormat format = texture.description();
        if (format.pixel_format == UNKNOWN)
            format.pixel_format = _back_buffer_texture->description().pixel_format;
        counted.bytes = uint32_t(std::min<uint64_t>(image_byte_size(format.pixel_format, format.width, format.height),
                                                    0xFFFFFFFFu));
    } else {
        counted.bytes = resource_manager_texture_bytes(device_texture);
    }
    _counted[&device_texture] = counted;
    if (counted.target) {
        _statistics.target_bytes += counted.bytes;
        ++_statistics.target_count;
    } else {
        _statistics.texture_bytes += counted.bytes;
        ++_statistics.texture_count;
        _category_memory[texture.category()] += counted.bytes;
    }
}

void D3DResourceManager::uncount_copy(D3DKvlTexture* device_texture) {
    const auto found = _counted.find(device_texture);
    if (found == _counted.end())
        return;
    const CountedCopy counted = found->second;
    _counted.erase(found);
    uint32_t& bytes = counted.target ? _statistics.target_bytes : _statistics.texture_bytes;
    uint32_t& count = counted.target ? _statistics.target_count : _statistics.texture_count;
    bytes -= std::min(bytes, counted.bytes);
    if (count > 0)
        --count;
}

bool D3DResourceManager::drop_reference(D3DKvlTexture* device_texture) {
    if (device_texture->remove_reference() > 0)
        return false;
    delete device_texture;
    return true;
}

void D3DResourceManager::release_texture(Texture* texture) {
    const auto entry = _textures.find(texture);
    if (entry == _textures.end())
        return;
    D3DKvlTexture* device_texture = entry->second;
    _textures.erase(entry);
    texture->set_device_handle(nullptr);
    if (!drop_reference(device_texture))
        return;
    const auto counted = _counted.find(device_texture);
    if (counted != _counted.end() && !counted->second.target) {
        uint32_t& category = _category_memory[texture->category()];
        category -= std::min(category, counted->second.bytes);
    }
    uncount_copy(device_texture);
    const auto shared = std::find_if(_shared.begin(), _shared.end(),
                                     [&](const auto& pair) { return pair.second == device_texture; });
    if (shared != _shared.end()) {
        _shared.erase(shared);
        return;
    }
    const auto target = std::find_if(_render_targets.begin(), _render_targets.end(),
                                     [&](const auto& pair) { return pair.second == device_texture; });
    if (target != _render_targets.end())
        _render_targets.erase(target);
}

void D3DResourceManager::release_all() {
    // Taken out first: a deleted copy may release engine objects that look themselves up.
    std::map<Texture*, D3DKvlTexture*> textures;
    textures.swap(_textures);
    for (const auto& [texture, device_texture] : textures) {
        texture->set_device_handle(nullptr);
        drop_reference(device_texture);
    }
    _render_targets.clear();
    _shared.clear();
    _counted.clear();
    _statistics.texture_bytes = 0;
    _statistics.texture_count = 0;
    _statistics.target_bytes = 0;
    _statistics.target_count = 0;
    _category_memory.clear();
    D3DRenderTargetDoubleBufferCache::instance().release_all();
}

void D3DResourceManager::release_shared_textures() {
    for (auto entry = _textures.begin(); entry != _textures.end();) {
        Texture* texture = entry->first;
        if (texture_sharing_key(*texture).empty()) {
            ++entry;
            continue;
        }
        D3DKvlTexture* device_texture = entry->second;
        const auto counted = _counted.find(device_texture);
        const uint32_t size = counted != _counted.end() ? counted->second.bytes : device_texture->byte_size();
        texture->set_device_handle(nullptr);
        if (drop_reference(device_texture)) {
            _statistics.texture_bytes -= std::min(size, _statistics.texture_bytes);
            uint32_t& category = _category_memory[texture->category()];
            category -= std::min(size, category);
            if (_statistics.texture_count > 0)
                --_statistics.texture_count;
            if (counted != _counted.end())
                _counted.erase(counted);
        }
        entry = _textures.erase(entry);
    }
    _shared.clear();
}

void D3DResourceManager::release_everything() {
    _geometry.release_all();
    release_all();
    // Last: the vertex buffers just released held references on the declarations.
    _declarations.release_all();
}

void D3DResourceManager::unload_geometry(GeometryProducer& producer) { _geometry.unload_geometry(producer); }

void D3DResourceManager::unload_indices(IndexProducer& producer) { _geometry.unload_indices(producer); }

void D3DResourceManager::log_texture_memory() {
    std::vector<std::pair<std::string, uint32_t>> sizes;
    for (const auto& [key, device_texture] : _shared) {
        const auto counted = _counted.find(device_texture);
        sizes.emplace_back(key, counted != _counted.end() ? counted->second.bytes : device_texture->byte_size());
    }
    std::stable_sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    uint64_t total = 0;
    for (const auto& [key, bytes] : sizes) {
        total += bytes;
        log_inf << std::setw(7) << bytes / 1024 << " KB    " << key << std::endl;
    }
    log_inf << "Total memory usage for loaded textures: " << total / 1000 << "K" << std::endl;
}

void D3DResourceManager::load_shader_library(const std::string& name) { _device.shader_manager().load_library(name); }

} // namespace kvl::wd3d
