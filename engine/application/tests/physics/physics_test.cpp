// The physics singleton: what it asks of the library and how it answers the
// library's messages.
#include "physics_fixture.h"

#include "physics/physics_allocator.h"

#include "../context/context_fixture.h"
#include "../world/world_script_support.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/heap.h"

#include "platform/physics/nx_cooking.h"

namespace {

using physics_test::PhysicsStack;

TEST(PhysicsTest, NoHardwareStartsAtQualityZero) {
    PhysicsStack stack;
    stack.settings->set_physics_quality(2);
    stack.start(false);
    EXPECT_EQ(stack.settings->physics_quality(), 0);
    EXPECT_FALSE(stack.physics->has_hardware());
    EXPECT_FALSE(stack.physics->hardware_present());
    EXPECT_FALSE(stack.physics->uses_hardware());
    EXPECT_FALSE(stack.physics->multithreaded());
    EXPECT_NE(stack.physics->point_ccd_skeleton(), nullptr);
    EXPECT_FLOAT_EQ(stack.physics->sdk()->getParameter(NX_SKIN_WIDTH), 0.025f);

    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    stack.physics->push(L);
    lua_setglobal(L, "physics");
    EXPECT_EQ(world_test::eval(L, "physics:has_hardware()"), "false");
}

TEST(PhysicsTest, ContinuousCollisionUnlessTheSettingsSayNo) {
    struct Case {
        const char* settings;
        float expected;
    };
    const Case cases[] = {
        {"<s/>", 1.0f},
        {"<s><tweak parameter=\"disable_ccd\" value=\"0\"/></s>", 1.0f},
        {"<s><tweak parameter=\"disable_ccd\" value=\"0.5\"/></s>", 0.0f},
        // Quality 0 reads the low value.
        {"<s><tweak parameter=\"disable_ccd\" value=\"0\" low=\"1\"/></s>", 0.0f},
    };
    kvl_test::TempFolder folder;
    for (const Case& c : cases) {
        folder.write("settings.xml", c.settings);
        PhysicsStack stack;
        stack.settings->load(folder / "settings.xml");
        stack.start(false);
        EXPECT_FLOAT_EQ(stack.physics->sdk()->getParameter(NX_CONTINUOUS_CD), c.expected) << c.settings;
    }
}

TEST(PhysicsTest, SkinWidthFromTheSettingsInMetres) {
    kvl_test::TempFolder folder;
    folder.write("settings.xml", "<s><physics parameter=\"skin_width\" value=\"5\"/></s>");
    PhysicsStack stack;
    stack.settings->load(folder / "settings.xml");
    stack.start(false);
    EXPECT_FLOAT_EQ(stack.physics->sdk()->getParameter(NX_SKIN_WIDTH), 0.05f);
}

TEST(PhysicsTest, CollisionSpeedHintOnlyForTrue) {
    kvl_test::TempFolder folder;
    struct Case {
        const char* config;
        bool expected;
    };
    const Case cases[] = {
        {"", false},
        {"nx_hint_collision_speed=true\n", true},
        {"nx_hint_collision_speed=1\n", false},
        {"nx_hint_collision_speed=yes\n", false},
        {"nx_hint_collision_speed=\n", false},
    };
    for (const Case& c : cases) {
        folder.write("korvelx.cfg", std::string("[all]\n") + c.config);
        kvl::EngineConfig::set_file_path(folder / "korvelx.cfg");
        PhysicsStack stack;
        stack.start(false);
        EXPECT_EQ(NxGetCookingParams().hintCollisionSpeed, c.expected) << c.config;
    }
    kvl::EngineConfig::set_file_path(folder / "none.cfg");
}

TEST(PhysicsTest, AllocatorCountsWithoutItsHeap) {
    PhysicsStack stack;
    stack.start(false);
    PhysicsAllocator* allocator = PhysicsAllocator::instance();
    ASSERT_EQ(allocator->heap(), nullptr);
    const int32_t before = allocator->bytes_allocated();
    void* block = allocator->malloc(100);
    EXPECT_EQ(allocator->bytes_allocated() - before, 100);
    const size_t first_size = kvl::allocation_size(block);
    block = allocator->realloc(block, 300);
    EXPECT_EQ(allocator->bytes_allocated() - before, 100 + 300 - static_cast<int32_t>(first_size));
    const size_t second_size = kvl::allocation_size(block);
    allocator->free(block);
    EXPECT_EQ(allocator->bytes_allocated() - before,
              100 + 300 - static_cast<int32_t>(first_size) - static_cast<int32_t>(second_size));
    void* debug = allocator->mallocDEBUG(40, "file", 1, "class", NX_MEMORY_TEMP);
    EXPECT_EQ(allocator->bytes_allocated() - before,
              140 + 300 - static_cast<int32_t>(first_size) - static_cast<int32_t>(second_size));
    allocator->free(debug);
}

TEST(PhysicsTest, SdkMessages) {
    PhysicsStack stack;
    stack.start(false);
    struct Case {
        const char* message;
        bool throws;
        bool logged;
    };
    const Case cases[] = {
        {"Creating static compound shape now", false, false},
        {"Dynamic triangle mesh instantiated!", false, false},
        {"Static actor moved", false, true},
        {"Something else went wrong", false, true},
        {"Too many pairs in the broadphase", true, false},
    };
    for (const Case& c : cases) {
        kvl::LogCapture log;
        try {
            stack.physics->reportError(NXE_INVALID_OPERATION, c.message, "layer.cpp", 12);
            EXPECT_FALSE(c.throws) << c.message;
        } catch (const kvl::ErrorWithCStack& error) {
            EXPECT_TRUE(c.throws) << c.message;
            EXPECT_EQ(std::string(error.what()), std::string("[PhysX] Fatal error ") + c.message + " layer.cpp 12");
        }
        EXPECT_EQ(log.contains("ERR", std::string("[PhysX] Error ") + c.message + " layer.cpp 12"), c.logged)
            << c.message;
    }
    kvl::LogCapture log;
    EXPECT_EQ(stack.physics->reportAssertViolation("x > 0", "a.cpp", 3), NX_AR_CONTINUE);
    stack.physics->print("hello");
    EXPECT_TRUE(log.contains("ERR", "[PhysX] Assert x > 0 a.cpp 3"));
    EXPECT_TRUE(log.contains("INF", "[PhysX] hello"));
}

class PhysicsContextTest : public kvl_test::ContextTest {};

TEST_F(PhysicsContextTest, EditorDropsStaticActorMoved) {
    write_context(R"(<script editor="true"/><physics multithreaded="true"/>)");
    make_context();
    PhysicsStack stack;
    stack.start(false);
    EXPECT_TRUE(stack.physics->multithreaded());
    kvl::LogCapture log;
    stack.physics->reportError(NXE_INVALID_OPERATION, "Static actor moved", "layer.cpp", 1);
    stack.physics->reportError(NXE_INVALID_OPERATION, "Other", "layer.cpp", 2);
    EXPECT_FALSE(log.contains("ERR", "Static actor moved"));
    EXPECT_TRUE(log.contains("ERR", "[PhysX] Error Other layer.cpp 2"));
}

} // namespace
