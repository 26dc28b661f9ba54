#pragma once
// A Lua state with the online layer's classes and a Steam of its own, on a
// temporary root of the Steam layer with user 1 (or without a user), whose
// events the test raises at the process's participant.
#include "online/steam.h"

#include "platform/steam/steam_api.h"
#include "platform/steam/steam_client.h"
#include "platform/tests/steam/steam_app_fixture.h"

#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace online_test {

class OnlineFixture : public ::testing::Test {
protected:
    ~OnlineFixture() override {
        interpreter.reset();
        delete zq::Steam::instance();
        environment.reset();
    }

    // with_user: the layer runs for user 1, whose profile the test wrote.
    void start(bool with_user = true) {
        environment = std::make_unique<steam_test::SteamEnvironment>(files.temp.path.c_str(), with_user ? "1" : "");
        if (with_user) {
            ASSERT_TRUE(SteamAPI_Init()) << platform::steam::init_refusal();
        }
        // A Steam left by an earlier test of the process goes first.
        delete zq::Steam::instance();
        steam = new zq::Steam();
        steam->init();
        interpreter = std::make_unique<kvl::LuaInterpreter>(0, true, true, false, kvl::LUA_ALLOCATOR_PLAIN);
        L = interpreter->state();
        zq::Steam::register_script(L);
    }

    // Runs the code; the text of its first result ("nil" for none).
    std::string run(const std::string& code) {
        const int top = lua_gettop(L);
        kvl::script::Stack results = kvl::script::State(L).run_string(code);
        std::string text = "nil";
        if (results.top() >= results.first()) {
            const int slot = results.first();
            if (lua_type(L, slot) == LUA_TBOOLEAN)
                text = lua_toboolean(L, slot) ? "true" : "false";
            else if (const char* value = lua_tostring(L, slot))
                text = value;
        }
        lua_settop(L, top);
        return text;
    }
    // The error text of the code, empty when it ran. A failed check keeps
    // its own type on its way through Lua.
    std::string error_of(const std::string& code) {
        try {
            run(code);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    // An event of the Steam layer, delivered at the next run of callbacks.
    template <class Record>
    void raise(const Record& record) {
        platform::steam::process_client()->queue_callback(Record::k_iCallback, &record, sizeof record);
    }
    void run_callbacks() { SteamAPI_RunCallbacks(); }

    static int count(const kvl::LogCapture& capture, const std::string& channel, const std::string& text) {
        int n = 0;
        for (const auto& line : capture.lines())
            n += line.channel == channel && line.text == text;
        return n;
    }

    steam_test::AppFixture files;
    std::unique_ptr<steam_test::SteamEnvironment> environment;
    std::unique_ptr<kvl::LuaInterpreter> interpreter;
    lua_State* L = nullptr;
    zq::Steam* steam = nullptr;
};

} // namespace online_test
