#pragma once
// RenderDevice: the engine's one abstraction of a graphics device. This is
// the part that scene objects reach: the frame description, the producers'
// buffers, textures, CPU access to meshes, the named textures, atom
// submission and screenshot requests, in the device's operation order.
// Every device makes itself the resource interface's device when built.
#include "korvelx/collections/idstring.h"
#include "korvelx/image/pixel_format.h"

#include <map>

namespace kvl {

class GeometryAccessor;
class GeometryProducer;
class IndexProducer;
class RenderTemplateDatabase;
class Texture;
struct RenderAtom;

// A rectangle of the current render target, each value a fraction of the
// target's width or height.
struct RelativeViewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
};

class RenderDevice {
public:
    // Called with the request's user data and whether the shot was taken.
    using ScreenshotCallback = bool (*)(void* user_data, bool success);
    using NamedTextures = std::map<idstring, Texture*>;

    RenderDevice() = default;
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;
    virtual ~RenderDevice() = default;

    // Where drawing goes in the current target; a device without targets
    // keeps none and answers null.
    virtual void set_viewport(const RelativeViewport& rectangle) { (void)rectangle; }
    virtual const RelativeViewport* viewport() { return nullptr; }
    // The format of the frames the device presents.
    virtual const ImageFormat& frame_format() = 0;
    // Create or refresh the producer's device buffers.
    virtual void load_indices(IndexProducer* producer) = 0;
    virtual void load_geometry(GeometryProducer* producer) = 0;
    // Refreshes the device copy of the texture, creating it when absent.
    virtual void update_texture(Texture* texture) = 0;
    // Release the producer's device buffers.
    virtual void unload_indices(IndexProducer* producer) = 0;
    virtual void unload_geometry(GeometryProducer* producer) = 0;
    // Unbinds the texture and releases its device copy.
    virtual void forget_texture(Texture* texture) = 0;
    // CPU access to the mesh of the pair (the index producer may be null);
    // the caller holds one reference.
    virtual GeometryAccessor* geometry_accessor(GeometryProducer* geometry, IndexProducer* indices) = 0;
    virtual const NamedTextures& named_textures() = 0;
    // Queue an atom for this frame, drawn with or without its index range.
    virtual void submit_indexed_atom(const RenderAtom& atom) = 0;
    virtual void submit_atom(const RenderAtom& atom) = 0;
    // A device that draws atoms as they come ignores their sort depths.
    virtual bool immediate_mode() const { return false; }
    // Copies the next presented frame into pixels and then calls back.
    virtual bool request_screenshot(ScreenshotCallback callback, void* pixels, void* user_data) = 0;
    // After every template rebuild: hands the database its shaders through
    // resolve_shaders. A device without shaders has nothing to hand.
    virtual void resolve_render_templates(RenderTemplateDatabase& database) { (void)database; }
};

} // namespace kvl
