// The SDL layer on SDL's offscreen video driver, and without any display.
#include "platform/sdl/sdl_layer.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using platform::sdl::Picture;

void use_offscreen_driver() { setenv("SDL_VIDEODRIVER", "offscreen", 0); }

Picture filled(int width, int height, uint32_t colour) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.assign(static_cast<size_t>(width * height), colour);
    return picture;
}

TEST(SdlLayer, APopupWindowShowsTheFrameItIsGiven) {
    use_offscreen_driver();
    platform::sdl::Layer& layer = platform::sdl::layer();
    ASSERT_TRUE(layer.display_available());
    auto window = layer.create_popup_window("Tovo", 40, 20);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->hidden());
    Picture frame = filled(40, 20, 0xFF102030u);
    frame.pixels[5 * 40 + 7] = 0xFFFF0000u;
    window->center();
    window->show(frame);
    EXPECT_FALSE(window->hidden());
    const Picture shown = window->contents();
    ASSERT_EQ(shown.width, 40);
    ASSERT_EQ(shown.height, 20);
    EXPECT_EQ(shown.at(0, 0) & 0xFFFFFFu, 0x102030u);
    EXPECT_EQ(shown.at(7, 5) & 0xFFFFFFu, 0xFF0000u);
    window->hide();
    EXPECT_TRUE(window->hidden());
}

TEST(SdlLayer, PicturesLoadFromBmpFiles) {
    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / ("kvl_sdl_" + std::to_string(getpid()) + ".bmp");
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 24, SDL_PIXELFORMAT_RGB24);
    ASSERT_NE(surface, nullptr);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0x11, 0x22, 0x33));
    ASSERT_EQ(SDL_SaveBMP(surface, file.c_str()), 0);
    SDL_FreeSurface(surface);

    const auto picture = platform::sdl::load_bmp(file.string());
    ASSERT_TRUE(picture.has_value());
    EXPECT_EQ(picture->width, 3);
    EXPECT_EQ(picture->height, 2);
    EXPECT_EQ(picture->at(2, 1), 0xFF112233u);
    std::filesystem::remove(file);
    EXPECT_FALSE(platform::sdl::load_bmp(file.string()).has_value());
}

// A fresh process: SDL starts its video once per process.
TEST(SdlLayerDeathTest, WithoutADisplayABoxAnswersWithItsDefaultButton) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            unsetenv("SDL_VIDEODRIVER");
            platform::sdl::Layer& layer = platform::sdl::layer();
            const bool headless = !layer.display_available() && !layer.create_popup_window("t", 4, 4);
            const int answer = layer.show_message_box({"Title", "Text", platform::sdl::MessageIcon::error,
                                                       {{1, "Send report"}, {8, "Close"}}, 8});
            std::exit(headless && answer == 8 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
