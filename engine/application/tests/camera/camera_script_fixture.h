#pragma once
// A running idle game with one engine camera and one director, both set as
// script globals ("cam", "director"), and frames moved on by the main timer.
#include "../application/application_fixture.h"

#include "camera/director.h"
#include "cameras_text.h"

#include "korvelx/scene/camera.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kvl_test {

inline void expect_view_near(const kvl::Vector3& actual, const kvl::Vector3& expected, const std::string& what = "",
                               float tolerance = 1e-3f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

class CameraScriptFixture : public ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        start_idle_game();
        ASSERT_FALSE(HasFatalFailure());
        camera = std::make_unique<kvl::Camera>();
        director = std::make_unique<Director>();
        set_global("cam", camera.get());
        set_global("director", director.get());
    }
    void TearDown() override {
        director.reset();
        camera.reset();
        ApplicationFixture::TearDown();
    }
    void set_global(const char* name, kvl::ScriptReferenceBase* object) {
        lua_State* L = application->interpreter()->state();
        object->push(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    // One frame of the director with the main timer moved on by step.
    void frame(float step) {
        kvl::TimerManager::instance()->main().advance(step);
        director->update();
        if (camera)
            camera->update_world_transform();
    }
    // A number the chunk returns.
    float number(const std::string& lua) { return std::stof(run(lua)); }

    std::unique_ptr<kvl::Camera> camera;
    std::unique_ptr<Director> director;
};

} // namespace kvl_test
