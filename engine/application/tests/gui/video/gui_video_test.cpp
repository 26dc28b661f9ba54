// Gui videos in a started game whose video texture pool holds a 1280 x 720
// and a 640 x 360 texture: which texture each video gets and gives back,
// the half-texel rectangle on the quad, the stored settings and the errors
// of an empty path. Sizes and rectangles are worked out from the pool file.
#include "../../application/application_fixture.h"

#include "gui/gui.h"
#include "gui/video/bink_video.h"
#include "gui/video/video.h"
#include "world/world.h"

#include "korvelx/media/video_manager.h"
#include "korvelx/media/video_texture.h"
#include "korvelx/script/binding/reference_cast.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <string>

namespace gui_video_tests {

class GuiVideoTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        write_game_context();
        write_project_database();
        write_start("data/settings/video_texture_pool.xml",
                    R"(<pool><texture size_x="1280" size_y="720"/><texture size_x="640" size_y="360"/></pool>)");
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
        run("p = World:gui():create_screen_workspace():panel()");
    }
    gui::Video& video(const char* global) {
        lua_State* L = application->interpreter()->state();
        lua_getglobal(L, global);
        gui::Video* object = kvl::script::reference_cast<gui::Video>(L, -1);
        lua_pop(L, 1);
        EXPECT_NE(object, nullptr) << global;
        return *object;
    }
    static std::string size_of(const gui::Video& v) {
        const kvl::ImageFormat& d = v.texture()->description();
        return std::to_string(d.width) + "x" + std::to_string(d.height) + (v.texture_from_pool() ? " pool" : " own");
    }
};

TEST_F(GuiVideoTest, VideosTakeThePoolSmallestFirstThenMakeTheirOwnAndGiveBack) {
    run("a = p:video{video = 'a.bik'} b = p:video{video = 'b.bik'} c = p:video{video = 'c.bik'}");
    EXPECT_EQ(size_of(video("a")), "640x360 pool");
    EXPECT_EQ(size_of(video("b")), "1280x720 pool");
    EXPECT_EQ(size_of(video("c")), "1x1 own");
    EXPECT_EQ(video("a").texture()->video(), video("a").decoder());
    EXPECT_TRUE(video("a").decoder()->is_a(0x7531F916));
    kvl::VideoTexture* first = video("a").texture();
    kvl::LogCapture log;
    run("p:remove(a) d = p:video{video = 'd.bik'}");
    EXPECT_TRUE(log.contains("INF", "[VideoManager] Received video texture to pool"));
    EXPECT_TRUE(log.contains("INF", "[VideoManager] Gave video texture from pool"));
    EXPECT_EQ(video("d").texture(), first);
    EXPECT_EQ(size_of(video("d")), "640x360 pool");
    // A second set_video gives the texture back before choosing again.
    run("d:set_video('again.bik')");
    EXPECT_EQ(video("d").texture(), first);
}

TEST_F(GuiVideoTest, TheQuadShowsHalfATexelOfTheTextureWithTheTexturedTemplate) {
    run("v = p:video{video = 'v.bik'}");
    const kvl_gui::WorkspaceBitmap& quad = video("v").workspace_object();
    EXPECT_EQ(quad.bitmap().texture, video("v").texture());
    const float w = 0.5f / 640.0f, h = 0.5f / 360.0f;
    const float expected[8] = {0, 0, w, 0, 0, h, w, h};
    for (size_t i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(quad.bitmap().texture_coordinates[i], expected[i]) << i;
    EXPECT_EQ(run("return v:render_template()"), "VertexColorTextured");
}

TEST_F(GuiVideoTest, ConfigureStoresTruncatedNumbersAndAlwaysNamesTheVideo) {
    run("v = p:video{video = 'v.bik', speed = 2.5, track_id = -1.7, fallback_track_id = 3.9, length = 2.5,"
        " loop = true, in_mem = 1, category = 'menu'}");
    const gui::Video& v = video("v");
    EXPECT_EQ(v.speed(), 2.0f);
    EXPECT_EQ(v.track_id(), -1);
    EXPECT_EQ(v.fallback_track_id(), 3);
    EXPECT_EQ(v.length(), 2.5f);
    EXPECT_TRUE(v.loop());
    EXPECT_FALSE(v.in_mem()); // not a boolean: skipped
    EXPECT_EQ(v.category(), kvl::idstring("menu"));
    kvl::VideoTexture* texture = v.texture();
    // No "video" key: the error comes before the common keys.
    EXPECT_NE(run("v:configure{x = 40, speed = 7}")
                  .find("[Lua] Video:configure argument 2 (video) needs a video file's path, got none"),
              std::string::npos);
    EXPECT_EQ(run("return v:x()"), "0");
    EXPECT_EQ(v.speed(), 7.0f);
    EXPECT_NE(run("v:set_video('')")
                  .find("[Lua] Video:set_video argument 2 (path) needs a video file's path, got \"\""),
              std::string::npos);
    EXPECT_NE(run("v:set_video(nil)")
                  .find("[Lua] Video:set_video argument 2 (path) needs a video file's path, got nil"),
              std::string::npos);
    EXPECT_EQ(v.texture(), texture);
}

// Numbers no 32-bit integer holds were cast all the same (undefined): each is
// refused naming its key and the value, and the video keeps its numbers.
TEST_F(GuiVideoTest, TrackNumbersNoIntegerHoldsAreRefusedNamingTheKey) {
    run("v = p:video{video = 'v.bik', speed = 2, track_id = 1, fallback_track_id = 2}");
    const struct {
        const char* settings;
        const char* message;
    } cases[] = {
        {"track_id = 0/0", "[Lua] Video:configure argument 2 (track_id) needs a number a 32-bit integer holds, got nan"},
        {"fallback_track_id = 1e30",
         "[Lua] Video:configure argument 2 (fallback_track_id) needs a number a 32-bit integer holds, got 1e+30"},
        {"speed = -3e9", "[Lua] Video:configure argument 2 (speed) needs a number a 32-bit integer holds, got -3e+09"},
    };
    for (const auto& c : cases) {
        EXPECT_NE(run(std::string("v:configure{video = 'v.bik', ") + c.settings + "}").find(c.message),
                  std::string::npos)
            << c.settings;
        const gui::Video& v = video("v");
        EXPECT_EQ(v.speed(), 2.0f) << c.settings;
        EXPECT_EQ(v.track_id(), 1) << c.settings;
        EXPECT_EQ(v.fallback_track_id(), 2) << c.settings;
    }
}

TEST_F(GuiVideoTest, PlaybackDoesNothingAndTheQueriesAnswerFixedValues) {
    run("v = p:video{video = 'v.bik'}");
    const char* queries = "return table.concat({v:video_width(), v:video_height(), v:length(), v:frames(), "
                          "v:frame_num(), v:loop_count()}, ' ')";
    EXPECT_EQ(run(queries), "1 1 0 0 0 0");
    run("v:play() v:goto_frame(5) v:goto_time(1.5) v:set_volume_gain(0.5) v:set_use_bink_wait(true) v:pause() "
        "v:rewind()");
    EXPECT_EQ(run(queries), "1 1 0 0 0 0");
    const gui::Video& v = video("v");
    EXPECT_TRUE(v.is_a(0x546FC8F8) && v.is_a(0xF50C703E) && v.is_a(0x24AA91));
    EXPECT_FALSE(v.is_a(0xB038CA74));
    EXPECT_EQ(v.type_id(), 0x546FC8F8u);
}

} // namespace gui_video_tests
