// Saved games on a started game: the program's globals "Save" and "Level",
// and the frame that carries out a pending load before the update.
#include "application_fixture.h"

#include "application/application.h"
#include "scene/saves/save.h"

#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

namespace {

class ApplicationSaveTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        write_game_context();
        write_project_database();
        write_program("main", R"(function init() end
            function load(t) loaded = t.mark end
            function save(t) t.mark = 'kept' end
            function update() end
            function render() end)");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
    }
};

TEST_F(ApplicationSaveTest, TheGlobalsAreTheSaveAndTheLevelClass) {
    EXPECT_EQ(run("return Save == nil"), "false");
    EXPECT_EQ(run("return Save:can_save('save1.sav')"), "true");
    EXPECT_EQ(run("local l = Level:new() local n = #l:layers() l:destroy() return n"), "0");
}

TEST_F(ApplicationSaveTest, TheNextFrameLoadsBeforeTheUpdate) {
    ASSERT_EQ(run("return Save:save('save4.sav', 'info')"), "true");
    ASSERT_EQ(run("return Save:load('save4.sav')"), "true");
    EXPECT_EQ(run("return loaded"), "nil");
    kvl::LogCapture capture;
    EXPECT_FALSE(application->run_frame());
    EXPECT_TRUE(capture.contains("INF", "[Save] 'save4.sav' loaded."));
    EXPECT_TRUE(application->save()->pending_load().empty());
    EXPECT_EQ(run("return loaded"), "kept");
}

} // namespace
