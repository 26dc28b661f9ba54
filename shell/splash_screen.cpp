#include "shell/splash_screen.h"

#include "korvelx/utility/crash/crash_callbacks.h"

#include <algorithm>
#include <atomic>

namespace {

// One splash screen per process: the crash hook finds it here.
std::atomic<SplashScreen*> g_splash{nullptr};

constexpr int fade_step = 3;
constexpr uint32_t fade_wait_ms = 5;
constexpr uint32_t shown_wait_ms = 25;

} // namespace

SplashScreen::SplashScreen(const std::string& picture_path, const std::string& bar_path, const uint32_t* colour_key,
                           int bar_x, int bar_y)
    : _has_colour_key(colour_key != nullptr) {
    g_splash.store(this, std::memory_order_release);
    _picture = platform::sdl::load_bmp(picture_path);
    if (!_picture) return;
    _bar_picture = platform::sdl::load_bmp(bar_path);
    if (_bar_picture) {
        _bar_x = bar_x < 0 ? (_picture->width - _bar_picture->width) / 2 : bar_x;
        _bar_y = bar_y < 0 ? (_picture->height - _bar_picture->height) / 2 : bar_y;
    }
    if (!platform::sdl::layer().display_available()) return;
    kvl::register_global(&SplashScreen::crash_started, kvl::crash_callbacks::lock);
    if (kvl::ThreadManager* threads = kvl::ThreadManager::instance())
        _thread = threads->create_thread("kvlSplashScreen", &SplashScreen::thread_entry, this,
                                         kvl::THREAD_PRIORITY_NORMAL, 0);
    if (_thread == kvl::INVALID_THREAD_ID) kvl::unregister_global(&SplashScreen::crash_started, kvl::crash_callbacks::lock);
}

SplashScreen::~SplashScreen() {
    kvl::unregister_global(&SplashScreen::crash_started, kvl::crash_callbacks::lock);
    if (_thread != kvl::INVALID_THREAD_ID) {
        _stop.set();
        _thread_done.wait();
    }
    SplashScreen* self = this;
    g_splash.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

void SplashScreen::set_total(int steps) {
    platform::ScopedLock guard(_lock);
    _total = steps;
}

void SplashScreen::set_progress(int steps_done) {
    platform::ScopedLock guard(_lock);
    _done = steps_done;
    const int full = _bar_picture ? _bar_picture->width : 0;
    if (steps_done >= _total || _total == 0)
        _bar_width = full;
    else if (steps_done < 0)
        _bar_width = 0;
    else
        _bar_width = static_cast<int>(static_cast<int64_t>(steps_done) * full / _total);
    _dirty = true;
}

int SplashScreen::bar_width() const {
    platform::ScopedLock guard(_lock);
    return _bar_width;
}

platform::sdl::Picture SplashScreen::shown() const {
    platform::ScopedLock guard(_lock);
    return _window ? _window->contents() : platform::sdl::Picture{};
}

bool SplashScreen::window_hidden() const {
    platform::ScopedLock guard(_lock);
    return !_window || _window->hidden();
}

uint32_t SplashScreen::thread_entry(void* self) {
    auto* splash = static_cast<SplashScreen*>(self);
    splash->run_window();
    platform::sdl::release_thread_state();
    splash->_thread_done.set();
    return 0;
}

platform::sdl::Picture SplashScreen::frame() const {
    platform::sdl::Picture frame = *_picture;
    if (!_bar_picture) return frame;
    const platform::sdl::Picture& bar = *_bar_picture;
    for (int y = 0; y < bar.height; ++y) {
        const int to_y = _bar_y + y;
        if (to_y < 0 || to_y >= frame.height) continue;
        for (int x = 0; x < _bar_width && x < bar.width; ++x) {
            const int to_x = _bar_x + x;
            if (to_x < 0 || to_x >= frame.width) continue;
            frame.pixels[static_cast<size_t>(to_y) * static_cast<size_t>(frame.width) + static_cast<size_t>(to_x)] =
                bar.at(x, y);
        }
    }
    return frame;
}

void SplashScreen::run_window() {
    std::unique_ptr<platform::sdl::PopupWindow> window =
        platform::sdl::layer().create_popup_window("Tovo", _picture->width, _picture->height);
    if (!window) {
        kvl::unregister_global(&SplashScreen::crash_started, kvl::crash_callbacks::lock);
        return;
    }
    // A colour key has no counterpart here: such a picture shows opaque.
    int alpha = 0;
    bool fading = !_has_colour_key && window->set_opacity(0);
    {
        platform::ScopedLock guard(_lock);
        _window = std::move(window);
        _window->center();
        _window->show(frame());
        _dirty = false;
    }
    while (!_stop.wait(fading ? fade_wait_ms : shown_wait_ms)) {
        platform::ScopedLock guard(_lock);
        _window->center();
        if (fading) {
            alpha = std::min(alpha + fade_step, 255);
            _window->set_opacity(alpha);
            fading = alpha < 255;
        }
        if (_dirty && !_window->hidden()) {
            _window->show(frame());
            _dirty = false;
        }
    }
    platform::ScopedLock guard(_lock);
    kvl::unregister_global(&SplashScreen::crash_started, kvl::crash_callbacks::lock);
    _window.reset();
}

void SplashScreen::crash_started() {
    SplashScreen* splash = g_splash.load(std::memory_order_acquire);
    if (!splash) return;
    splash->_stop.set();
    // Never waits: the splash thread may be the one that crashed.
    if (splash->_lock.try_enter()) {
        if (splash->_window) splash->_window->hide();
        splash->_lock.leave();
    }
}
