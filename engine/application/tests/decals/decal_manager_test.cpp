// The decals file and the registry: the exact lines of damaged and old
// files, the pools' limits, the effect entries' filters and fallback, and
// the active list that the update withdraws types from.
#include "decals/decal_manager.h"
#include "decals/decal_type.h"

#include "korvelx/render/render_state_freezer.h"
#include "korvelx/utility/timers/ramped_value.h"
#include "korvelx/utility/timers/timer.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/singleton.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace decal_manager_test {

using kvl::idstring;

class DecalManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A manager another test's world made on first use goes first.
        delete kvl::Singleton<DecalManager, kvl::EmptySingeltonTagStruct>::instance();
        manager = std::make_unique<DecalManager>();
    }
    void TearDown() override { manager.reset(); }

    void load(const std::string& text) {
        const std::string path =
            (std::filesystem::path(::testing::TempDir()) / ("decals_" + std::to_string(getpid()) + ".xml")).string();
        std::ofstream(path) << text;
        manager->load(path);
        std::filesystem::remove(path);
    }

    std::vector<std::string> lines(const std::string& channel) const {
        std::vector<std::string> found;
        for (const auto& line : log.lines())
            if (line.channel == channel && line.text.find("[XMLDocument") == std::string::npos)
                found.push_back(line.text.substr(0, line.text.find_last_not_of('\n') + 1));
        return found;
    }

    kvl::LogCapture log;
    std::unique_ptr<DecalManager> manager;
};

TEST_F(DecalManagerTest, WithoutPoolsEveryTypeLandsInTheDefaultPool) {
    load(R"(<decals><decal_type name="a" release="1" size="10 10 10"/><pools/>
            <decal_type name="b" pool="" release="1" size="20 5 5"/></decals>)");
    EXPECT_EQ(lines("ERR"), std::vector<std::string>{"[DecalManager] No decal pools defined, using default."});
    ASSERT_EQ(manager->pools().size(), 1u);
    EXPECT_EQ(manager->pools()[0].first, idstring());
    EXPECT_EQ(manager->pools()[0].second->hard_limit(), 512000);
    EXPECT_EQ(manager->pools()[0].second->soft_limit(), 409600);
    ASSERT_NE(manager->find_type(idstring("a")), nullptr);
    ASSERT_NE(manager->find_type(idstring("b")), nullptr);
    EXPECT_EQ(manager->extent(idstring("b")), 20.0f);
    EXPECT_EQ(manager->extent(idstring("unknown")), 0.0f);
}

TEST_F(DecalManagerTest, PoolLimitsComeInKilobytesAndBadMemoriesSkipThePool) {
    load(R"(<decals><pools><pool name="big" memory="100"/><pool name="tiny" memory="1"/>
            <pool name="below" memory="-5"/><pool name="none"/><pool name="words" memory="lots"/>
            <pool name="huge" memory="3000000"/></pools></decals>)");
    ASSERT_EQ(manager->pools().size(), 2u);
    EXPECT_EQ(manager->pools()[0].first, idstring("big"));
    EXPECT_EQ(manager->pools()[0].second->hard_limit(), 102400);
    EXPECT_EQ(manager->pools()[0].second->soft_limit(), 81920);
    EXPECT_EQ(manager->pools()[1].second->hard_limit(), 1024);
    EXPECT_EQ(manager->pools()[1].second->soft_limit(), 0) << "8 / 10 is 0";
    const std::vector<std::string> errors = lines("ERR");
    ASSERT_EQ(errors.size(), 4u);
    for (const char* name : {"below", "none", "words", "huge"})
        EXPECT_NE(std::find_if(errors.begin(), errors.end(),
                               [&](const std::string& line) {
                                   return line.rfind(std::string("[DecalManager] Pool \"") + name + "\" in ", 0) == 0;
                               }),
                  errors.end())
            << name;
    EXPECT_EQ(&manager->find_pool(idstring()), manager->pools()[0].second.get()) << "the empty name: the first";
    EXPECT_EQ(&manager->find_pool(idstring("tiny")), manager->pools()[1].second.get());
}

TEST_F(DecalManagerTest, ATypeNamingAMissingPoolStopsTheLoad) {
    try {
        load(R"(<decals><pools><pool name="big" memory="10"/></pools>
                <decal_type name="a" pool="nowhere" release="1" size="1 1 1"/></decals>)");
        FAIL() << "no error";
    } catch (const kvl::ErrorWithCStack& error) {
        EXPECT_EQ(std::string(error.what()).find("decalmanager:671 it != _pools.end() Unknown decal pool nowhere"),
                  0u)
            << error.what();
    }
}

TEST_F(DecalManagerTest, OldAndIncompleteTypesLoadWithTheirLines) {
    const struct {
        const char* element;
        const char* channel;
        std::vector<std::string> expected;
    } cases[] = {
        {R"(<decal_type name="t" size="1 1 1"/>)", "WRN", {"[DecalManager] Missing decal parameter release."}},
        {R"(<decal_type name="t" release="1"/>)", "WRN", {"[World:xml_decal_surfaces] Missing parameter size"}},
        {R"(<decal_type name="t" release="1" size="1 1 1" rendertemplate="Old" render_template="New"/>)", "WRN",
         {"[DecalType::load] Tag: 'rendertemplate' deprecated and will be removed. Use 'render_template' instead."}},
        {R"(<decal_type name="t" release="1" size="1 1 1" uv_rect="0.5 0.5 0.25"/>)", "ERR",
         {"[Decal] Not enough parameters in uv_rect spec"}},
        {R"(<decal_type name="t" release="1" size="1 1 1" uv_rect="0.5 0.25 0.125 0.75"/>)", "ERR", {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.element);
        log.clear();
        manager = std::make_unique<DecalManager>();
        load(std::string(R"(<decals><pools><pool memory="10"/></pools>)") + each.element + "</decals>");
        EXPECT_EQ(lines(each.channel), each.expected);
    }
    // The last one: its offset and scale; the one before it: the defaults.
    const DecalVariationRecord& atlas = manager->find_type(idstring("t"))->variations()[0].record;
    EXPECT_EQ(atlas.texture_offset, kvl::Vector3(0.5f, 0.25f, 0.0f));
    EXPECT_EQ(atlas.texture_scale, kvl::Vector3(0.125f, 0.75f, 1.0f));
    manager = std::make_unique<DecalManager>();
    load(R"(<decals><decal_type name="t" release="1" size="1 1 1" rendertemplate="Old" render_template="New"
            uv_rect="1 2 3"/></decals>)");
    DecalType& type = *manager->find_type(idstring("t"));
    EXPECT_EQ(type.producer().render_template_name(), idstring("New"));
    EXPECT_EQ(type.variations()[0].record.texture_offset, kvl::Vector3());
    EXPECT_EQ(type.variations()[0].record.texture_scale, kvl::Vector3(1, 1, 1));
}

const char* const MATERIALS = R"(<decals>
    <pools><pool name="first" memory="10"/><pool name="second" memory="20"/></pools>
    <decal_type name="bullet" release="1" size="8 8 8"/>
    <decal_type name="scorch" release="1" size="30 30 30"/>
    <decal_type name="drip" release="1" size="50 50 50"/>
    <material name="metal">
        <effect name="bullet" decal_type="bullet" redirect="sparks">
            <entry decal_type="scorch" min_angle="60"/>
            <entry decal_type="drip" only_on="walls"/>
            <entry decal_type="ghost" only_on="floor" normal_min_z="0.9"/>
            <entry redirect="steep_sparks" max_angle="30"/>
        </effect>
        <effect name="flat"><entry decal_type="scorch" min_angle="89.9" max_angle="90.1"/></effect>
        <effect name="steep"><entry decal_type="scorch" max_angle="89"/></effect>
        <ignored decal_type="drip"/>
    </material>
</decals>)";

std::vector<idstring> types_of(const std::vector<DecalType*>& types) {
    std::vector<idstring> names;
    for (const DecalType* type : types)
        names.push_back(type->name());
    return names;
}

TEST_F(DecalManagerTest, EffectEntriesPassTheAngleAndHeightFilters) {
    load(MATERIALS);
    const idstring metal("metal"), bullet("bullet");
    const kvl::Vector3 down(0, 0, -1), up(0, 0, 1);
    ASSERT_NE(manager->find_material(metal), nullptr);
    // A zero normal: every entry, in file order, the effect element's own first.
    const std::vector<DecalEffectEntry>& all = manager->select_effect_entries(metal, bullet, down, kvl::Vector3());
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].redirect, idstring("sparks"));
    EXPECT_EQ(all[2].normal_min_z, -0.5f);
    EXPECT_EQ(all[2].normal_max_z, 0.5f);
    EXPECT_EQ(all[3].normal_min_z, 0.9f) << "normal_min_z after only_on";
    // Straight onto a floor: 90 degrees, z 1.
    EXPECT_EQ(types_of(manager->decal_types_for(bullet, metal, down, up)),
              (std::vector<idstring>{idstring("bullet"), idstring("scorch")}));
    EXPECT_TRUE(log.contains("ERR", "[DecalManager] Could not find decal ghost for material \"metal\""));
    EXPECT_EQ(manager->decal_types_for(idstring("flat"), metal, down, up).size(), 1u);
    // Grazing a wall at 20 degrees: the walls entry and the steep redirect.
    const kvl::Vector3 wall(1, 0, 0), grazing(-std::sin(0.349066f), std::cos(0.349066f), 0);
    const std::vector<DecalEffectEntry>& steep = manager->select_effect_entries(metal, bullet, grazing, wall);
    ASSERT_EQ(steep.size(), 3u);
    EXPECT_EQ(steep[1].decal_type, idstring("drip"));
    EXPECT_EQ(steep[2].redirect, idstring("steep_sparks"));
    // Extents: each effect name the largest of the types its entries name.
    EXPECT_EQ(manager->extent(bullet), 50.0f);
    EXPECT_EQ(manager->extent(idstring("steep")), 30.0f);
}

TEST_F(DecalManagerTest, NamesWithoutPassingEntriesFallBackToTheTypeOfThatName) {
    load(MATERIALS);
    const kvl::Vector3 down(0, 0, -1), up(0, 0, 1);
    // "steep" on a floor: its only entry fails, no type is named "steep".
    log.clear();
    EXPECT_TRUE(manager->decal_types_for(idstring("steep"), idstring("metal"), down, up).empty());
    EXPECT_EQ(lines("ERR"), std::vector<std::string>{"[DecalManager] Could not find decal steep for material \"metal\""});
    // "drip" has no entries on metal, an unknown material no entries at all.
    EXPECT_EQ(types_of(manager->decal_types_for(idstring("drip"), idstring("metal"), down, up)),
              std::vector<idstring>{idstring("drip")});
    EXPECT_EQ(types_of(manager->decal_types_for(idstring("scorch"), idstring("wood"), down, up)),
              std::vector<idstring>{idstring("scorch")});
}

TEST_F(DecalManagerTest, ActivationKeepsCreationOrderAndSchedulesOnlyChanges) {
    kvl::RenderStateFreezer freezer(true);
    manager = std::make_unique<DecalManager>();
    load(MATERIALS);
    DecalType& bullet = *manager->find_type(idstring("bullet"));
    DecalType& scorch = *manager->find_type(idstring("scorch"));
    DecalType& drip = *manager->find_type(idstring("drip"));
    freezer.freeze(false);
    drip.activate();
    bullet.activate();
    scorch.activate();
    EXPECT_EQ(manager->active_list(), (std::vector<DecalType*>{&bullet, &scorch, &drip}));
    EXPECT_TRUE(manager->render_list().empty()) << "until the freeze";
    ASSERT_EQ(freezer.dynamic_queue().size(), 1u);
    EXPECT_EQ(freezer.dynamic_queue()[0].flags, DecalManager::FREEZE_ACTIVE_LIST);
    freezer.freeze(false);
    EXPECT_EQ(manager->render_list(), manager->active_list());
    scorch.activate();
    EXPECT_TRUE(freezer.dynamic_queue().empty()) << "already active: nothing scheduled";
    scorch.deactivate();
    scorch.deactivate();
    EXPECT_EQ(freezer.dynamic_queue().size(), 1u);
    EXPECT_EQ(manager->active_list(), (std::vector<DecalType*>{&bullet, &drip}));
    freezer.freeze(false);
    EXPECT_EQ(manager->render_list(), (std::vector<DecalType*>{&bullet, &drip}));
    manager.reset();
}

TEST_F(DecalManagerTest, TheUpdateWithdrawsEmptyTypesDuringItsWalk) {
    load(MATERIALS);
    DecalType& bullet = *manager->find_type(idstring("bullet"));
    DecalType& scorch = *manager->find_type(idstring("scorch"));
    DecalType& drip = *manager->find_type(idstring("drip"));
    DecalVariationRecord lasting;
    lasting.life = 1000.0f;
    DecalTexturedTriangle triangle{};
    scorch.producer().open(nullptr, lasting, {});
    scorch.producer().collect(triangle);
    ASSERT_EQ(scorch.producer().close(), 1u);
    bullet.activate();
    scorch.activate();
    drip.activate();
    // The first and the last are empty: both go, the middle one updates.
    manager->update();
    EXPECT_EQ(manager->active_list(), std::vector<DecalType*>{&scorch});
    EXPECT_TRUE(scorch.producer().has_decals());
    manager->remove_decals();
    EXPECT_EQ(scorch.producer().decals().count(), 0u);
    EXPECT_EQ(manager->pools()[0].second->count(), 0u) << "the decal left its pool";
    // The update after the removal finds it empty.
    manager->update();
    EXPECT_TRUE(manager->active_list().empty());
}

TEST_F(DecalManagerTest, ATypeIsWithdrawnOneUpdateAfterItsLastDecalExpired) {
    load(MATERIALS);
    DecalType& bullet = *manager->find_type(idstring("bullet"));
    kvl::Timer clock;
    kvl::RampedValue time;
    time.clock.set(&clock);
    time.speed = 1.0f;
    bullet.producer().set_time_source(&time);
    DecalVariationRecord brief;
    brief.life = 1.0f;
    brief.fade_duration = 1.0f;
    DecalTexturedTriangle triangle{};
    bullet.producer().open(nullptr, brief, {});
    bullet.producer().collect(triangle);
    ASSERT_EQ(bullet.producer().close(), 1u);
    bullet.activate();
    manager->update();
    clock.advance(2.5f);
    // This update lets the decal go: the type held one when it began.
    manager->update();
    EXPECT_EQ(bullet.producer().decals().count(), 0u);
    EXPECT_EQ(manager->active_list(), std::vector<DecalType*>{&bullet});
    manager->update();
    EXPECT_TRUE(manager->active_list().empty());
    bullet.producer().set_time_source(nullptr);
}

} // namespace decal_manager_test
