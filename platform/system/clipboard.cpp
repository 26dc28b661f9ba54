#include "platform/system/clipboard.h"

#include <SDL.h>

#include <mutex>

namespace platform {
namespace {

std::mutex g_lock;
std::string g_text;

bool sdl_video_up() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

} // namespace

std::string clipboard_text() {
    if (sdl_video_up()) {
        char* text = SDL_GetClipboardText();
        std::string result = text ? text : "";
        SDL_free(text);
        return result;
    }
    const std::lock_guard<std::mutex> hold(g_lock);
    return g_text;
}

void set_clipboard_text(const std::string& text) {
    const std::string kept(text.c_str());
    if (sdl_video_up()) {
        SDL_SetClipboardText(kept.c_str());
        return;
    }
    const std::lock_guard<std::mutex> hold(g_lock);
    g_text = kept;
}

} // namespace platform
