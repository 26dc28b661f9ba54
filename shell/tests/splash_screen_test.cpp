// The splash screen on SDL's offscreen video driver: its window, its thread
// and the bar that progress draws.
#include "shell/splash_screen.h"

#include "korvelx/utility/crash/crash_callbacks.h"
#include "korvelx/utility/threads/threadmanager.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t picture_colour = 0x204060u;
constexpr uint32_t bar_colour = 0xF0A010u;

class Splash : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (!kvl::ThreadManager::instance()) new kvl::ThreadManager("Main");
        folder = fs::path(::testing::TempDir()) / ("kvl_splash_" + std::to_string(getpid()));
        fs::create_directories(folder);
        write_bmp("splash_screen.bmp", 60, 40, picture_colour);
        write_bmp("splash_screen_progress.bmp", 20, 4, bar_colour);
    }
    void TearDown() override { fs::remove_all(folder); }

    void write_bmp(const std::string& name, int width, int height, uint32_t colour) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
        ASSERT_NE(surface, nullptr);
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF));
        ASSERT_EQ(SDL_SaveBMP(surface, (folder / name).c_str()), 0);
        SDL_FreeSurface(surface);
    }
    std::string path(const std::string& name) const { return (folder / name).string(); }

    // Waits until the window shows what the check wants.
    static bool shows(const SplashScreen& splash, const std::function<bool(const platform::sdl::Picture&)>& check) {
        for (int i = 0; i < 400; ++i) {
            const platform::sdl::Picture shown = splash.shown();
            if (shown.width > 0 && check(shown)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    static uint32_t rgb(const platform::sdl::Picture& picture, int x, int y) { return picture.at(x, y) & 0xFFFFFFu; }

    fs::path folder;
};

TEST_F(Splash, WithoutThePictureThereIsNoWindowAndNoThread) {
    SplashScreen splash(path("missing.bmp"), path("splash_screen_progress.bmp"), nullptr, 0, 30);
    EXPECT_EQ(splash.thread_id(), kvl::INVALID_THREAD_ID);
    EXPECT_FALSE(splash.thread_running());
    splash.set_total(4);
    splash.set_progress(2);
    EXPECT_EQ(splash.shown().width, 0);
}

TEST_F(Splash, WithoutTheBarPictureThePictureAlone) {
    SplashScreen splash(path("splash_screen.bmp"), path("missing.bmp"), nullptr, 0, 30);
    EXPECT_TRUE(splash.thread_running());
    splash.set_total(7);
    splash.set_progress(7);
    EXPECT_EQ(splash.bar_width(), 0);
    EXPECT_TRUE(shows(splash, [](const auto& shown) {
        return shown.width == 60 && shown.height == 40 && rgb(shown, 0, 31) == picture_colour &&
               rgb(shown, 59, 39) == picture_colour;
    }));
}

TEST_F(Splash, ProgressDrawsTheBarAsWideAsTheShareDone) {
    const struct {
        int total;
        int done;
        int width;
    } cases[] = {{7, 7, 20}, {7, 34, 20}, {6, 3, 10}, {6, 0, 0}, {5, -2, 0}, {0, 0, 20}, {3, 1, 6}};
    SplashScreen splash(path("splash_screen.bmp"), path("splash_screen_progress.bmp"), nullptr, 0, 30);
    for (const auto& c : cases) {
        splash.set_total(c.total);
        splash.set_progress(c.done);
        EXPECT_EQ(splash.bar_width(), c.width) << c.done << " of " << c.total;
        EXPECT_TRUE(shows(splash, [&](const auto& shown) {
            for (int x = 0; x < 21; ++x)
                if (rgb(shown, x, 31) != (x < c.width ? bar_colour : picture_colour)) return false;
            return rgb(shown, 0, 29) == picture_colour && rgb(shown, 0, 34) == picture_colour;
        })) << c.done << " of " << c.total;
    }
}

TEST_F(Splash, ANegativePositionCentresTheBar) {
    SplashScreen splash(path("splash_screen.bmp"), path("splash_screen_progress.bmp"), nullptr, -1, -1);
    EXPECT_EQ(splash.bar_x(), 20);
    EXPECT_EQ(splash.bar_y(), 18);
    splash.set_progress(1);
    EXPECT_TRUE(shows(splash, [](const auto& shown) {
        return rgb(shown, 20, 18) == bar_colour && rgb(shown, 39, 21) == bar_colour && rgb(shown, 19, 18) == picture_colour;
    }));
}

bool thread_listed(kvl::ThreadId id) {
    kvl::ThreadManager& threads = *kvl::ThreadManager::instance();
    platform::ScopedLock guard(threads.lock());
    return threads.find_thread(id) != nullptr;
}

TEST_F(Splash, DeletingItEndsTheWindowAndTheThread) {
    const auto& hooks = kvl::crash_callbacks::callbacks(kvl::crash_callbacks::lock);
    const size_t others = hooks.size();
    auto splash = std::make_unique<SplashScreen>(path("splash_screen.bmp"), path("splash_screen_progress.bmp"), nullptr, 0, 30);
    const kvl::ThreadId id = splash->thread_id();
    ASSERT_NE(id, kvl::INVALID_THREAD_ID);
    EXPECT_EQ(kvl::ThreadManager::instance()->thread_name(id), "SplashScreen");
    ASSERT_TRUE(shows(*splash, [](const auto&) { return true; }));
    splash.reset();
    bool listed = true;
    for (int i = 0; i < 400 && listed; ++i) {
        listed = thread_listed(id);
        if (listed) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(listed);
    EXPECT_EQ(hooks.size(), others);
}

TEST_F(Splash, TheCrashHookHidesItAndEndsItsThread) {
    const auto others = kvl::crash_callbacks::callbacks(kvl::crash_callbacks::lock);
    SplashScreen splash(path("splash_screen.bmp"), path("splash_screen_progress.bmp"), nullptr, 0, 30);
    ASSERT_TRUE(shows(splash, [](const auto&) { return true; }));
    const auto hooks = kvl::crash_callbacks::callbacks(kvl::crash_callbacks::lock);
    ASSERT_EQ(hooks.size(), others.size() + 1);
    hooks.back()();
    for (int i = 0; i < 400 && splash.thread_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(splash.thread_running());
    EXPECT_TRUE(splash.window_hidden());
    EXPECT_EQ(splash.shown().width, 0);
}

} // namespace
