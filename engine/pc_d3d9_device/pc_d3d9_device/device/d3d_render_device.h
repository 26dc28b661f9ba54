#pragma once
// The Direct3D 9 render device over the device layer: its life (construction, mode
// set-up by creation or reset, close, destruction), the start-up after every creation
// and reset (state shadow, default filtering, capabilities), and the watchdog around
// the first full-screen switch. It lives on the thread that opened the renderer.
#include "pc_d3d9_device/resources/d3d_dynamic_ring.h"
#include "pc_d3d9_device/device/d3d_render_device_parameters.h"
#include "pc_d3d9_device/resources/d3d_resource_manager.h"
#include "pc_d3d9_device/shaders/d3d_shader_cache.h"
#include "pc_d3d9_device/shaders/d3d_shader_manager.h"
#include "pc_d3d9_device/device/d3d_state_shadow.h"
#include "pc_d3d9_device/shaders/d3d_variable_binder_textures.h"
#include "pc_d3d9_device/device/d3d_watchdog.h"

#include "korvelx/render/render_device.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "platform/d3d9/d3d9.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvl {
class EngineWindow;
class ShaderParameterSource;
class VariantMap;
} // namespace kvl

namespace kvl::wd3d {

class D3DShader;

// What the device needs of the engine window: by default the engine window's own
// operations; tests may install others (access without a handle function puts the
// default back). Without a window the device runs headless.
struct D3DWindowAccess {
    d3d9::HWND (*handle)(EngineWindow* window) = nullptr;
    // The current client width and height.
    void (*client_size)(EngineWindow* window, int32_t& width, int32_t& height) = nullptr;
    void (*resize)(EngineWindow* window, int32_t width, int32_t height) = nullptr;
    void (*center)(EngineWindow* window) = nullptr;
};
void set_d3d_window_access(const D3DWindowAccess& access);

// A clear colour as Direct3D takes it: each component clamped to [0, 1], times 255
// and truncated, alpha in the top byte.
d3d9::D3DCOLOR pack_clear_colour(const float colour[4]);

class D3DRenderDevice : public RenderDevice {
public:
    // Throws RenderAPIException "Could not initialize Direct3D." without Direct3D.
    D3DRenderDevice();
    ~D3DRenderDevice() override;

    // Creates the Direct3D device, or resets it into the mode, then starts it up.
    // False when the adapter is missing, creation fails or a full-screen reset fails.
    // The parameters must be D3DRenderDeviceParameters (a failed check otherwise).
    bool set_up_mode(RenderDeviceParameters& parameters) override;
    bool set_up_mode(const D3DRenderDeviceParameters& parameters);
    // Releases every device resource and the Direct3D device; the Direct3D object stays.
    void close() override;

    bool set_mode_fullscreen(const D3DRenderDeviceParameters& parameters, bool reset);
    bool set_mode_windowed(const D3DRenderDeviceParameters& parameters, bool reset);
    // The first adapter whose driver name, or else description, equals the name; -1 when
    // none does. The identifier is copied to destination when one is given.
    int32_t find_adapter(const std::string& name, d3d9::D3DADAPTER_IDENTIFIER9* destination = nullptr);
    // The start-up after every creation and reset.
    void initialize();
    void detect_render_caps();
    void flush_render_states();
    void flush_texture_stage_states();
    void flush_sampler_states();
    // No render targets at 0 to 3, the default depth-stencil surface, no textures.
    void unbind_all();

    // Binds the texture's device copy to the sampler (the texture's copy is updated for
    // the source every time), or with null unbinds the sampler. Samplers from 16 on are
    // not the device's: nothing happens.
    void bind_texture(uint32_t sampler, Texture* texture, ShaderParameterSource* source);
    // Installed by the resource manager: how bind_texture finds a texture's device copy.
    void set_texture_lookup(D3DTextureLookup lookup) { _texture_lookup = std::move(lookup); }

    // Handed over by the render interface before the first set-up.
    void set_capability_map(VariantMap* capabilities) { _capabilities = capabilities; }

    // kvl::RenderDevice: what this device keeps itself.
    // Stores the rectangle and, with a device, sends it scaled to the target size.
    void set_viewport(const RelativeViewport& viewport) override;
    const RelativeViewport* viewport() override { return &_viewport; }
    void reserved_a(uint32_t) override {}
    void* reserved_b() override { return nullptr; }
    const ImageFormat& frame_format() override { return _frame_description; }
    void set_named_textures(const NamedTextures& textures) override { _named_textures = textures; }
    const NamedTextures& named_textures() override { return _named_textures; }
    void reserved_d(uint32_t) override {}
    void set_user_word(uint32_t word) override { _user_word = word; }
    uint32_t user_word() override { return _user_word; }
    RenderLayers* layers() override { return _layers; }
    void set_layers(RenderLayers* layers) override { _layers = layers; }
    void set_skip_layer_callbacks(bool skip) override { _skip_layer_callbacks = skip; }
    bool skip_layer_callbacks() override { return _skip_layer_callbacks; }
    uint32_t world_viewport_count() override { return _world_viewport_count; }
    // The render interface counts each world viewport it draws.
    void count_world_viewport() { ++_world_viewport_count; }
    uint64_t statistic_a() override { return _statistics[0]; }
    uint64_t statistic_b() override { return _statistics[1]; }
    void* reserved_e() override { return nullptr; }
    void set_immediate_mode(bool immediate) override { _immediate_mode = immediate; }
    bool immediate_mode() const override { return _immediate_mode; }
    // Queues the fill mode through the shadow; while set, atoms' fill modes are ignored.
    void set_wireframe(bool wireframe) override;
    bool wireframe() override { return _wireframe; }

    // kvl::RenderDevice: what the resource manager, the device's textures and render
    // targets and its frame drawing complete; until then they answer nothing, draw
    // nothing and keep nothing (requested screenshots wait in their list).
    void load_indices(IndexProducer* producer) override;
    void load_geometry(GeometryProducer* producer) override;
    void update_texture(Texture* texture) override;
    void unload_indices(IndexProducer* producer) override;
    void unload_geometry(GeometryProducer* producer) override;
    void forget_texture(Texture* texture) override;
    BackBufferTexture* back_buffer() override;
    DepthStencilTexture* depth_buffer() override;
    GeometryAccessor* geometry_accessor(GeometryProducer* geometry, IndexProducer* indices) override;
    bool read_texture(void* destination, Texture* texture) override;
    void resolve_render_templates(RenderTemplateDatabase& database) override;
    void set_gamma_ramp(const GammaRamp& ramp) override;
    void gamma_ramp(GammaRamp& ramp) override;
    uint32_t texture_count() override { return _resources.statistics().texture_count; }
    uint32_t texture_memory() override { return _resources.statistics().texture_bytes; }
    uint32_t buffer_memory() override;
    uint32_t render_target_memory() override { return _resources.statistics().target_bytes; }
    void log_texture_memory() override { _resources.log_texture_memory(); }
    void set_render_target(uint32_t index, RenderTarget* target) override;
    void set_depth_buffer(RenderTarget* target) override;
    void submit_indexed_atom(const RenderAtom& atom) override;
    void submit_atom(const RenderAtom& atom) override;
    bool request_screenshot(ScreenshotCallback callback, void* pixels, void* user_data) override;
    // "win32_max_resolves": how many render-target copies the layer may make.
    void read_layer_parameters(RenderLayer::Parameters& parameters, const Node& layer) override;

    // Where an atom's vertices start: the ring position of dynamic geometry (its
    // vertices written there from first_vertex on) or the atom's first_vertex.
    struct StreamBase {
        uint32_t base_vertex = 0;
        bool from_ring = false;
    };
    // The rasterizer states of atoms whose source has none: clockwise culling, solid
    // fill, depth test and writes, no blending.
    class DefaultRasterizerSP;

    // The frame: begin, clear, end and present.
    void begin_scene() override;
    // Clears the bound targets with the flags' parts (ClearFlags): colour with the
    // clear colour of the colour target, depth to 1, stencil to 0.
    void clear(uint32_t flags) override;
    // Draws the queued layers, then ends the scene.
    void render_layers() override;
    // Raises the frame number and presents. A lost device answers false: once it can be
    // reset it is reset into the same mode and started up again (still false), and the
    // next present after that shows the frame.
    bool present() override;

    // What the rest of the device (frame drawing, shaders, resources) works with.
    d3d9::IDirect3D9* direct3d() const { return _direct3d; }
    d3d9::IDirect3DDevice9* device() const { return _device; }
    const d3d9::D3DCAPS9& caps() const { return _caps; }
    const d3d9::D3DPRESENT_PARAMETERS& presentation_parameters() const { return _presentation; }
    d3d9::D3DFORMAT back_buffer_format() const { return _back_buffer_format; }
    d3d9::D3DFORMAT adapter_format() const { return _adapter_format; }
    d3d9::UINT adapter() const { return _adapter; }
    const float* back_buffer_size() const { return _back_buffer_size; }
    const float* target_size() const { return _target_size; }
    // The size normalised viewports map onto until render target 0 changes:
    // a pass that draws depth only beside a small colourless target sizes
    // its viewports by its depth texture. The viewport is sent again.
    void set_render_size(float width, float height);
    bool mode_changed() const { return _mode_changed; }
    void clear_mode_changed() { _mode_changed = false; }
    D3DStateShadow& state_shadow() { return _shadow; }
    D3DBoundStateCache& bound_state() { return _bound; }
    uint64_t frame_number() const { return _frame_number; }
    EngineWindow* window() const { return _window; }
    d3d9::IDirect3DSurface9* back_buffer_surface() const { return _back_buffer_surface; }
    // Null before the first start-up and between a mode change and the next.
    D3DDynamicVertexRing* dynamic_vertex_ring() const { return _dynamic_vertex_ring.get(); }
    D3DDynamicIndexRing* dynamic_index_ring() const { return _dynamic_index_ring.get(); }
    D3DResourceManager& resource_manager() { return _resources; }
    // Shader libraries (load_library, unload_library) and the shaders' Direct3D objects.
    D3DShaderManager& shader_manager() { return _shader_manager; }
    D3DShaderCache& shader_cache() { return _shader_cache; }

    // Written by the render interface; nothing in the device reads it.
    bool ready = false;

private:
    // A failed check unless the caller is the thread that owns the device.
    void check_device_thread(const char* operation) const;
    // As check_device_thread, and a failed check without a Direct3D device.
    void check_device(const char* operation) const;
    bool create_device(const D3DRenderDeviceParameters& parameters);
    void fill_mode(const D3DRenderDeviceParameters& parameters, int32_t width, int32_t height);
    bool choose_adapter(const D3DRenderDeviceParameters& parameters);
    void release_back_buffer_surface();
    void fetch_back_buffer();
    // Whether a depth-stencil surface is bound for clears of depth and stencil.
    bool depth_stencil_bound() const { return _default_depth_stencil || _bound.depth_stencil; }
    void send_viewport();
    // Frame drawing: one atom in one layer (or every layer with -1), one pass prepared,
    // the atom's states, streams and indexed draw.
    void draw_atom(const RenderAtom& atom, bool indexed, int32_t layer_index);
    bool prepare_pass(const RenderAtom& atom, const D3DShader& shader, uint32_t pass, const RenderLayer& layer);
    void apply_rasterizer_states(ShaderParameterSource* source);
    // The states apply_rasterizer_states writes, back at their start-up values.
    void restore_rasterizer_states();
    StreamBase bind_streams(const RenderAtom& atom, uint32_t vertex_count);
    void draw_indexed(const RenderAtom& atom);
    // The shader the atom's template gives the current technique, or null.
    D3DShader* atom_shader(const RenderAtom& atom);
    void submit(const RenderAtom* atom, bool indexed);

    // Start-up steps that the resource, geometry-buffer and render-target parts of the
    // device fill: each does nothing until then.
    void recreate_vertex_compressor();
    void make_dynamic_rings();
    void delete_dynamic_rings();
    void release_all_resources();
    void fetch_depth_buffer();
    void update_back_buffer_texture();
    // Frame steps that render targets, screenshots and layer drawing fill.
    void draw_layers();
    void serve_screenshot_requests();
    void clear_render_targets(bool clear_all);
    // The clear colour (red, green, blue, alpha) of the colour target bound at index 0,
    // or of the back buffer.
    void target_clear_colour(float colour[4]);

    EngineWindow* _window = nullptr;
    d3d9::IDirect3D9* _direct3d = nullptr;
    d3d9::IDirect3DDevice9* _device = nullptr;
    d3d9::IDirect3DSurface9* _back_buffer_surface = nullptr;
    d3d9::IDirect3DSurface9* _default_depth_stencil = nullptr; // not owned
    d3d9::D3DFORMAT _back_buffer_format = d3d9::D3DFMT_A8R8G8B8;
    d3d9::D3DFORMAT _adapter_format = d3d9::D3DFMT_X8R8G8B8;
    d3d9::D3DCAPS9 _caps{};
    float _back_buffer_size[2] = {0.0f, 0.0f};
    float _target_size[2] = {0.0f, 0.0f};
    d3d9::D3DPRESENT_PARAMETERS _presentation{};
    d3d9::UINT _adapter = 0;
    d3d9::D3DDEVTYPE _device_type = d3d9::D3DDEVTYPE_HAL;
    VariantMap* _capabilities = nullptr;
    struct ScreenshotRequest {
        ScreenshotCallback callback;
        void* pixels;
        void* user_data;
    };
    std::vector<ScreenshotRequest> _screenshot_requests;
    ImageFormat _frame_description;
    // The back buffer as the engine describes it (format 32 when it has no engine format).
    ImageFormat _back_buffer_description;
    uint32_t _user_word = 96;
    RelativeViewport _viewport; // (0, 0, 1, 1)
    RenderLayers* _layers = nullptr; // not owned
    bool _immediate_mode = false;
    NamedTextures _named_textures;
    bool _mode_changed = false;
    D3DStateShadow _shadow;
    D3DBoundStateCache _bound;
    uint64_t _frame_number = 0;
    uint32_t _world_viewport_count = 0;
    uint64_t _statistics[2] = {0, 0};
    bool _wireframe = false;
    bool _skip_layer_callbacks = false;
    ThreadId _owner_thread = INVALID_THREAD_ID;
    D3DTextureLookup _texture_lookup;
    std::unique_ptr<D3DDynamicVertexRing> _dynamic_vertex_ring;
    std::unique_ptr<D3DDynamicIndexRing> _dynamic_index_ring;
    D3DResourceManager _resources{*this};
    // The cache outlives the manager: unloading hands the shaders back to it.
    D3DShaderCache _shader_cache{*this};
    D3DShaderManager _shader_manager{this};
};

} // namespace kvl::wd3d
