#pragma once
// RenderDevice: the engine's one abstraction of a graphics device. The render
// interface sets modes up, begins scenes and presents; renderables submit
// atoms; offscreen renderers switch targets, viewports and immediate mode
// around their passes; the layer manager hands over its layers. The
// operations are declared in the order of the device's operation table; the
// reserved ones do nothing in every device.
// Every device makes itself the resource interface's device when built.
//
// One frame, as the device expects it:
//  1. per drawn scene: set_viewport, set_render_target / set_depth_buffer,
//     clear, begin_scene; renderables submit atoms (submit_indexed_atom or
//     submit_atom); render_layers draws them and ends the scene;
//  2. at the end of the frame: immediate mode on, begin_scene, the immediate
//     drawing (debug output), render_layers (which then only ends the scene),
//     immediate mode back as it was, present.
// A device belongs to one thread (the render thread when rendering is
// threaded); no operation locks.
#include "korvelx/collections/idstring.h"
#include "korvelx/image/pixel_format.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace kvl {

class BackBufferTexture;
class DepthStencilTexture;
class GeometryAccessor;
class GeometryProducer;
class IndexProducer;
class Node;
class RenderDevice;
class RenderDeviceParameters;
class RenderTarget;
class RenderTemplateDatabase;
class Texture;
struct RenderAtom;

// A viewport as fractions of the current render target's size.
struct RelativeViewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
};

// The device's gamma ramp: 256 entries per colour.
struct GammaRamp {
    uint16_t red[256] = {};
    uint16_t green[256] = {};
    uint16_t blue[256] = {};
};

// Bits of a clear.
enum ClearFlags : uint32_t {
    CLEAR_TARGET = 1,
    CLEAR_DEPTH = 2,
    CLEAR_STENCIL = 4,
};

// One render layer as the layer manager builds it and the device reads it.
struct RenderLayer {
    enum SortMode : uint32_t {
        SORT_INDEPENDENT = 0,
        SORT_FRONT_BACK = 1,
        SORT_BACK_FRONT = 2,
        SORT_SHADER_FRONT_BACK = 3,
        SORT_SHADER = 4,
        SORT_SHADER_DIFFUSE_TEXTURE = 5,
        SORT_DIFFUSE_TEXTURE_SHADER = 6,
        SORT_SHADER_DIFFUSE_TEXTURE_FRONT_BACK = 7,
    };
    // Runs after the layer has been drawn.
    class Callback {
    public:
        virtual ~Callback() = default;
        virtual void after_draw(RenderDevice& device) = 0;
    };
    // An atom queued for the layer; the device appends and empties the queue.
    struct QueuedAtom {
        const RenderAtom* atom = nullptr;
        bool indexed = false;
    };
    using Parameters = std::vector<std::pair<idstring, int32_t>>;

    idstring name;
    SortMode sort_mode = SORT_INDEPENDENT;
    uint32_t clear_flags = 0;
    std::vector<RenderTarget*> color_targets;
    RenderTarget* depth_target = nullptr;
    std::vector<Callback*> callbacks;
    std::vector<QueuedAtom> queue;
    Parameters parameters;
};
using RenderLayers = std::vector<RenderLayer>;

class RenderDevice {
public:
    // Called with the request's user data and whether the shot was taken.
    using ScreenshotCallback = bool (*)(void* user_data, bool success);
    using NamedTextures = std::map<idstring, Texture*>;

    RenderDevice() = default;
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;
    virtual ~RenderDevice() = default;

    // Releases every device resource; the device can be set up again.
    virtual void close() = 0;
    // Creates the device or resets it into the mode; false when it failed.
    virtual bool set_up_mode(RenderDeviceParameters& parameters) = 0;
    virtual void set_viewport(const RelativeViewport& viewport) = 0;
    // The viewport last set; a device without targets has none.
    virtual const RelativeViewport* viewport() = 0;
    virtual void reserved_a(uint32_t word) = 0;
    virtual void* reserved_b() = 0;
    // The format of the frames the device presents.
    virtual const ImageFormat& frame_format() = 0;
    // Create or refresh the producer's device buffers.
    virtual void load_indices(IndexProducer* producer) = 0;
    virtual void load_geometry(GeometryProducer* producer) = 0;
    // Refreshes the device copy of the texture, creating it when absent.
    virtual void update_texture(Texture* texture) = 0;
    virtual void reserved_c(uint32_t word) { (void)word; }
    // Release the producer's device buffers.
    virtual void unload_indices(IndexProducer* producer) = 0;
    virtual void unload_geometry(GeometryProducer* producer) = 0;
    // Unbinds the texture and releases its device copy.
    virtual void forget_texture(Texture* texture) = 0;
    // The engine textures that stand for the frame's buffers.
    virtual BackBufferTexture* back_buffer() = 0;
    virtual DepthStencilTexture* depth_buffer() = 0;
    // CPU access to the mesh of the pair (the index producer may be null);
    // the caller holds one reference.
    virtual GeometryAccessor* geometry_accessor(GeometryProducer* geometry, IndexProducer* indices) = 0;
    // Copies a render target's pixels into the buffer.
    virtual bool read_texture(void* destination, Texture* texture) = 0;
    // After every template rebuild: hands the database its shaders through
    // resolve_shaders. A device without shaders has nothing to hand.
    virtual void resolve_render_templates(RenderTemplateDatabase& database) = 0;
    // While a layer is parsed: the device's own parameters of the layer.
    virtual void read_layer_parameters(RenderLayer::Parameters& parameters, const Node& layer) {
        (void)parameters;
        (void)layer;
    }
    // The render targets by name that shaders may bind.
    virtual void set_named_textures(const NamedTextures& textures) = 0;
    virtual const NamedTextures& named_textures() = 0;
    virtual void reserved_d(uint32_t word) = 0;
    // A word offscreen renderers save and restore; the device never reads it.
    virtual void set_user_word(uint32_t word) = 0;
    virtual uint32_t user_word() = 0;
    virtual void set_gamma_ramp(const GammaRamp& ramp) = 0;
    virtual void gamma_ramp(GammaRamp& ramp) = 0;
    // The layer list last set (not owned).
    virtual RenderLayers* layers() = 0;
    virtual void set_layers(RenderLayers* layers) = 0;
    // While set, render_layers runs no after-draw callback.
    virtual void set_skip_layer_callbacks(bool skip) = 0;
    virtual bool skip_layer_callbacks() = 0;
    // Statistics.
    virtual uint32_t world_viewport_count() = 0;
    virtual uint64_t statistic_a() = 0;
    virtual uint64_t statistic_b() = 0;
    virtual uint32_t texture_count() = 0;
    virtual uint32_t texture_memory() = 0;
    virtual void* reserved_e() = 0;
    virtual uint32_t buffer_memory() = 0;
    virtual uint32_t render_target_memory() = 0;
    virtual void log_texture_memory() = 0;
    // Immediate mode: submitted atoms are drawn at once (their sort depths
    // do not matter) and render_layers draws no layer.
    virtual void set_immediate_mode(bool immediate) = 0;
    virtual bool immediate_mode() const = 0;
    virtual void set_wireframe(bool wireframe) = 0;
    virtual bool wireframe() = 0;
    // Index 0 to 3; null on index 0 brings the back buffer back.
    virtual void set_render_target(uint32_t index, RenderTarget* target) = 0;
    // Null brings the default depth-stencil buffer back.
    virtual void set_depth_buffer(RenderTarget* target) = 0;
    virtual void begin_scene() = 0;
    // ClearFlags bits.
    virtual void clear(uint32_t flags) = 0;
    // Queue an atom for this frame, drawn with or without its index range.
    virtual void submit_indexed_atom(const RenderAtom& atom) = 0;
    virtual void submit_atom(const RenderAtom& atom) = 0;
    // Draws the queued atoms layer by layer, then ends the scene.
    virtual void render_layers() = 0;
    // False when no frame was presented.
    virtual bool present() = 0;
    // Copies the next presented frame into pixels and then calls back.
    virtual bool request_screenshot(ScreenshotCallback callback, void* pixels, void* user_data) = 0;
};

} // namespace kvl
