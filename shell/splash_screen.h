#pragma once
// The splash screen while the application starts: a borderless, top-most
// window centred on the display showing a picture, with a progress bar
// picture drawn as wide as the progress, faded in and kept up by a thread
// of its own ("kvlSplashScreen"). Without the picture, or without a display,
// it is a progress indicator without a window.
#include "utility/progress_indicator.h"

#include "platform/sdl/sdl_layer.h"
#include "platform/threads/critical_section.h"
#include "platform/threads/event.h"

#include "korvelx/utility/threads/threadmanager.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class SplashScreen : public ProgressIndicator {
public:
    // bar_x, bar_y: where the bar goes in the picture; a negative value
    // centres it on that axis. colour_key: a transparent colour, or null.
    SplashScreen(const std::string& picture_path, const std::string& bar_path, const uint32_t* colour_key, int bar_x,
                 int bar_y);
    ~SplashScreen() override;
    SplashScreen(const SplashScreen&) = delete;
    SplashScreen& operator=(const SplashScreen&) = delete;

    void set_total(int steps) override;
    void set_progress(int steps_done) override;

    int bar_width() const;
    int bar_x() const { return _bar_x; }
    int bar_y() const { return _bar_y; }
    // Whether the window thread runs, and what the window shows (empty
    // without a window).
    bool thread_running() const { return _thread != kvl::INVALID_THREAD_ID && !_thread_done.is_set(); }
    platform::sdl::Picture shown() const;
    bool window_hidden() const;
    kvl::ThreadId thread_id() const { return _thread; }

private:
    static uint32_t thread_entry(void* self);
    static void crash_started();
    void run_window();
    // The picture with the bar's left bar_width columns over it.
    platform::sdl::Picture frame() const;

    std::optional<platform::sdl::Picture> _picture;
    std::optional<platform::sdl::Picture> _bar_picture;
    int _bar_x = 0;
    int _bar_y = 0;
    int _total = 1;
    int _done = 0;
    int _bar_width = 0;
    bool _has_colour_key = false;
    bool _dirty = true;
    mutable platform::CriticalSection _lock{4000};
    std::unique_ptr<platform::sdl::PopupWindow> _window;
    kvl::ThreadId _thread = kvl::INVALID_THREAD_ID;
    platform::Event _thread_done{true, false};
    platform::Event _stop{true, false};
};
