// The operations the main thread calls: each posts, posts and waits, waits
// and runs here, or runs here unchanged.
#include "threaded_render_interface.h"

#include "application_viewport.h"

#include "korvelx/image/general_image_parser.h"
#include "korvelx/render/render_device_resource_interface.h"
#include "korvelx/materials/texture.h"
#include "korvelx/utility/log.h"

#include <algorithm>
#include <bit>

namespace threaded_render_operations {

RenderMessage message_of(int32_t id, const void* object = nullptr) {
    RenderMessage message;
    message.id = id;
    message.object = reinterpret_cast<uintptr_t>(object);
    return message;
}

// Opens an image file's parser here, so the upload on the render thread
// touches no file.
void prepare_image_producer(kvl::ImageProducer* producer) {
    if (auto* parser = dynamic_cast<kvl::GeneralImageParser*>(producer)) parser->preload();
}

bool request_uses(const RenderRequest& request, const ApplicationViewPort* viewport) {
    return request.viewport == viewport || std::any_of(request.more.begin(), request.more.end(),
                                                       [viewport](const RenderRequest& more) {
                                                           return more.viewport == viewport;
                                                       });
}

} // namespace threaded_render_operations

using threaded_render_operations::message_of;

bool ThreadedRenderInterface::open_renderer(kvl::wd3d::D3DRenderDeviceParameters& parameters) {
    _result = false;
    post_and_wait(message_of(RENDER_MESSAGE_OPEN_RENDERER, &parameters));
    // From now on main-thread uploads and releases become messages.
    kvl::RenderDeviceResourceInterface::register_device(&_resource_io);
    return _result;
}

bool ThreadedRenderInterface::set_mode(kvl::wd3d::D3DRenderDeviceParameters& parameters) {
    _result = false;
    post_and_wait(message_of(RENDER_MESSAGE_SET_MODE, &parameters));
    return _result;
}

// What runs here after the wait holds the pipe with it: the loading screen's
// thread draws its scene through the viewports meanwhile.
void ThreadedRenderInterface::set_device_ready(bool ready) {
    platform::ScopedLock hold(_pipe_lock);
    flush_pipe(false, false);
    RenderInterface::set_device_ready(ready);
}

void ThreadedRenderInterface::synchronize() { post_and_wait(message_of(RENDER_MESSAGE_SYNCHRONIZE)); }

void ThreadedRenderInterface::render(lua_State* L, int first, int last) {
    platform::ScopedLock hold(_pipe_lock);
    _pending_requests.push_back(render_scene(L, first, last));
}

void ThreadedRenderInterface::render_frame() {
    platform::ScopedLock hold(_pipe_lock);
    for (const RenderRequest& request : _pending_requests) {
        RenderMessage message = message_of(RENDER_MESSAGE_ADD_REQUEST);
        message.request = request;
        post(message);
    }
    _pending_requests.clear();
    post(message_of(RENDER_MESSAGE_RENDER_FRAME));
}

void ThreadedRenderInterface::update_index_producer(kvl::IndexProducer* producer) {
    post(message_of(RENDER_MESSAGE_UPDATE_INDICES, producer));
}

void ThreadedRenderInterface::update_geometry_producer(kvl::GeometryProducer* producer) {
    post(message_of(RENDER_MESSAGE_UPDATE_GEOMETRY, producer));
}

void ThreadedRenderInterface::prepare_texture_files(kvl::Texture* texture) {
    if (texture->is_a(kvl::SimpleTexture::TYPE_ID)) {
        threaded_render_operations::prepare_image_producer(static_cast<kvl::SimpleTexture*>(texture)->producer());
    } else if (texture->is_a(kvl::CubicTexture::TYPE_ID)) {
        for (kvl::ImageProducer* face : static_cast<kvl::CubicTexture*>(texture)->faces()) {
            if (!face) break;
            threaded_render_operations::prepare_image_producer(face);
        }
    }
}

void ThreadedRenderInterface::preload_texture(kvl::Texture* texture) {
    if (!texture || !_preloaded.insert(texture).second) return;
    prepare_texture_files(texture);
    post(message_of(RENDER_MESSAGE_PRELOAD_TEXTURE, texture));
    // Only simple and cubic textures may be uploaded behind the main thread's back.
    if (!texture->is_a(kvl::SimpleTexture::TYPE_ID) && !texture->is_a(kvl::CubicTexture::TYPE_ID))
        flush_pipe(false, false);
}

void ThreadedRenderInterface::release_index_producer(kvl::IndexProducer* producer) {
    post_and_wait(message_of(RENDER_MESSAGE_RELEASE_INDICES, producer));
}

void ThreadedRenderInterface::release_geometry_producer(kvl::GeometryProducer* producer) {
    post_and_wait(message_of(RENDER_MESSAGE_RELEASE_GEOMETRY, producer));
}

void ThreadedRenderInterface::release_texture(kvl::Texture* texture) {
    if (_preloaded.erase(texture) == 0) kvl::log_wrn << "Releasing texture that hasn't been preloaded." << std::endl;
    post_and_wait(message_of(RENDER_MESSAGE_RELEASE_TEXTURE, texture));
}

// The shader libraries make GL objects, so they load on the render thread
// while the main thread waits.
void ThreadedRenderInterface::load_shader_config(const std::string& path) {
    _shader_config_path = path;
    RenderMessage message = message_of(RENDER_MESSAGE_CALLBACK, this);
    message.callback = [](void* self) {
        auto* owner = static_cast<ThreadedRenderInterface*>(self);
        owner->RenderInterface::load_shader_config(owner->_shader_config_path);
    };
    post_and_wait(message);
}

void ThreadedRenderInterface::unload_shader_config(const std::string& path) {
    _shader_config_path = path;
    RenderMessage message = message_of(RENDER_MESSAGE_CALLBACK, this);
    message.callback = [](void* self) {
        auto* owner = static_cast<ThreadedRenderInterface*>(self);
        owner->RenderInterface::unload_shader_config(owner->_shader_config_path);
    };
    post_and_wait(message);
}

void ThreadedRenderInterface::purge_textures() { post_and_wait(message_of(RENDER_MESSAGE_PURGE_TEXTURES)); }

void ThreadedRenderInterface::rebind_render_templates() { post_and_wait(message_of(RENDER_MESSAGE_REBIND_TEMPLATES)); }

ApplicationViewPort* ThreadedRenderInterface::create_viewport(int type, float x, float y, float width, float height) {
    platform::ScopedLock hold(_pipe_lock);
    flush_pipe(false, false);
    return RenderInterface::create_viewport(type, x, y, width, height);
}

void ThreadedRenderInterface::destroy_viewport(ApplicationViewPort* viewport) {
    platform::ScopedLock hold(_pipe_lock);
    flush_pipe(false, false);
    // The requests still to be handed over must not draw through it either.
    std::erase_if(_pending_requests, [viewport](const RenderRequest& request) {
        return threaded_render_operations::request_uses(request, viewport);
    });
    RenderInterface::destroy_viewport(viewport);
}

void ThreadedRenderInterface::destroy_all_viewports() {
    platform::ScopedLock hold(_pipe_lock);
    flush_pipe(false, false);
    _pending_requests.clear();
    RenderInterface::destroy_all_viewports();
}

void ThreadedRenderInterface::pump_window_messages() { post(message_of(RENDER_MESSAGE_PUMP_WINDOW)); }

void ThreadedRenderInterface::set_clear_color(kvl::idstring layer_config, float r, float g, float b, float a) {
    RenderMessage message = message_of(RENDER_MESSAGE_SET_CLEAR_COLOR);
    message.name = layer_config;
    message.color[0] = r;
    message.color[1] = g;
    message.color[2] = b;
    message.color[3] = a;
    post(message);
}

bool ThreadedRenderInterface::request_screenshot(ScreenshotCallback callback, void* pixels, void* user_data) {
    // After the stop the message would be dropped and the request never answered.
    if (exit_requested()) return false;
    {
        platform::ScopedLock hold(_screenshot_lock);
        _screenshot_requests.push_back({callback, pixels, user_data});
    }
    post(message_of(RENDER_MESSAGE_SCREENSHOT));
    return true;
}

// The render thread may change the frame's description: it is read there.
const kvl::ImageFormat& ThreadedRenderInterface::screenshot_format() {
    RenderMessage message = message_of(RENDER_MESSAGE_CALLBACK, this);
    message.callback = [](void* self) {
        auto* owner = static_cast<ThreadedRenderInterface*>(self);
        owner->_screenshot_format = owner->RenderInterface::screenshot_format();
    };
    post_and_wait(message);
    return _screenshot_format;
}

void ThreadedRenderInterface::set_brightness(float gamma) {
    post(message_of(RENDER_MESSAGE_SET_BRIGHTNESS, reinterpret_cast<const void*>(uintptr_t(std::bit_cast<uint32_t>(gamma)))));
}

int ThreadedRenderInterface::focus_window() {
    post_and_wait(message_of(RENDER_MESSAGE_FOCUS_WINDOW));
    return 0;
}

void ThreadedRenderInterface::acquire_input() { post_and_wait(message_of(RENDER_MESSAGE_ACQUIRE_INPUT)); }

void ThreadedRenderInterface::unacquire_input() { post_and_wait(message_of(RENDER_MESSAGE_UNACQUIRE_INPUT)); }

void ThreadedRenderInterface::update_videos() { post(message_of(RENDER_MESSAGE_UPDATE_VIDEOS)); }

void ThreadedRenderInterface::run_on_render_thread(RenderThreadCallback callback, void* user_data) {
    RenderMessage message = message_of(RENDER_MESSAGE_CALLBACK, user_data);
    message.callback = callback;
    post(message);
}

void ThreadedRenderInterface::set_loading(bool loading) {
    RenderMessage message = message_of(RENDER_MESSAGE_SET_LOADING);
    message.flag = loading;
    post_and_wait(message);
}

// The render thread reads the environment's settings only inside a message.
// With nothing pending (the frame applies right after its flush) it has
// finished every message and stays idle until the next post; holding the
// queue's lock keeps any thread from posting meanwhile, so the copy is made
// here without waking it and waiting. Behind pending messages it still goes in
// order on the render thread.
void ThreadedRenderInterface::apply_render_settings() {
    {
        platform::ScopedLock hold(_queue_lock);
        if (pending() == 0) {
            RenderInterface::apply_render_settings();
            return;
        }
    }
    post_and_wait(message_of(RENDER_MESSAGE_APPLY_SETTINGS));
}
