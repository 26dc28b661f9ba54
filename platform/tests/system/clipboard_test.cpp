// The clipboard's text: kept in the process without a display, SDL's while
// SDL's video runs (the offscreen driver offers one).
#include "platform/system/clipboard.h"

#include <SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const std::string sample_text = "\xC3\xA9\xE2\x82\xAC and \xF0\x9F\x98\x80"; // é€ and an emoji

TEST(Clipboard, WithoutADisplayTheProcessKeepsTheText) {
    ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    platform::set_clipboard_text(sample_text);
    EXPECT_EQ(platform::clipboard_text(), sample_text);
    platform::set_clipboard_text(std::string("cut\0here", 8));
    EXPECT_EQ(platform::clipboard_text(), "cut");
    platform::set_clipboard_text("");
    EXPECT_EQ(platform::clipboard_text(), "");
}

TEST(Clipboard, ThroughSdlWhileItsVideoRuns) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no SDL video here: " << SDL_GetError();
    platform::set_clipboard_text("kept in the process");
    SDL_SetClipboardText("set through SDL");
    EXPECT_EQ(platform::clipboard_text(), "set through SDL");
    platform::set_clipboard_text(sample_text);
    char* text = SDL_GetClipboardText();
    EXPECT_EQ(std::string(text ? text : ""), sample_text);
    SDL_free(text);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    unsetenv("SDL_VIDEODRIVER");
}

} // namespace
