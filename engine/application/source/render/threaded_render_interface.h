#pragma once
// The render interface that runs its operations on the render thread
// "kvlRenderer": the main thread turns most calls into fixed-size messages in
// a growing ring, the render thread runs them one by one through the plain
// interface's operations, and flush_pipe waits until all posted so far ran.
// The render thread owns the window and the device once the renderer is open.
#include "render_interface.h"

#include "korvelx/render/empty_render_device.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "platform/threads/critical_section.h"
#include "platform/threads/event.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

// Message ids; every message uses only the fields it needs.
enum RenderMessageId : int32_t {
    RENDER_MESSAGE_OPEN_RENDERER = 1,
    RENDER_MESSAGE_CLOSE_RENDERER = 2,
    RENDER_MESSAGE_SET_MODE = 3,
    RENDER_MESSAGE_ADD_REQUEST = 4,
    RENDER_MESSAGE_RENDER_FRAME = 5,
    RENDER_MESSAGE_PUMP_WINDOW = 6,
    RENDER_MESSAGE_SYNCHRONIZE = 7,
    RENDER_MESSAGE_PURGE_TEXTURES = 8,
    RENDER_MESSAGE_REBIND_TEMPLATES = 9,
    RENDER_MESSAGE_PRELOAD_TEXTURE = 10,
    RENDER_MESSAGE_UPDATE_GEOMETRY = 11,
    RENDER_MESSAGE_UPDATE_INDICES = 12,
    RENDER_MESSAGE_RELEASE_TEXTURE = 13,
    RENDER_MESSAGE_RELEASE_GEOMETRY = 14,
    RENDER_MESSAGE_RELEASE_INDICES = 15,
    RENDER_MESSAGE_SET_CLEAR_COLOR = 16,
    RENDER_MESSAGE_FOCUS_WINDOW = 17,
    RENDER_MESSAGE_ACQUIRE_INPUT = 18,
    RENDER_MESSAGE_UNACQUIRE_INPUT = 19,
    RENDER_MESSAGE_SCREENSHOT = 20,
    RENDER_MESSAGE_UPDATE_VIDEOS = 21,
    RENDER_MESSAGE_SET_BRIGHTNESS = 22,
    RENDER_MESSAGE_CALLBACK = 23,
    RENDER_MESSAGE_SET_LOADING = 24,
    RENDER_MESSAGE_APPLY_SETTINGS = 25,
};

struct RenderMessage {
    int32_t id = 0;
    // The object or value the operation takes (parameters, texture, producer,
    // user data, or the bits of a float).
    uintptr_t object = 0;
    kvl::idstring name;
    bool flag = false;
    RenderRequest request;
    float color[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    RenderInterfaceBase::RenderThreadCallback callback = nullptr;
};

// A ring over an array that only grows: 0, 16, 32, 64, ... slots.
class RenderMessageQueue {
public:
    void push(const RenderMessage& message);
    // Moves the oldest message out; false when empty.
    bool pop(RenderMessage& message);
    uint32_t capacity() const { return uint32_t(_slots.size()); }
    uint32_t head() const { return _head; }
    uint32_t count() const { return _count; }
    // Message i, 0 the oldest.
    const RenderMessage& at(uint32_t i) const { return _slots[(_head + i) % _slots.size()]; }

private:
    void grow();

    std::vector<RenderMessage> _slots;
    uint32_t _head = 0;
    uint32_t _count = 0;
};

class ThreadedRenderInterface : public RenderInterface {
public:
    // The device main-thread resource calls reach while this interface is in
    // use: uploads and releases become render-thread messages.
    class ResourceIO : public kvl::EmptyRenderDevice {
    public:
        explicit ResourceIO(ThreadedRenderInterface& owner) : _owner(owner) {}
        void load_indices(kvl::IndexProducer* producer) override;
        void load_geometry(kvl::GeometryProducer* producer) override;
        void update_texture(kvl::Texture* texture) override;
        void unload_indices(kvl::IndexProducer* producer) override;
        void unload_geometry(kvl::GeometryProducer* producer) override;
        void forget_texture(kvl::Texture* texture) override;
        void resolve_render_templates(kvl::RenderTemplateDatabase& templates) override;
        kvl::GeometryAccessor* geometry_accessor(kvl::GeometryProducer* geometry,
                                                 kvl::IndexProducer* indices) override;
        const kvl::ImageFormat& frame_format() override;

    private:
        ThreadedRenderInterface& _owner;
        kvl::ImageFormat _frame_format;
    };

    explicit ThreadedRenderInterface(const RenderInterfaceSetup& setup);
    ~ThreadedRenderInterface() override;

    bool open_renderer(kvl::wd3d::D3DRenderDeviceParameters& parameters) override;
    bool set_mode(kvl::wd3d::D3DRenderDeviceParameters& parameters) override;
    void set_device_ready(bool ready) override;
    void synchronize() override;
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
    void pump_window_messages() override;
    const LastCamera& last_camera() override { return _main_last_camera; }
    const std::vector<const kvl::Camera*>& rendered_cameras() override { return _main_rendered_cameras; }
    void set_clear_color(kvl::idstring layer_config, float r, float g, float b, float a) override;
    bool request_screenshot(ScreenshotCallback callback, void* pixels, void* user_data) override;
    const kvl::ImageFormat& screenshot_format() override;
    void set_brightness(float gamma) override;
    int focus_window() override;
    void acquire_input() override;
    void unacquire_input() override;
    void update_videos() override;
    void run_on_render_thread(RenderThreadCallback callback, void* user_data) override;
    void set_loading(bool loading) override;
    void apply_render_settings() override;
    void hold_pipe() override { _pipe_lock.enter(); }
    void release_pipe() override { _pipe_lock.leave(); }

    kvl::ThreadId render_thread() const { return _render_thread; }
    ResourceIO& resource_io() { return _resource_io; }
    // Messages posted and not yet completely processed.
    int32_t pending() const { return _pending.load(std::memory_order_acquire); }
    bool exit_requested() const { return _exit_flag.load(std::memory_order_acquire) & 0xFF; }
    // Tests: the events' states and the ring as it stands (hold queue_lock()).
    bool idle_event_set() const { return _idle_event.is_set(); }
    bool wake_event_set() const { return _wake_event.is_set(); }
    bool exit_event_set() const { return _exit_event.is_set(); }
    platform::CriticalSection& queue_lock() { return _queue_lock; }
    const RenderMessageQueue& queue() const { return _queue; }
    const std::vector<RenderRequest>& pending_requests() const { return _pending_requests; }
    // Puts a message in the ring; dropped once the exit flag is set.
    void post(const RenderMessage& message);

private:
    static uint32_t thread_entry(void* self);
    void thread_loop();
    bool pop_and_process();
    void process_input(RenderMessage& message);
    void post_and_wait(const RenderMessage& message);
    // Closes the renderer on the render thread as its last message, then ends it.
    void stop_render_thread();
    static void prepare_texture_files(kvl::Texture* texture);

    RenderMessageQueue _queue;
    std::atomic<int32_t> _pending{0};
    platform::Event _idle_event{true, false};
    platform::Event _wake_event{true, false};
    platform::Event _exit_event{true, false};
    // The low byte is the flag; its own cache line.
    alignas(32) std::atomic<uint32_t> _exit_flag{0};
    kvl::ThreadId _render_thread = kvl::INVALID_THREAD_ID;
    platform::CriticalSection _queue_lock{4000};
    // Taken by every flush and by whoever holds the pipe: one thread at a
    // time waits for the render thread and copies its records, and no frame
    // is posted between another thread's wait and what it does after it.
    // The requests collected for the next frame and the viewports they draw
    // through change under it too.
    platform::CriticalSection _pipe_lock{4000};
    platform::CriticalSection _screenshot_lock{4000};
    struct ScreenshotTriple {
        ScreenshotCallback callback;
        void* pixels;
        void* user_data;
    };
    std::list<ScreenshotTriple> _screenshot_requests;
    std::vector<RenderRequest> _pending_requests;
    LastCamera _main_last_camera;
    std::vector<const kvl::Camera*> _main_rendered_cameras;
    ResourceIO _resource_io{*this};
    // The textures preloaded and not released since.
    std::unordered_set<kvl::Texture*> _preloaded;
    // Written by message 1 and 3 on the render thread, read after the flush.
    bool _result = false;
    // The shader library path and frame description the posted callbacks use.
    std::string _shader_config_path;
    kvl::ImageFormat _screenshot_format;
    bool _stopped = false;
};
