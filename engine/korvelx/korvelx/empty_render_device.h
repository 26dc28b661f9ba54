#pragma once
// EmptyRenderDevice: a device that accepts every call and draws nothing. It
// keeps no resources, yet still gives CPU access to meshes through accessors
// of its own.
#include "korvelx/render_device.h"

namespace kvl {

class EmptyRenderDevice : public RenderDevice {
public:
    void load_indices(IndexProducer*) override {}
    void load_geometry(GeometryProducer*) override {}
    void update_texture(Texture*) override {}
    void unload_indices(IndexProducer*) override {}
    void unload_geometry(GeometryProducer*) override {}
    void forget_texture(Texture*) override {}
    // A new accessor over the pair at every call.
    GeometryAccessor* geometry_accessor(GeometryProducer* geometry, IndexProducer* indices) override;
    // One empty map for the process.
    const NamedTextures& named_textures() override;
    void submit_indexed_atom(const RenderAtom&) override {}
    void submit_atom(const RenderAtom&) override {}
    // No frame is presented: the callback runs at once, told it failed.
    bool request_screenshot(ScreenshotCallback callback, void* pixels, void* user_data) override;
};

} // namespace kvl
