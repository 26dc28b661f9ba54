#pragma once
// EmptyRenderDevice: a device that accepts every call and draws nothing. It
// keeps no resources and no state, yet still gives CPU access to meshes
// through accessors of its own. Getters answer null, zero or false.
#include "korvelx/render/render_device.h"

namespace kvl {

class EmptyRenderDevice : public RenderDevice {
public:
    void close() override {}
    bool set_up_mode(RenderDeviceParameters&) override { return false; }
    void set_viewport(const RelativeViewport&) override {}
    const RelativeViewport* viewport() override { return nullptr; }
    void reserved_a(uint32_t) override {}
    void* reserved_b() override { return nullptr; }
    void load_indices(IndexProducer*) override {}
    void load_geometry(GeometryProducer*) override {}
    void update_texture(Texture*) override {}
    void unload_indices(IndexProducer*) override {}
    void unload_geometry(GeometryProducer*) override {}
    void forget_texture(Texture*) override {}
    BackBufferTexture* back_buffer() override { return nullptr; }
    DepthStencilTexture* depth_buffer() override { return nullptr; }
    // A new accessor over the pair at every call.
    GeometryAccessor* geometry_accessor(GeometryProducer* geometry, IndexProducer* indices) override;
    bool read_texture(void*, Texture*) override { return false; }
    void resolve_render_templates(RenderTemplateDatabase&) override {}
    void set_named_textures(const NamedTextures&) override {}
    // One empty map for the process.
    const NamedTextures& named_textures() override;
    void reserved_d(uint32_t) override {}
    void set_user_word(uint32_t) override {}
    uint32_t user_word() override { return 0; }
    void set_gamma_ramp(const GammaRamp&) override {}
    void gamma_ramp(GammaRamp&) override {}
    RenderLayers* layers() override { return nullptr; }
    void set_layers(RenderLayers*) override {}
    void set_skip_layer_callbacks(bool) override {}
    bool skip_layer_callbacks() override { return false; }
    uint32_t world_viewport_count() override { return 0; }
    uint64_t statistic_a() override { return 0; }
    uint64_t statistic_b() override { return 0; }
    uint32_t texture_count() override { return 0; }
    uint32_t texture_memory() override { return 0; }
    void* reserved_e() override { return nullptr; }
    uint32_t buffer_memory() override { return 0; }
    uint32_t render_target_memory() override { return 0; }
    void log_texture_memory() override {}
    void set_immediate_mode(bool) override {}
    bool immediate_mode() const override { return false; }
    void set_wireframe(bool) override {}
    bool wireframe() override { return false; }
    void set_render_target(uint32_t, RenderTarget*) override {}
    void set_depth_buffer(RenderTarget*) override {}
    void begin_scene() override {}
    void clear(uint32_t) override {}
    void submit_indexed_atom(const RenderAtom&) override {}
    void submit_atom(const RenderAtom&) override {}
    void render_layers() override {}
    bool present() override { return false; }
    // No frame is presented: the callback runs at once, told it failed.
    bool request_screenshot(ScreenshotCallback callback, void* pixels, void* user_data) override;
};

} // namespace kvl
