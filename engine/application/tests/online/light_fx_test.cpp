// "LightFX" over test-only libraries named as the device maker's, each in a
// folder of its own: the calls the library records are the ones the script
// words and numbers stand for.
#include "online/light_fx.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include "platform/process/dynamic_library.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::string library_path(const std::string& variant) {
    return std::string(KVL_LIGHT_FX_DIR) + "/" + variant + "/LightFX.dll";
}

class LightFXScript : public ::testing::Test {
protected:
    ~LightFXScript() override {
        interpreter.reset();
        delete light_fx;
        if (_record_library)
            platform::library_free(_record_library);
    }

    // A LightFX of the variant's library, as the global "LightFX".
    void make(const std::string& variant) {
        delete LightFX::instance();
        light_fx = new LightFX(library_path(variant));
        interpreter = std::make_unique<kvl::LuaInterpreter>(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
        L = interpreter->state();
        LightFX::register_script_class();
        light_fx->push(L);
        lua_setglobal(L, "LightFX");
        // The test's own hold on the library reads its record.
        _record_library = platform::library_load(library_path(variant));
        ASSERT_NE(_record_library, nullptr) << platform::library_error();
        clear();
    }
    std::string run(const std::string& code) {
        const int top = lua_gettop(L);
        kvl::script::Stack results = kvl::script::State(L).run_string(code);
        std::string text = "nil";
        if (results.top() >= results.first())
            if (const char* value = lua_tostring(L, results.first()))
                text = value;
        lua_settop(L, top);
        return text;
    }
    std::string record() {
        auto read = reinterpret_cast<const char* (*)()>(platform::library_symbol(_record_library, "lfx_test_record"));
        return read ? read() : "<no record>";
    }
    void clear() {
        auto clear = reinterpret_cast<void (*)()>(platform::library_symbol(_record_library, "lfx_test_clear"));
        if (clear)
            clear();
    }
    static std::vector<std::string> lines_of(const kvl::LogCapture& capture) {
        std::vector<std::string> lines;
        for (const auto& line : capture.lines())
            if (line.channel == "INF" && line.text.rfind("[LightFX]", 0) == 0)
                lines.push_back(line.text);
        return lines;
    }

    std::unique_ptr<kvl::LuaInterpreter> interpreter;
    lua_State* L = nullptr;
    LightFX* light_fx = nullptr;

private:
    platform::LibraryHandle _record_library = nullptr;
};

TEST_F(LightFXScript, WordsAndNumbersBecomeTheLibrarysArguments) {
    make("full");
    kvl::LogCapture capture;
    EXPECT_EQ(run("return LightFX:init()"), "0");
    EXPECT_EQ(record(), "LFX_Initialize\n");
    EXPECT_EQ(lines_of(capture), (std::vector<std::string>{"[LightFX] Init LightFX \n",
                                                           "[LightFX] Init LightFX success\n"}));
    const struct {
        const char* call;
        const char* calls;
    } cases[] = {
        {"set_color_all_devices('LEFT', 'RED', 'HALF')", "LFX_Reset\nLFX_Light 0x1249249 0x80FF0000\nLFX_Update\n"},
        {"set_color_all_devices('left', 'RED', 'HALF')", "LFX_Reset\nLFX_Light 0x7FFFFFF 0x80FF0000\nLFX_Update\n"},
        {"set_color_all_devices('REAR', 'MAUVE', 'MIN')", "LFX_Reset\nLFX_Light 0x7FC0000 0x0\nLFX_Update\n"},
        {"set_color_all_devices()", "LFX_Reset\nLFX_Light 0x7FFFFFF 0xFF000000\nLFX_Update\n"},
        {"set_color_all_devices('UPPER', 'PINK', 'FULL')", "LFX_Reset\nLFX_Light 0x70381C0 0xFFFF80FF\nLFX_Update\n"},
        {"morph_color_all_devices('FRONT', 'BLUE', 'HALF', 'ORANGE', 'FULL', 250)",
         "LFX_SetTiming 250\nLFX_Reset\nLFX_ActionColorEx 0x7FFFFFF 1 0x800000FF 0xFFFF8000\nLFX_Update\n"},
        {"set_rgb_all_devices(300, 2, 255, -1)",
         "LFX_Reset\nLFX_GetNumDevices\nLFX_GetNumLights 0\nLFX_SetLightColor 0 0 44 2 255 255\n"
         "LFX_SetLightColor 0 1 44 2 255 255\nLFX_SetLightColor 0 2 44 2 255 255\nLFX_GetNumLights 1\n"
         "LFX_SetLightColor 1 0 44 2 255 255\nLFX_SetLightColor 1 1 44 2 255 255\nLFX_Update\n"},
        {"reset()", "LFX_Reset\nLFX_Update\n"},
    };
    for (const auto& c : cases) {
        clear();
        EXPECT_EQ(run(std::string("return LightFX:") + c.call), "0") << c.call;
        EXPECT_EQ(record(), c.calls) << c.call;
    }
    EXPECT_TRUE(capture.contains("INF", "[LightFX] Setting all lights, Location: LEFT Color: RED Brightness: HALF\n"));
    EXPECT_TRUE(capture.contains("INF", "[LightFX] Morphing all lights, from color: BLUE from brightness: HALF to "
                                        "color: ORANGE to brightness: FULL with timing: 250\n"));
}

TEST_F(LightFXScript, FailedInitsSayWhyAndLeaveSettersCallingNothing) {
    const struct {
        const char* variant;
        const char* line;
        const char* calls;
    } cases[] = {
        {"no_update", "[LightFX] Error: Faild to find all LightFX functions.\n", ""},
        {"no_device", "[LightFX] Error: There is not AlienFX device available.\n", "LFX_Initialize\n"},
        {"failing", "[LightFX] Error: There was an error initializing the AlienFX device.\n", "LFX_Initialize\n"},
    };
    for (const auto& c : cases) {
        make(c.variant);
        // Before "init" nothing is resolved: the setters call nothing.
        for (const char* call : {"reset()", "set_color_all_devices('LEFT', 'RED', 'HALF')",
                                 "set_rgb_all_devices(1, 2, 3, 4)", "morph_color_all_devices('ALL', 'RED', 'FULL', "
                                                                    "'BLUE', 'MIN', 5)"})
            EXPECT_EQ(run(std::string("return LightFX:") + call), "0") << c.variant << " " << call;
        EXPECT_EQ(record(), "") << c.variant;
        kvl::LogCapture capture;
        EXPECT_EQ(run("return LightFX:init()"), "-1") << c.variant;
        EXPECT_EQ(record(), c.calls) << c.variant;
        EXPECT_EQ(lines_of(capture), (std::vector<std::string>{"[LightFX] Init LightFX \n", c.line})) << c.variant;
        // The library was given back: its entry points are not called.
        clear();
        EXPECT_EQ(run("return LightFX:set_color_all_devices('LEFT', 'RED', 'HALF')"), "0") << c.variant;
        EXPECT_EQ(run("return LightFX:reset()"), "0") << c.variant;
        EXPECT_EQ(record(), "") << c.variant;
    }
}

TEST_F(LightFXScript, WithoutTheLibraryInitGivesTheTwoLinesAndMinusOne) {
    make("full");
    delete light_fx;
    light_fx = new LightFX(); // the loader's search: no such library here
    light_fx->push(L);
    lua_setglobal(L, "LightFX");
    kvl::LogCapture capture;
    EXPECT_EQ(run("return LightFX:init()"), "-1");
    EXPECT_EQ(lines_of(capture), (std::vector<std::string>{"[LightFX] Init LightFX \n",
                                                           "[LightFX] Error: Failed to load LightFX.dll.\n"}));
    EXPECT_EQ(run("return LightFX:set_rgb_all_devices(1, 2, 3, 4)"), "0");
}

TEST_F(LightFXScript, NumbersAreCheckedAndSelfIsNeeded) {
    make("full");
    run("LightFX:init()");
    std::string error;
    try {
        run("return LightFX:set_rgb_all_devices(0/0, 1, 2, 3)");
    } catch (const kvl::LuaRuntimeError& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("LightFX:set_rgb_all_devices"), std::string::npos) << error;
    error.clear();
    try {
        run("return LightFX.reset(5)");
    } catch (const kvl::LuaRuntimeError& e) {
        error = e.what();
    }
    EXPECT_NE(error.find("LightFX:reset"), std::string::npos) << error;
}

} // namespace
