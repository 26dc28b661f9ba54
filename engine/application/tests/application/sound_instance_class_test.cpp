// Every program interpreter holds the sound instances' base class from the
// start, before the sound engine makes any instance.
#include "application_fixture.h"

#include "application/application.h"

#include "korvelx/media/nil_sound_instance.h"
#include "korvelx/script/interpreter.h"

#include "../../../korvelx/tests/script/script_test_support.h"

namespace {


class SoundInstanceClassTest : public kvl_test::ApplicationFixture {};

TEST_F(SoundInstanceClassTest, ProgramInterpreterHoldsTheBaseClassAndSeesDeadInstances) {
    write_game_context();
    write_project_database();
    write_program("main", "function init() end");
    ASSERT_TRUE(start_application());
    application->exec_program("main", "main");
    lua_State* L = application->interpreter()->state();

    EXPECT_TRUE(kvl::SoundInstance::registered());
    EXPECT_EQ(kvl::script_test::eval(L, "SoundInstanceBase.type_name"), "SoundInstanceBase");
    EXPECT_EQ(kvl::script_test::eval(L, "rawequal(__classes.SoundInstanceBase, SoundInstanceBase)"), "true");

    auto instance = std::make_unique<kvl::NilSoundInstance>();
    instance->push(L);
    lua_setglobal(L, "sound");
    EXPECT_EQ(kvl::script_test::eval(L, "getmetatable(sound) == SoundInstanceBase"), "true");
    EXPECT_EQ(kvl::script_test::eval(L, "sound:alive()"), "true");
    instance.reset();
    EXPECT_EQ(kvl::script_test::eval(L, "sound:alive()"), "false");
    EXPECT_EQ(kvl::script_test::eval(L, "tostring(sound)"), "[SoundInstanceBase NULL]");
}

} // namespace
