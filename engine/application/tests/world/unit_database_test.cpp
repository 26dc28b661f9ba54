// Unit types from a units folder: names, slots, extensions and the network
// settings, and the database that a started application reads.
#include "world/unit_database.h"

#include "../application/application_fixture.h"
#include "../../../korvelx/tests/files/temp_folder.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/disk_filesystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kvl::idstring;

class UnitDatabaseFolder : public ::testing::Test {
protected:
    void write(const std::string& relative, const std::string& text) { folder.write("units/" + relative, text); }
    void load() {
        kvl::DiskFileSystem files(folder.path());
        database.load(files, "units/");
    }
    const UnitData& unit(const char* name) {
        const UnitData* data = database.get_unit_data(idstring(name));
        EXPECT_NE(data, nullptr) << name;
        static const UnitData none;
        return data ? *data : none;
    }

    kvl_test::TempFolder folder;
    UnitDatabase database;
};

TEST_F(UnitDatabaseFolder, ReadsEveryUnitFileInTheFolderTree) {
    write("tank.xml", R"(<unit object="units/tank/tank" slot="12" state_machine="tank_moves">
        <extension name="damage" class="TankDamage"/><extension name="ai" class="TankBrain"/>
        <mass/><mover/></unit>)");
    write("props/crate.XML", R"(<unit name="wooden_crate"/>)");
    write("props/deep/barrel.xml", R"(<unit slot="63"/>)");
    write("notes.txt", R"(<unit name="not_a_unit_file"/>)");
    write("effects.xml", R"(<effects name="not_a_unit"/>)");
    load();

    EXPECT_EQ(database.size(), 3u);
    const UnitData& tank = unit("tank");
    EXPECT_EQ(tank.name, idstring("tank"));
    EXPECT_EQ(tank.object, idstring("units/tank/tank"));
    EXPECT_EQ(tank.slot, 12);
    EXPECT_EQ(tank.state_machine, idstring("tank_moves"));
    ASSERT_EQ(tank.extensions.size(), 2u);
    EXPECT_EQ(tank.extensions[0].name, idstring("damage"));
    EXPECT_EQ(tank.extensions[0].class_name, idstring("TankDamage"));
    EXPECT_EQ(tank.extensions[1].name, idstring("ai"));
    EXPECT_EQ(tank.extensions[1].class_name, idstring("TankBrain"));

    const UnitData& crate = unit("wooden_crate");
    EXPECT_EQ(crate.slot, 0);
    EXPECT_EQ(crate.object, idstring());
    EXPECT_EQ(crate.state_machine, idstring());
    EXPECT_TRUE(crate.extensions.empty());
    EXPECT_EQ(unit("barrel").slot, 63);

    for (const char* unknown : {"crate", "notes", "not_a_unit_file", "effects", "not_a_unit", "nothing"})
        EXPECT_EQ(database.get_unit_data(idstring(unknown)), nullptr) << unknown;
}

struct UnitSyncCase {
    const char* network;
    int32_t sync;
};

TEST_F(UnitDatabaseFolder, NetworkSyncFromEachTextUnknownTextsAndAbsence) {
    const UnitSyncCase cases[] = {
        {R"(<network sync="none"/>)", 0},   {R"(<network sync="spawn"/>)", 1},
        {R"(<network sync="bodies"/>)", 2}, {R"(<network sync="client"/>)", 3},
        {R"(<network sync="husk"/>)", 4},   {R"(<network sync="unit"/>)", 5},
        {R"(<network sync="save"/>)", 6},   {R"(<network sync="Bodies"/>)", 0},
        {R"(<network sync="everything"/>)", 0}, {R"(<network/>)", 0},
        {"", 0},
        // An unknown text keeps what an earlier node set.
        {R"(<network sync="husk"/><network sync="sometimes"/>)", 4},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        write("sync" + std::to_string(i) + ".xml", std::string("<unit>") + cases[i].network + "</unit>");
    load();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "sync" + std::to_string(i);
        EXPECT_EQ(unit(name.c_str()).network_sync, cases[i].sync) << cases[i].network;
    }
}

TEST_F(UnitDatabaseFolder, RemoteUnitSyncRotationAndSyncTables) {
    write("plain.xml", "<unit/>");
    write("networked.xml", R"(<unit><network sync="unit" remote_unit="tank_husk" sync_rotation="false">
        <sync_table name="health"/><other name="ignored"/><sync_table name="ammo"/></network></unit>)");
    write("rotating.xml", R"(<unit><network sync_rotation="true"/></unit>)");
    write("odd_flag.xml", R"(<unit><network sync_rotation="yes"/></unit>)");
    load();

    const UnitData& plain = unit("plain");
    EXPECT_EQ(plain.remote_unit, idstring());
    EXPECT_TRUE(plain.sync_rotation);
    EXPECT_TRUE(plain.sync_tables.empty());

    const UnitData& networked = unit("networked");
    EXPECT_EQ(networked.network_sync, 5);
    EXPECT_EQ(networked.remote_unit, idstring("tank_husk"));
    EXPECT_FALSE(networked.sync_rotation);
    EXPECT_EQ(networked.sync_tables, (std::vector<idstring>{idstring("health"), idstring("ammo")}));

    EXPECT_TRUE(unit("rotating").sync_rotation);
    // A boolean attribute is true exactly for "true".
    EXPECT_FALSE(unit("odd_flag").sync_rotation);
}

TEST_F(UnitDatabaseFolder, SlotOutsideTheRangeFailsItsCheck) {
    for (const char* slot : {"64", "-1"}) {
        UnitDatabase fresh;
        kvl_test::TempFolder other;
        other.write("units/bad.xml", std::string("<unit slot=\"") + slot + "\"/>");
        kvl::DiskFileSystem files(other.path());
        EXPECT_THROW(fresh.load(files, "units/"), kvl::ErrorWithCStack) << slot;
    }
}

TEST_F(UnitDatabaseFolder, BrokenFileIsSkipped) {
    write("broken.xml", "<unit name=\"broken\"");
    write("good.xml", "<unit/>");
    load();
    EXPECT_EQ(database.get_unit_data(idstring("broken")), nullptr);
    EXPECT_NE(database.get_unit_data(idstring("good")), nullptr);
}

class UnitDatabaseAtStartUp : public kvl_test::ApplicationFixture {};

TEST_F(UnitDatabaseAtStartUp, ReadsTheContextsUnitsFolderAndLeavesTheGlobalNil) {
    write_start("data/units/vehicles/jeep.xml", R"(<unit slot="7"><network sync="spawn"/></unit>)");
    start_idle_game();
    ASSERT_NE(application->unit_database(), nullptr);
    const UnitData* jeep = application->unit_database()->get_unit_data(idstring("jeep"));
    ASSERT_NE(jeep, nullptr);
    EXPECT_EQ(jeep->slot, 7);
    EXPECT_EQ(jeep->network_sync, 1);
    EXPECT_EQ(run("return UnitDatabase"), "nil");
}

} // namespace
