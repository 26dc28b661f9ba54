// The sound-instance handle: its identity, its class table in the
// interpreters, the silent instance's answers and a destroyed instance seen
// from a script.
#include "korvelx/media/nil_sound_instance.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "korvelx/utility/timers/timer_manager.h"

#include "../script/script_test_support.h"

#include <gmock/gmock.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace {

using kvl::LuaInterpreter;
using kvl::NilSoundInstance;
using kvl::SoundInstance;
using kvl::script_test::eval;
using kvl::script_test::run;

class SoundInstanceTest : public ::testing::Test {
protected:
    LuaInterpreter interpreter{0, true, true, true, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
};

// First in the file: the class must not have been registered by this process yet.
TEST_F(SoundInstanceTest, ClassIsRegisteredOnceAndOnlyFromTheInterpreterThread) {
    if (SoundInstance::registered()) GTEST_SKIP() << "an earlier test of this process registered the class";
    kvl::ThreadRegistry::register_thread(kvl::MAIN_THREAD);
    std::thread([] { NilSoundInstance on_worker; }).join();
    EXPECT_FALSE(SoundInstance::registered());
    EXPECT_EQ(eval(L, "SoundInstanceBase"), "nil");

    { NilSoundInstance first; }
    ASSERT_TRUE(SoundInstance::registered());
    run(L, "first_table = SoundInstanceBase");
    { NilSoundInstance second; }
    // A second binding would have replaced the table.
    EXPECT_EQ(eval(L, "rawequal(first_table, SoundInstanceBase)"), "true");
    EXPECT_EQ(eval(L, "rawequal(__classes.SoundInstanceBase, SoundInstanceBase)"), "true");
    kvl::ThreadRegistry::unregister_thread(kvl::MAIN_THREAD);
}

TEST_F(SoundInstanceTest, ClassTableHasTheStandardKeysAndNoMethods) {
    NilSoundInstance registers;
    EXPECT_EQ(eval(L, "SoundInstanceBase.type_name"), "SoundInstanceBase");
    lua_getglobal(L, "SoundInstanceBase");
    lua_getfield(L, -1, "type_id");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(lua_touserdata(L, -1)), 1101007428u);
    lua_settop(L, 0);
    EXPECT_EQ(eval(L, "SoundInstanceBase.script_reference ~= nil"), "true");
    for (const char* key : {"alive", "key", "tostring", "extension", "set_extension", "__eq", "__tostring"})
        EXPECT_EQ(eval(L, std::string("type(SoundInstanceBase.") + key + ")"), "function") << key;
    for (const char* method : {"stop", "is_playing", "pause", "loop", "set_control", "offset"})
        EXPECT_EQ(eval(L, std::string("SoundInstanceBase.") + method), "nil") << method;
}

TEST_F(SoundInstanceTest, IdentityAnswers) {
    NilSoundInstance nil;
    EXPECT_EQ(nil.type_id(), 1101007428u);
    const struct {
        uint32_t id;
        bool is_a;
        bool script_class;
    } cases[] = {
        {0x41A00A44, true, true},
        {2402961, true, false}, // every weak-handle object
        {0, false, false},
        {kvl::TimerManager::TYPE_ID, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nil.is_a(c.id), c.is_a) << c.id;
        EXPECT_EQ(nil.is_script_class(c.id), c.script_class) << c.id;
    }
}

std::string text_of(kvl::idstring name) { return name.is_null() ? "<null>" : "'" + name.to_string() + "'"; }

TEST_F(SoundInstanceTest, SilentInstanceAnswersEveryOperationWithItsDefault) {
    NilSoundInstance nil;
    // Values below the range an operation may use: none of them may move.
    lua_pushinteger(L, 7);
    lua_pushstring(L, "kept");
    lua_pushnil(L);
    const int top = lua_gettop(L);
    kvl::Timer timer;

    const struct {
        const char* operation;
        std::function<std::string()> call;
        const char* answer;
    } cases[] = {
        {"stop", [&] { nil.stop(); return std::string("-"); }, "-"},
        {"is_playing", [&] { return std::string(nil.is_playing() ? "true" : "false"); }, "false"},
        {"pause", [&] { nil.pause(); return std::string("-"); }, "-"},
        {"unpause", [&] { nil.unpause(); return std::string("-"); }, "-"},
        {"is_ready", [&] { return std::string(nil.is_ready() ? "true" : "false"); }, "true"},
        {"loop", [&] { nil.loop(true); return std::string("-"); }, "-"},
        {"set_control", [&] { nil.set_control("gain_db", -6.0f); return std::string("-"); }, "-"},
        {"set_control_ramp", [&] { nil.set_control_ramp("gain_db", 0.0f, 1.0f, 2.0f); return std::string("-"); }, "-"},
        {"get_control", [&] { return std::to_string(nil.get_control("gain_db")); }, "0.000000"},
        {"switch_sound", [&] { nil.switch_sound(nullptr); return std::string("-"); }, "-"},
        {"last_queued_wave", [&] { return text_of(nil.last_queued_wave()); }, "''"},
        {"last_queued_cue", [&] { return text_of(nil.last_queued_cue()); }, "''"},
        {"offset", [&] {
             const SoundInstance::ScriptResults results = nil.offset(L);
             return std::to_string(results.first) + ".." + std::to_string(results.last) + " count " +
                    std::to_string(results.count()) + (results.L == L ? "" : " other state");
         }, "4..3 count 0"},
        {"set_cue_change_callback", [&] { nil.set_cue_change_callback(L, 2); return std::string("-"); }, "-"},
        {"set_timer", [&] { nil.set_timer(&timer); return std::string("-"); }, "-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), c.answer) << c.operation;
        EXPECT_EQ(lua_gettop(L), top) << c.operation;
    }
    EXPECT_EQ(lua_tointeger(L, 1), 7);
    EXPECT_STREQ(lua_tostring(L, 2), "kept");
    EXPECT_TRUE(lua_isnil(L, 3));
    // Through the interface the answers are the same.
    SoundInstance& instance = nil;
    EXPECT_FALSE(instance.is_playing());
    EXPECT_EQ(instance.offset(L).count(), 0);
    lua_settop(L, 0);
}

TEST_F(SoundInstanceTest, DestroyedInstanceReadsDeadFromAScript) {
    auto instance = std::make_unique<NilSoundInstance>();
    instance->push(L);
    lua_setglobal(L, "sound");
    EXPECT_EQ(eval(L, "sound:alive()"), "true");
    EXPECT_THAT(eval(L, "tostring(sound)"), testing::MatchesRegex("\\[SoundInstanceBase [0-9A-F]+\\]"));
    instance.reset();
    EXPECT_EQ(eval(L, "sound:alive()"), "false");
    EXPECT_EQ(eval(L, "tostring(sound)"), "[SoundInstanceBase NULL]");
    EXPECT_EQ(eval(L, "sound:tostring()"), "[SoundInstanceBase NULL]");
}

// What the sound engine does: its instance classes extend the handle.
class ToyInstance : public kvl::ScriptReference<ToyInstance, NilSoundInstance> {
public:
    static constexpr uint32_t TYPE_ID = 0x70A15001;
    static constexpr const char* TYPE_NAME = "ToyInstance";
    bool is_playing() override { return true; }
};

TEST_F(SoundInstanceTest, DerivedInstanceIsASoundInstanceAndBindsBothClasses) {
    ToyInstance toy;
    EXPECT_TRUE(SoundInstance::registered());
    EXPECT_TRUE(ToyInstance::registered());
    EXPECT_TRUE(toy.is_a(ToyInstance::TYPE_ID));
    EXPECT_TRUE(toy.is_a(SoundInstance::TYPE_ID));
    EXPECT_TRUE(toy.is_a(2402961));
    EXPECT_FALSE(toy.is_script_class(SoundInstance::TYPE_ID));
    SoundInstance& instance = toy;
    EXPECT_TRUE(instance.is_playing());
    instance.push(L);
    lua_setglobal(L, "toy");
    EXPECT_THAT(eval(L, "tostring(toy)"), testing::StartsWith("[ToyInstance "));
    EXPECT_EQ(eval(L, "type(SoundInstanceBase)"), "table");
}

} // namespace
