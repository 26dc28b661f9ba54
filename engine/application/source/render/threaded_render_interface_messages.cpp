// What the render thread does with each message: the plain interface's
// operation, run here on the thread that owns the window and the device.
#include "threaded_render_interface.h"

#include "korvelx/utility/log.h"

#include <bit>

namespace threaded_render_messages {

template <class T>
T* message_object(const RenderMessage& message) {
    return reinterpret_cast<T*>(message.object);
}

} // namespace threaded_render_messages

void ThreadedRenderInterface::process_input(RenderMessage& message) {
    using threaded_render_messages::message_object;
    switch (message.id) {
    case RENDER_MESSAGE_OPEN_RENDERER:
        _result = RenderInterface::open_renderer(*message_object<kvl::wd3d::D3DRenderDeviceParameters>(message));
        break;
    case RENDER_MESSAGE_CLOSE_RENDERER:
        release_renderer();
        break;
    case RENDER_MESSAGE_SET_MODE:
        _result = RenderInterface::set_mode(*message_object<kvl::wd3d::D3DRenderDeviceParameters>(message));
        break;
    case RENDER_MESSAGE_ADD_REQUEST:
        add_render_request(message.request);
        break;
    case RENDER_MESSAGE_RENDER_FRAME:
        RenderInterface::render_frame();
        break;
    case RENDER_MESSAGE_PUMP_WINDOW:
        RenderInterface::pump_window_messages();
        break;
    case RENDER_MESSAGE_SYNCHRONIZE:
        RenderInterface::synchronize();
        break;
    case RENDER_MESSAGE_PURGE_TEXTURES:
        RenderInterface::purge_textures();
        break;
    case RENDER_MESSAGE_REBIND_TEMPLATES:
        RenderInterface::rebind_render_templates();
        break;
    case RENDER_MESSAGE_PRELOAD_TEXTURE:
        RenderInterface::preload_texture(message_object<kvl::Texture>(message));
        break;
    case RENDER_MESSAGE_UPDATE_GEOMETRY:
        RenderInterface::update_geometry_producer(message_object<kvl::GeometryProducer>(message));
        break;
    case RENDER_MESSAGE_UPDATE_INDICES:
        RenderInterface::update_index_producer(message_object<kvl::IndexProducer>(message));
        break;
    case RENDER_MESSAGE_RELEASE_TEXTURE:
        RenderInterface::release_texture(message_object<kvl::Texture>(message));
        break;
    case RENDER_MESSAGE_RELEASE_GEOMETRY:
        RenderInterface::release_geometry_producer(message_object<kvl::GeometryProducer>(message));
        break;
    case RENDER_MESSAGE_RELEASE_INDICES:
        RenderInterface::release_index_producer(message_object<kvl::IndexProducer>(message));
        break;
    case RENDER_MESSAGE_SET_CLEAR_COLOR:
        RenderInterface::set_clear_color(message.name, message.color[0], message.color[1], message.color[2],
                                         message.color[3]);
        break;
    case RENDER_MESSAGE_FOCUS_WINDOW:
        RenderInterface::focus_window();
        break;
    case RENDER_MESSAGE_ACQUIRE_INPUT:
        RenderInterface::acquire_input();
        break;
    case RENDER_MESSAGE_UNACQUIRE_INPUT:
        RenderInterface::unacquire_input();
        break;
    case RENDER_MESSAGE_SCREENSHOT: {
        ScreenshotTriple triple{};
        {
            platform::ScopedLock hold(_screenshot_lock);
            if (_screenshot_requests.empty()) break;
            triple = _screenshot_requests.back();
            _screenshot_requests.pop_back();
        }
        RenderInterface::request_screenshot(triple.callback, triple.pixels, triple.user_data);
        break;
    }
    case RENDER_MESSAGE_UPDATE_VIDEOS:
        RenderInterface::update_videos();
        break;
    case RENDER_MESSAGE_SET_BRIGHTNESS:
        RenderInterface::set_brightness(std::bit_cast<float>(uint32_t(message.object)));
        break;
    case RENDER_MESSAGE_CALLBACK:
        message.callback(reinterpret_cast<void*>(message.object));
        break;
    case RENDER_MESSAGE_SET_LOADING:
        RenderInterface::set_loading(message.flag);
        break;
    case RENDER_MESSAGE_APPLY_SETTINGS:
        RenderInterface::apply_render_settings();
        break;
    default:
        kvl::log_err << "[ThreadedRenderInterface::process_input] Unknown message: " << message.id << std::endl;
        break;
    }
}
