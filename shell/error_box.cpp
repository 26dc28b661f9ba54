#include "shell/error_box.h"

#include "korvelx/utility/log.h"
#include "platform/sdl/sdl_layer.h"

#include <cstdio>
#include <mutex>

namespace {

// The box in front: a second one waits behind it.
std::mutex error_box_lock;

void write_error_box_text(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s\n%s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
    kvl::log_err << title << "\n" << text << std::endl;
}

} // namespace

void CErrorBox::show(const std::string& title, const std::string& text) {
    const std::lock_guard<std::mutex> hold(error_box_lock);
    platform::sdl::Layer& layer = platform::sdl::layer();
    int pressed = -1;
    if (layer.display_available()) {
        platform::sdl::MessageBoxRequest request;
        request.title = title;
        request.text = text;
        request.icon = platform::sdl::MessageIcon::error;
        request.buttons.push_back({ok_button, "OK"});
        // Closing the box answers as "OK" does.
        request.default_button = ok_button;
        pressed = layer.show_message_box(request);
    }
    if (pressed == -1) write_error_box_text(title, text);
    _closed = true;
}
