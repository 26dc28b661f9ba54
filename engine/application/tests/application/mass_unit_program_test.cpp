// The application's mass unit manager: made at start-up from the project's
// "mass_unit" settings, told the settings level by each program switch, and
// the program-started flag set once the first program's "init" ran.
#include "application_fixture.h"

#include "scene/mass_units/mass_unit_manager.h"

#include "korvelx/config/database/database_entry.h"
#include "korvelx/utility/files/memory_datastore.h"
#include "korvelx/utility/xml/xml_document.h"

#include <gtest/gtest.h>

namespace {

class MassUnitProgramTest : public kvl_test::ApplicationFixture {
protected:
    void SetUp() override {
        ApplicationFixture::SetUp();
        MassUnitManager::set_program_started(false);
        write_game_context();
        write_project_database();
        const kvl::DatabaseEntry settings(kvl::idstring("settings"), kvl::idstring("mass_unit"), {},
                                          kvl::idstring("xml"), "db/mass_unit.xml");
        write_start("compiled/win32/index.bdb", kvl_test::compiled_index_with_sound({settings}));
        write_start("db/mass_unit.xml", R"(<mass_unit>
            <category name="plants" level="default" method="enable" in="500" out="800"/>
            <category name="plants" level="low" method="pool" in="300" out="600"/>
        </mass_unit>)");
        write_program("main", "function init() end function update() end function render() end");
        ASSERT_TRUE(start_application());
    }
    void TearDown() override {
        ApplicationFixture::TearDown();
        MassUnitManager::set_program_started(false);
    }

    MassUnitManager& manager() { return *static_cast<MassUnitManager*>(MassUnitManagerInterface::instance()); }

    // The type's registration as "in out method" after the "mass" element.
    std::string registered(const char* name, const std::string& xml) {
        auto* store = new kvl::MemoryDataStore();
        store->write(0, xml.data(), static_cast<uint32_t>(xml.size()));
        kvl::Archive archive("memory", store, 0, xml.size(), false);
        kvl::XMLDocument document;
        EXPECT_TRUE(document.parse(archive));
        manager().register_unit_type(kvl::idstring(name), document);
        for (MassUnitContainer* container : {&manager().enable_container(), &manager().pool_container()}) {
            const auto found = container->types().find(kvl::idstring(name));
            if (found != container->types().end())
                return std::to_string(static_cast<int>(found->second.in)) + " " +
                       std::to_string(static_cast<int>(found->second.out)) +
                       (container == &manager().pool_container() ? " pool" : " enable");
        }
        return "none";
    }
};

TEST_F(MassUnitProgramTest, ExecSetsTheSettingsLevelAndTheStartedFlag) {
    ASSERT_NE(MassUnitManagerInterface::instance(), nullptr);
    EXPECT_FALSE(MassUnitManager::program_started());
    application->exec_program("main", "main");
    EXPECT_TRUE(MassUnitManager::program_started());
    EXPECT_EQ(manager().settings_level(), "main");
    EXPECT_EQ(registered("bush", R"(<mass category="plants"/>)"), "500 800 enable");

    // "exec" with a level: the next switch selects the "low" settings.
    EXPECT_EQ(run("Application:exec('main', 'low') return 1"), "1");
    EXPECT_FALSE(application->run_frame());
    EXPECT_EQ(manager().settings_level(), "low");
    EXPECT_EQ(registered("low_bush", R"(<mass category="plants"/>)"), "300 600 pool");
    // Without one the program's name is the level.
    EXPECT_EQ(run("Application:exec('main') return 1"), "1");
    EXPECT_FALSE(application->run_frame());
    EXPECT_EQ(manager().settings_level(), "main");
    EXPECT_TRUE(MassUnitManager::program_started());
    // Scripts reach the application's manager through its global.
    EXPECT_EQ(run("return MassUnitManager:can_spawn_unit('bush')"), "true");
    EXPECT_EQ(run("return MassUnitManager:can_spawn_unit('nothing')"), "false");
}

} // namespace
