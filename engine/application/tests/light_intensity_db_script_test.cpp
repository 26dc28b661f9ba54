// The "LightIntensityDB" global on a program interpreter of a started
// application, with the database the render interface would make.
#include "application_fixture.h"

#include "korvelx/light_intensity_db.h"
#include "korvelx/utility/log.h"

#include "lauxlib.h"

#include <memory>
#include <string>

namespace {

class LightIntensityScript : public kvl_test::ApplicationFixture {
protected:
    // Starts the application and switches to a program; the database must
    // exist by then for the global to be published.
    lua_State* program() {
        write_game_context();
        write_project_database();
        write_program("main", "function init() end");
        EXPECT_TRUE(start_application());
        application->exec_program("main", "main");
        return application->interpreter()->state();
    }
    void TearDown() override {
        ApplicationFixture::TearDown();
        db.reset();
    }

    std::string run(lua_State* L, const std::string& chunk) {
        if (luaL_dostring(L, chunk.c_str()) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + error;
        }
        std::string result = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1);
        lua_settop(L, 0);
        return result;
    }

    std::unique_ptr<kvl::LightIntensityDB> db;
};

TEST_F(LightIntensityScript, LookupsReverseLookupsAndTheList) {
    db = std::make_unique<kvl::LightIntensityDB>(1.0f);
    db->set("dim", 0.5f, 1.0f);
    db->set("bright", 2.0f, 0.5f);
    db->set("dull", 0.5f, 3.0f);
    lua_State* L = program();
    EXPECT_EQ(run(L, "return tostring(LightIntensityDB:lookup('bright'))"), "2");
    EXPECT_EQ(run(L, "return tostring(LightIntensityDB:lookup_specular_multiplier('bright'))"), "0.5");
    EXPECT_EQ(run(L, "return tostring(LightIntensityDB:lookup('absent'))"), "0");
    EXPECT_EQ(run(L, "return tostring(LightIntensityDB:lookup_specular_multiplier('absent'))"), "0");
    // Equal intensities: the first added answers.
    EXPECT_EQ(run(L, "return LightIntensityDB:reverse_lookup(0.5)"), "dim");
    EXPECT_EQ(run(L, "return LightIntensityDB:reverse_lookup(0.7)"), "undefined");
    EXPECT_EQ(run(L, "return table.concat(LightIntensityDB:list(), ',')"), "dim,bright,dull");
    EXPECT_EQ(run(L, "return tostring(LightIntensityDB:platform_intensity_scale())"), "1");
}

TEST_F(LightIntensityScript, TheDeprecatedSetterChangesNothingAndSaysSo) {
    db = std::make_unique<kvl::LightIntensityDB>(0.25f);
    lua_State* L = program();
    kvl::LogCapture capture;
    EXPECT_EQ(run(L, "LightIntensityDB:set_platform_intensity_scale(4) "
                     "return tostring(LightIntensityDB:platform_intensity_scale())"),
              "0.25");
    EXPECT_TRUE(capture.contains("ERR", "[LightIntensityDB] set_platform_scale() deprecated!"));
}

TEST_F(LightIntensityScript, NoDatabaseNoGlobal) {
    lua_State* L = program();
    EXPECT_EQ(run(L, "return tostring(LightIntensityDB)"), "nil");
}

} // namespace
