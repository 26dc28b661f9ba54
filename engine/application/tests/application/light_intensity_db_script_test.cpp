// The "LightIntensityDB" global on a program interpreter of a started
// application: the table the render interface fills from the project
// database's "light_intensities" settings entry.
#include "application_fixture.h"

#include "render/render_interface.h"

#include "korvelx/config/database/database.h"
#include "korvelx/scene/light_intensity_db.h"
#include "korvelx/utility/files/archive.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/log.h"

#include <string>

namespace {

// A compiled index whose one entry is the "settings" entry "light_intensities".
std::string light_intensity_index(const char* path) {
    kvl::Database database(false, nullptr, "");
    database.add(kvl_test::sound_config_entry(), false, true);
    database.add(kvl::DatabaseEntry(kvl::idstring("settings"), kvl::idstring("light_intensities"), {},
                                    kvl::idstring("xml"), path),
                 false, true);
    auto* store = new kvl::MemoryDataStore();
    kvl::Archive out("memory", store, 0, 0, true);
    database.save_binary(out);
    return std::string(reinterpret_cast<const char*>(store->data()), static_cast<size_t>(out.size()));
}

class LightIntensityScript : public kvl_test::ApplicationFixture {
protected:
    // Starts the application (which makes the table) and switches to a program.
    void start(bool with_settings) {
        write_game_context();
        write_project_database();
        if (with_settings) {
            write_start("compiled/win32/index.bdb", light_intensity_index("settings/light_intensities.xml"));
            write_start("settings/light_intensities.xml", R"(<light_intensities>
                <intensity name="dim" value="0.5"/>
                <intensity name="bright" value="2" specular_multiplier="0.5"/>
                <other name="skipped" value="9"/>
                <intensity name="dim" value="0.75" specular_multiplier="3"/>
                <intensity name="plain"/>
            </light_intensities>)");
        }
        write_program("main", "function init() end");
        ASSERT_TRUE(start_application());
        application->exec_program("main", "main");
    }
    kvl::LightIntensityDB& db() { return *application->render_interface()->light_intensities(); }
};

TEST_F(LightIntensityScript, TheSettingsEntryFillsTheTableARepeatedNameKeepsItsPlace) {
    start(true);
    EXPECT_EQ(kvl::LightIntensityDB::instance(), &db());
    EXPECT_EQ(run("return table.concat(LightIntensityDB:list(), ',')"), "dim,bright,plain");
    const struct {
        const char* chunk;
        const char* result;
    } cases[] = {
        {"return LightIntensityDB:lookup('dim')", "0.75"},
        {"return LightIntensityDB:lookup_specular_multiplier('dim')", "3"},
        {"return LightIntensityDB:lookup_specular_multiplier('bright')", "0.5"},
        // Absent attributes: intensity 0, specular multiplier 1.
        {"return LightIntensityDB:lookup('plain') .. ' ' .. LightIntensityDB:lookup_specular_multiplier('plain')",
         "0 1"},
        {"return LightIntensityDB:lookup('skipped') .. ' ' .. LightIntensityDB:lookup_specular_multiplier('x')",
         "0 0"},
        {"return LightIntensityDB:platform_intensity_scale()", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.chunk), c.result) << c.chunk;
    const kvl::LightIntensityDB::Values dim = db().lookup(kvl::idstring("dim"));
    EXPECT_EQ(dim.intensity, 0.75f);
    EXPECT_EQ(dim.specular_multiplier, 3.0f);
}

TEST_F(LightIntensityScript, ReverseLookupFindsTheEarlierOfTwoEqualIntensities) {
    start(false);
    db().set("dim", 0.5f, 1.0f);
    db().set("bright", 2.0f, 0.5f);
    db().set("dull", 0.5f, 3.0f);
    EXPECT_EQ(run("return LightIntensityDB:reverse_lookup(0.5)"), "dim");
    EXPECT_EQ(run("return LightIntensityDB:reverse_lookup(0.7)"), "undefined");
    EXPECT_EQ(run("return table.concat(LightIntensityDB:list(), ',')"), "dim,bright,dull");
}

TEST_F(LightIntensityScript, WithoutTheSettingsEntryTheTableIsEmpty) {
    start(false);
    EXPECT_EQ(run("return #LightIntensityDB:list()"), "0");
    EXPECT_EQ(run("return LightIntensityDB:lookup('dim')"), "0");
}

TEST_F(LightIntensityScript, TheDeprecatedSetterChangesNothingAndSaysSo) {
    start(false);
    kvl::LogCapture capture;
    EXPECT_EQ(run("LightIntensityDB:set_platform_intensity_scale(4) return LightIntensityDB:platform_intensity_scale()"),
              "1");
    EXPECT_TRUE(capture.contains("ERR", "[LightIntensityDB] set_platform_scale() deprecated!"));
}

} // namespace
