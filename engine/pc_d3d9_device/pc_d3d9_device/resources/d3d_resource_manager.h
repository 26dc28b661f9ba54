#pragma once
// The device's holder of resources: device copies of engine textures and render targets
// (created on first use by the texture's type id, shared between textures that read the
// same source, reference counted), and what the geometry and shader sides add beside.
// Everything here runs on the thread that owns the Direct3D device.
#include "pc_d3d9_device/resources/d3d_geometry_cache.h"
#include "pc_d3d9_device/resources/d3d_texture.h"
#include "pc_d3d9_device/resources/d3d_vertex_declarations.h"

#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvl {
class BackBufferTexture;
class DepthStencilTexture;
class GeometryProducer;
class IndexProducer;
class Texture;
} // namespace kvl

namespace kvl::wd3d {

class D3DRenderDevice;

// The text under which engine textures share one device copy; empty when the texture
// is not shared.
std::string texture_sharing_key(Texture& texture);

class D3DResourceManager {
public:
    // The counters the device's statistics queries answer.
    struct Statistics {
        uint32_t texture_bytes = 0;
        uint32_t texture_count = 0;
        uint32_t target_bytes = 0;
        uint32_t target_count = 0;
        uint32_t default_pool_bytes = 0;
        uint32_t static_geometry_bytes = 0;
        uint32_t updatable_geometry_bytes = 0;
    };
    using RenderTargetList = std::vector<std::pair<Texture*, D3DKvlTexture*>>;

    // Touches nothing of the device: the device builds it before it has a Direct3D device.
    explicit D3DResourceManager(D3DRenderDevice& device);
    ~D3DResourceManager();
    D3DResourceManager(const D3DResourceManager&) = delete;
    D3DResourceManager& operator=(const D3DResourceManager&) = delete;

    // The texture's device copy, made on first use; null (with an "ERR" line) when the
    // texture's kind has no device copy. Direct3D failures throw and enter nothing.
    D3DKvlTexture* get_texture(Texture* texture);
    // Drops the texture's reference; nothing when it has no device copy.
    void release_texture(Texture* texture);
    // Every device copy and the temporary copies of bound targets; statistics to 0.
    void release_all();
    // The device copies of shared textures (read from files), to be read again on next use.
    void release_shared_textures();
    // Every device copy: textures and render targets, vertex and index buffers, each
    // engine object's device-copy pointer cleared (device close and destruction).
    void release_everything();
    // The producer's buffer released and its counters lowered; nothing without one.
    void unload_geometry(GeometryProducer& producer);
    void unload_indices(IndexProducer& producer);
    // One "INF" line per texture read from a file (smallest first), then the total.
    void log_texture_memory();
    // Loads the shader library of that name into the device's shader manager.
    void load_shader_library(const std::string& name);

    BackBufferTexture& back_buffer_texture() { return *_back_buffer_texture; }
    DepthStencilTexture& depth_stencil_texture() { return *_depth_stencil_texture; }
    const RenderTargetList& render_targets() const { return _render_targets; }
    Statistics& statistics() { return _statistics; }
    std::map<idstring, uint32_t>& category_memory() { return _category_memory; }
    D3DRenderDevice& device() { return _device; }
    // Vertex and index buffers and the vertex compressor; they survive resets.
    D3DGeometryCache& geometry() { return _geometry; }

    // The declaration of an atom's streams (one geometry producer per stream), kept
    // while the first producer's version stays; null when none could be made.
    d3d9::IDirect3DVertexDeclaration9* vertex_declaration(const std::vector<GeometryProducer*>& geometry);
    d3d9::IDirect3DVertexDeclaration9* find_declaration(const D3DVertexElements& elements);
    // Released at close, after the vertex buffers that hold them.
    D3DVertexDeclarationMap& declarations() { return _declarations; }

    // Inspection for tests and reports.
    size_t texture_entry_count() const { return _textures.size(); }
    size_t shared_entry_count() const { return _shared.size(); }

private:
    D3DKvlTexture* create_texture(Texture& texture);
    // Lowers the count and deletes at zero; true when deleted.
    static bool drop_reference(D3DKvlTexture* device_texture);
    // The statistics of a new device copy raised, and lowered again when it is deleted.
    void count_copy(Texture& texture, D3DKvlTexture& device_texture);
    void uncount_copy(D3DKvlTexture* device_texture);

    D3DRenderDevice& _device;
    std::unique_ptr<BackBufferTexture> _back_buffer_texture;
    std::unique_ptr<DepthStencilTexture> _depth_stencil_texture;
    std::map<Texture*, D3DKvlTexture*> _textures;
    std::map<std::string, D3DKvlTexture*> _shared;
    RenderTargetList _render_targets;
    Statistics _statistics;
    std::map<idstring, uint32_t> _category_memory;
    // Outlives the vertex buffers, which hold references on its declarations.
    D3DVertexDeclarationMap _declarations;
    // Bytes and kind (render target or texture) counted for each device copy.
    struct CountedCopy {
        uint32_t bytes = 0;
        bool target = false;
    };
    std::map<D3DKvlTexture*, CountedCopy> _counted;
    D3DGeometryCache _geometry;
};

} // namespace kvl::wd3d
