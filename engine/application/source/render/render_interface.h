#pragma once
// The application's front to rendering: it owns the engine window, the render
// device, the rendering environment, the layer manager, the light-intensity
// table and the viewports, collects the frame's render requests from the
// scripts and draws them. Every operation runs on the calling thread; the base
// lists the operations in the order the threaded renderer routes them.
#include "korvelx/collections/idstring.h"
#include "korvelx/render/engine_window.h"
#include "korvelx/scene/light_intensity_db.h"
#include "korvelx/scene/camera.h"
#include "korvelx/render/render_device.h"
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/utility/console/debug_outputs.h"

#include "lua.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvl {
class Database;
class GeometryProducer;
class IndexProducer;
class RenderTarget;
class RenderingEnvironment;
class Texture;
class VariantMap;
namespace wd3d {
class D3DRenderDevice;
class D3DRenderDeviceParameters;
} // namespace wd3d
} // namespace kvl

class ApplicationViewPort;
class LayerManager;
namespace ps3_name_collision {
class SceneManager;
}

// One scene to draw through a viewport, into a render target or the back
// buffer; the further triples of one "render" call follow in the list.
struct RenderRequest {
    kvl::idstring scene;
    ApplicationViewPort* viewport = nullptr;
    kvl::RenderTarget* target = nullptr;
    // The script object that owns the target: held until the request is
    // drawn, so a script that lets its target go cannot free it before
    // (the last holder may be the render thread; the release is queued).
    std::shared_ptr<const kvl::ScriptRef> target_owner;
    std::vector<RenderRequest> more;
};

// The camera that last drew the scene "World".
struct LastCamera {
    kvl::Vector3 position{0.0f, 0.0f, 0.0f};
    kvl::GQuat rotation{0.0f, 0.0f, 0.0f, 1.0f};
    kvl::Frustum frustum{};
    float lod_scale = 1.0f;
    // The world's rendered cameras as it held them when this camera drew it.
    std::vector<const kvl::Camera*> world_list;

    LastCamera() {
        for (kvl::FrustumPlane& plane : frustum) plane = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
    }
};

class RenderInterfaceBase {
public:
    using ScreenshotCallback = kvl::RenderDevice::ScreenshotCallback;
    using RenderThreadCallback = void (*)(void* user_data);

    virtual ~RenderInterfaceBase() = default;

    virtual kvl::RenderDevice* device() = 0;
    virtual LayerManager* layer_manager() = 0;
    virtual bool open_renderer(kvl::wd3d::D3DRenderDeviceParameters& parameters) = 0;
    virtual void close_renderer() = 0;
    virtual bool set_mode(kvl::wd3d::D3DRenderDeviceParameters& parameters) = 0;
    virtual void autodetect_render_settings() = 0;
    virtual kvl::VariantMap& settings() = 0;
    virtual void set_device_ready(bool ready) = 0;
    virtual void synchronize() = 0;
    virtual void flush_pipe(bool clear_debug_outputs, bool shutdown) = 0;
    virtual void render(lua_State* L, int first, int last) = 0;
    virtual void render_frame() = 0;
    virtual void update_index_producer(kvl::IndexProducer* producer) = 0;
    virtual void update_geometry_producer(kvl::GeometryProducer* producer) = 0;
    virtual void preload_texture(kvl::Texture* texture) = 0;
    virtual void release_index_producer(kvl::IndexProducer* producer) = 0;
    virtual void release_geometry_producer(kvl::GeometryProducer* producer) = 0;
    virtual void release_texture(kvl::Texture* texture) = 0;
    virtual void load_shader_config(const std::string& path) = 0;
    virtual void unload_shader_config(const std::string& path) = 0;
    virtual void purge_textures() = 0;
    virtual void rebind_render_templates() = 0;
    virtual ApplicationViewPort* create_viewport(int type, float x, float y, float width, float height) = 0;
    virtual void destroy_viewport(ApplicationViewPort* viewport) = 0;
    virtual void destroy_all_viewports() = 0;
    virtual void pump_window_messages() = 0;
    virtual const LastCamera& last_camera() = 0;
    // The cameras that drew the scene "World" in the last frame drawn, in order.
    virtual const std::vector<const kvl::Camera*>& rendered_cameras() = 0;
    virtual void set_clear_color(kvl::idstring layer_config, float r, float g, float b, float a) = 0;
    virtual bool request_screenshot(ScreenshotCallback callback, void* pixels, void* user_data) = 0;
    virtual const kvl::ImageFormat& screenshot_format() = 0;
    virtual void set_brightness(float gamma) = 0;
    virtual int focus_window() = 0;
    virtual void acquire_input() = 0;
    virtual void unacquire_input() = 0;
    virtual void update_videos() = 0;
    virtual void save_render_settings(const std::string& path, const kvl::wd3d::D3DRenderDeviceParameters* parameters) {
        (void)path;
        (void)parameters;
    }
    virtual void run_on_render_thread(RenderThreadCallback callback, void* user_data) = 0;
    virtual void set_loading(bool loading) = 0;
    virtual bool is_loading() = 0;
    virtual void apply_render_settings() {}
    // Held around a sequence of flushes, freezes and posts that no other
    // thread's flush or frame may come between (the loading screen draws from
    // its own thread while the main thread loads); recursive. Nothing here
    // without a render thread.
    virtual void hold_pipe() {}
    virtual void release_pipe() {}
};

// Holds the render pipe for its scope; nothing without a renderer.
class PipeHold {
public:
    explicit PipeHold(RenderInterfaceBase* renderer) : _renderer(renderer) {
        if (_renderer) _renderer->hold_pipe();
    }
    ~PipeHold() {
        if (_renderer) _renderer->release_pipe();
    }
    PipeHold(const PipeHold&) = delete;
    PipeHold& operator=(const PipeHold&) = delete;

private:
    RenderInterfaceBase* _renderer;
};

// What the interface reads of the application at construction.
struct RenderInterfaceSetup {
    bool threaded = false;
    // The application's render settings; shared, not owned.
    kvl::VariantMap* settings = nullptr;
    // The context's materials setting ("keep_materials" keeps every material
    // apart) and its keep-materials switch.
    std::string materials;
    bool keep_materials_switch = false;
    // The project database: "texture_channels" and "light_intensities".
    kvl::Database* database = nullptr;
    // Files the renderer reads when it opens; backslash paths of the data root.
    std::string settings_file;
    std::string layers_file;
    bool context_fullscreen = false;
    // The capability map handed to the Direct3D device before its first set-up.
    kvl::VariantMap* capabilities = nullptr;
};

class RenderInterface : public RenderInterfaceBase {
public:
    // Makes the device the renderer opens with in place of the Direct3D one.
    using DeviceMaker = std::function<std::unique_ptr<kvl::RenderDevice>()>;
    // The scene lookups the interface needs of the application.
    struct SceneInfo {
        bool wireframe = false;
        uint32_t pre_clear_flags = 0;
        uint32_t post_clear_flags = 0;
        kvl::idstring layer_config;
        // The scene drawn through the viewport (the world for "World"); none
        // draws only what the viewport holds.
        ps3_name_collision::SceneManager* manager = nullptr;
    };
    using SceneLookup = std::function<bool(kvl::idstring name, SceneInfo& scene)>;
    using FrameNumber = std::function<int32_t()>;

    explicit RenderInterface(const RenderInterfaceSetup& setup);
    ~RenderInterface() override;

    kvl::RenderDevice* device() override { return _device.get(); }
    LayerManager* layer_manager() override { return _layer_manager.get(); }
    bool open_renderer(kvl::wd3d::D3DRenderDeviceParameters& parameters) override;
    void close_renderer() override;
    // The viewports and the layer configuration go with what the device holds
    // of them (post effects' geometry, the layers' targets); the device stays open.
    void close_layers();
    bool set_mode(kvl::wd3d::D3DRenderDeviceParameters& parameters) override;
    void autodetect_render_settings() override;
    kvl::VariantMap& settings() override { return *_settings; }
    void set_device_ready(bool ready) override;
    void synchronize() override {}
    void flush_pipe(bool clear_debug_outputs, bool shutdown) override;
    void render(lua_State* L, int first, int last) override;
    void render_frame() override;
    void update_index_producer(kvl::IndexProducer* producer) override;
    void update_geometry_producer(kvl::GeometryProducer* producer) override;
    void preload_texture(kvl::Texture* texture) override;
    void release_index_producer(kvl::IndexProducer* producer) override;
    void release_geometry_producer(kvl::GeometryProducer* producer) override;
    void release_texture(kvl::Texture* texture) override;
    void load_shader_config(const std::string& path) override;
    void unload_shader_config(const std::string& path) override;
    void purge_textures() override;
    void rebind_render_templates() override;
    ApplicationViewPort* create_viewport(int type, float x, float y, float width, float height) override;
    void destroy_viewport(ApplicationViewPort* viewport) override;
    void destroy_all_viewports() override;
    // Updates the viewport for the frame; false when the update's scripts
    // destroyed it.
    bool update_viewport(ApplicationViewPort& viewport, int32_t frame);
    bool owns_viewport(const ApplicationViewPort* viewport) const;
    void pump_window_messages() override;
    const LastCamera& last_camera() override { return _last_camera; }
    const std::vector<const kvl::Camera*>& rendered_cameras() override { return _rendered_cameras; }
    void set_clear_color(kvl::idstring layer_config, float r, float g, float b, float a) override;
    bool request_screenshot(ScreenshotCallback callback, void* pixels, void* user_data) override;
    const kvl::ImageFormat& screenshot_format() override;
    void set_brightness(float gamma) override;
    int focus_window() override;
    // The input manager's devices (on the render thread when threaded).
    void acquire_input() override;
    void unacquire_input() override;
    void update_videos() override {}
    void save_render_settings(const std::string& path,
                              const kvl::wd3d::D3DRenderDeviceParameters* parameters) override;
    void run_on_render_thread(RenderThreadCallback callback, void* user_data) override { callback(user_data); }
    void set_loading(bool loading) override { _loading = loading; }
    bool is_loading() override { return _loading; }
    void apply_render_settings() override;

    // The request one "render" call builds from the arguments first to last.
    RenderRequest render_scene(lua_State* L, int first, int last);
    // Draws one request of the frame's list; only inside render_frame.
    void render_request(const RenderRequest& request);
    const std::vector<RenderRequest>& render_list() const { return _render_list; }

    // The Direct3D device when the renderer made one.
    kvl::wd3d::D3DRenderDevice* d3d_device() const { return _d3d_device; }
    kvl::RenderingEnvironment& environment() { return *_environment; }
    kvl::EngineWindow* window() const { return _window.get(); }
    const std::vector<std::unique_ptr<ApplicationViewPort>>& viewports() const { return _viewports; }
    // Whether the last opening had to write the default settings file.
    bool default_settings_written() const { return _default_settings_written; }
    // The set flag: stored for the render parameters.
    void set_flag(bool flag) { _flag = flag; }
    bool flag() const { return _flag; }

    // The application's side: its scenes and frame number.
    void set_scene_lookup(SceneLookup lookup) { _scene_lookup = std::move(lookup); }
    void set_frame_number(FrameNumber frame_number) { _frame_number = std::move(frame_number); }

    // The run loop's view of the window.
    void pump_messages() { pump_window_messages(); }
    bool window_closed() const { return _closed || (_window && _window->closing()); }
    kvl::EngineWindow::FocusChange take_focus_change();
    void focus_gained() { acquire_input(); }
    void focus_lost() { unacquire_input(); }
    void loading_begins() {}
    void loading_ends() {}

    // The engine's; the engine outlives the render interface.
    kvl::DebugOutputs& debug_outputs();
    kvl::LightIntensityDB* light_intensities() const { return _light_intensities.get(); }

    // Tests: the device the renderer opens with (none: the Direct3D device).
    static void set_device_maker(DeviceMaker maker);
    // Tests: forgets the keep-materials decision of the first construction.
    static void forget_keep_materials_decision();

protected:
    // The threaded interface's render thread: message 4 adds to the frame's
    // list; the last message closes the renderer and lets the device and the
    // window go on the thread whose GL context they hold.
    void add_render_request(const RenderRequest& request) { _render_list.push_back(request); }
    void release_renderer();

private:
    // Reads the settings file, rewriting a broken one; raises when even the default fails.
    void read_settings(kvl::wd3d::D3DRenderDeviceParameters& parameters, bool window_exists);
    void make_device();
    void make_window(const kvl::wd3d::D3DRenderDeviceParameters& parameters);

    bool _threaded;
    std::unique_ptr<kvl::RenderDevice> _device;
    kvl::wd3d::D3DRenderDevice* _d3d_device = nullptr;
    std::unique_ptr<kvl::RenderingEnvironment> _environment;
    kvl::VariantMap* _settings;
    // Without the application's map (tests) the interface keeps its own.
    std::unique_ptr<kvl::VariantMap> _owned_settings;
    std::unique_ptr<kvl::EngineWindow> _window;
    bool _default_settings_written = false;
    std::vector<std::unique_ptr<ApplicationViewPort>> _viewports;
    // A viewport's update calls scripts (its director's callbacks), which may
    // destroy viewports, that one too: while an update runs, destroyed
    // viewports wait here and go when it ends.
    int32_t _viewport_updates = 0;
    std::vector<std::unique_ptr<ApplicationViewPort>> _retired_viewports;
    std::unique_ptr<LayerManager> _layer_manager;
    std::unique_ptr<kvl::LightIntensityDB> _light_intensities;
    std::vector<RenderRequest> _render_list;
    LastCamera _last_camera;
    std::vector<const kvl::Camera*> _rendered_cameras;
    bool _in_render_scope = false;
    bool _loading = false;
    bool _flag = false;
    std::atomic<bool> _closed{false};
    std::string _settings_file;
    std::string _layers_file;
    bool _context_fullscreen = false;
    kvl::VariantMap* _capabilities = nullptr;
    SceneLookup _scene_lookup;
    FrameNumber _frame_number;
};
