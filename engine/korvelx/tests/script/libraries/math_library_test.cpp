#include "libraries_test_support.h"

#include "korvelx/script/classes/script_oobb.h"
#include "korvelx/script/libraries/crypt_random.h"
#include "korvelx/script/libraries/script_random.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/text/md5.h"
#include "korvelx/utility/maths/shared_random.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using kvl::script_test::eval;
using kvl::script_test::run;
using kvl::libraries_test::TimerManagerGuard;

class MathLibrary : public ::testing::Test, protected kvl::libraries_test::ScriptLibraries {
protected:
    MathLibrary() { kvl::ScriptOOBB::register_script_class(); }
};

TEST_F(MathLibrary, Cases) { run_cases("math_cases.lua"); }

TEST_F(MathLibrary, StepOfMixedKindsLogsOnErr) {
    kvl::LogCapture capture;
    EXPECT_EQ(eval(L, "math.step(Vector3(1, 2, 3), 5, 1)"), "nil");
    EXPECT_EQ(eval(L, "math.step('1', 5, 1)"), "nil");
    kvl::log_err.flush();
    int lines = 0;
    for (const auto& line : capture.lines())
        lines += line.channel == "ERR" &&
                 line.text.find("[Math] step() function can only be used with vectors and numbers.") != std::string::npos;
    EXPECT_EQ(lines, 2);
}

// Engine code calls scripts unprotected: a wrong kind of argument reaches the
// caller as an exception instead of reading another value's bytes.
TEST_F(MathLibrary, WrongKindReachesTheCaller) {
    EXPECT_THROW(run(L, "math.cross(Vector3(), 7)"), kvl::LuaError);
}

TEST_F(MathLibrary, GeneratorStepAndScaling) {
    kvl::script::set_script_random_state(0);
    EXPECT_EQ(kvl::script::next_script_random_state(), 1013904223u);
    EXPECT_EQ(kvl::script::script_random_unit(), 1196435762.0L / 4294967296.0L);
    EXPECT_EQ(kvl::script::script_random_state(), 1196435762u);

    run(L, "math.randomseed(0)");
    run(L, "u = math.random()");
    lua_getglobal(L, "u");
    EXPECT_EQ(lua_tonumber(L, -1), static_cast<float>(1013904223.0 / 4294967296.0));
    lua_pop(L, 1);
    EXPECT_EQ(eval(L, "math.random(6)"), "2");
    EXPECT_EQ(eval(L, "math.random(10, 20)"), "19");
    EXPECT_EQ(eval(L, "math.random(1000000)"), "667867");
    // Seeds are converted to integers and kept to 32 bits.
    run(L, "math.randomseed(-1)");
    EXPECT_EQ(kvl::script::script_random_state(), 0xFFFFFFFFu);
}

// The engine generator is a separate state: engine draws leave the script
// sequence alone.
TEST_F(MathLibrary, ScriptStateIsApartFromTheEngineGenerator) {
    run(L, "math.randomseed(42)");
    kvl::random_float();
    run(L, "math.random_rotation_x(Vector3(1, 0, 0), 30)");
    EXPECT_EQ(kvl::script::script_random_state(), 42u);
}

TEST_F(MathLibrary, RegistrationStartsFromAFreshState) {
    kvl::script::set_script_random_state(7);
    kvl::script::register_math_library(L);
    const uint32_t first = kvl::script::script_random_state();
    kvl::script::register_math_library(L);
    EXPECT_NE(first, 7u);
    EXPECT_NE(kvl::script::script_random_state(), first);
}

std::string sequence_in_fresh_interpreter(const std::string& seeding) {
    kvl::LuaInterpreter interpreter{0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN};
    lua_State* L = interpreter.state();
    kvl::script::bind_value_classes(L);
    kvl::script::register_math_library(L);
    run(L, seeding);
    return eval(L, "math.random() .. ' ' .. math.random(1000) .. ' ' .. math.random(-5, 5) .. ' ' .. math.random()");
}

TEST(MathLibrarySeeding, SameSeedSameSequenceInFreshInterpreters) {
    TimerManagerGuard timers;
    const std::string first = sequence_in_fresh_interpreter("math.randomseed(42)");
    EXPECT_EQ(sequence_in_fresh_interpreter("math.randomseed(42)"), first);
    EXPECT_NE(sequence_in_fresh_interpreter("math.randomseed(43)"), first);
    EXPECT_NE(sequence_in_fresh_interpreter("math.randomseed()"), sequence_in_fresh_interpreter("math.randomseed()"));
}

// The main and the loading interpreter draw from one state: no step is lost
// when two threads draw at once.
TEST(MathLibrarySeeding, ConcurrentDrawsLoseNoStep) {
    constexpr int draws = 20000;
    kvl::script::set_script_random_state(5);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < draws; ++i)
                kvl::script::script_random_unit();
        });
    for (std::thread& thread : threads)
        thread.join();
    uint32_t expected = 5;
    for (int i = 0; i < 2 * draws; ++i)
        expected = expected * 1664525u + 1013904223u;
    EXPECT_EQ(kvl::script::script_random_state(), expected);
}

TEST(CryptRandom, DigestTakesItsInputsInOrder) {
    kvl::script::CryptRandomInputs inputs;
    inputs.engine_random_state = 0x04030201u;
    inputs.time_stamp = 0x0C0B0A0908070605ull;
    inputs.stopwatch_reading = 0x14131211100F0E0Dll;
    inputs.clock_time = 1.5f; // 0x3FC00000
    inputs.call_count = 0x1C1B1A19u;
    const unsigned char bytes[] = {'c',  'r',  'y',  'p',  't',  0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                   0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0x00,
                                   0x00, 0xC0, 0x3F, 0x19, 0x1A, 0x1B, 0x1C};
    kvl::MD5 md5;
    md5.update(bytes, sizeof bytes);
    const std::string digest = md5.digest();
    const uint32_t expected = static_cast<uint8_t>(digest[0]) | static_cast<uint8_t>(digest[1]) << 8 |
                              static_cast<uint8_t>(digest[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(digest[3])) << 24;
    EXPECT_EQ(kvl::script::crypt_random_digest(inputs), expected);

    // Every input counts.
    kvl::script::CryptRandomInputs changed = inputs;
    changed.call_count += 1;
    EXPECT_NE(kvl::script::crypt_random_digest(changed), expected);
}

TEST(CryptRandom, GatheringStepsTheEngineGeneratorAndCounts) {
    TimerManagerGuard timers;
    kvl::set_random_state(0);
    const kvl::script::CryptRandomInputs first = kvl::script::gather_crypt_random_inputs();
    EXPECT_EQ(first.engine_random_state, 1013904223u);
    EXPECT_EQ(kvl::random_state(), 1013904223u);
    EXPECT_NE(kvl::TimerManager::instance(), nullptr);
    const kvl::script::CryptRandomInputs second = kvl::script::gather_crypt_random_inputs();
    EXPECT_EQ(second.call_count, first.call_count + 1);
    EXPECT_EQ(second.engine_random_state, 1196435762u);
    EXPECT_GE(second.stopwatch_reading, first.stopwatch_reading);
    EXPECT_NE(kvl::script::crypt_random(), kvl::script::crypt_random());
}

} // namespace
