// Unit searches by slot mask, detaching units from the manager and the
// world's bounding box.
#include "world_fixture.h"

#include "korvelx/utility/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using kvl::idstring;
using world_test::eval;
using world_test::run;

// Records what a query hands over and how it ends.
class RecordingCollector : public kvl::Collector<Unit*> {
public:
    void collect(Unit*& unit) override { units.push_back(unit); }
    void end_of_query(bool flag) override {
        ++ends;
        end_flag = flag;
    }

    std::vector<Unit*> units;
    int ends = 0;
    bool end_flag = true;
};

class UnitSearch : public world_test::WorldFixture {
protected:
    // Three units in each of slots 3, 7, 12, 20 and 40, some disabled.
    void fill() {
        for (const char* type : {"crate", "marker", "tank", "shell", "barrel"})
            for (int n = 0; n < 3; ++n)
                all.push_back(spawn(type, static_cast<float>(all.size())));
        for (size_t i : {0u, 2u, 4u, 9u, 10u, 11u})
            all[i]->set_enabled(false);
        // One back on: the slot list must move it before the disabled ones.
        all[2]->set_enabled(true);
    }
    // The brute-force answer: units of the mask's slots, enabled ones only if asked.
    std::set<Unit*> expected(const SlotMask& mask, bool enabled_only) const {
        std::set<Unit*> units;
        for (Unit* unit : all)
            if (mask.test(unit->slot()) && (!enabled_only || unit->enabled()))
                units.insert(unit);
        return units;
    }

    std::vector<Unit*> all;
};

TEST_F(UnitSearch, GetUnitsVisitsOnlyTheMasksSlotsAndEndsTheQueryWithFalse) {
    fill();
    const SlotMask mask = SlotMask(3).union_(SlotMask(12)).union_(SlotMask(40));
    RecordingCollector collector;
    manager().get_units(collector, mask);
    EXPECT_EQ(collector.units.size(), 9u);
    EXPECT_EQ(std::set<Unit*>(collector.units.begin(), collector.units.end()), expected(mask, false));
    EXPECT_EQ(collector.ends, 1);
    EXPECT_FALSE(collector.end_flag);
}

TEST_F(UnitSearch, GetEnabledUnitsStopsAtEachSlotsFirstDisabledUnit) {
    fill();
    const SlotMask mask = SlotMask(3).union_(SlotMask(12)).union_(SlotMask(40));
    RecordingCollector collector;
    manager().get_enabled_units(collector, mask);
    EXPECT_EQ(std::set<Unit*>(collector.units.begin(), collector.units.end()), expected(mask, true));
    EXPECT_EQ(collector.units.size(), expected(mask, true).size());
    EXPECT_EQ(collector.ends, 1);
    EXPECT_FALSE(collector.end_flag);
    // Each slot's list holds its enabled units first.
    for (int32_t slot : {3, 7, 12, 20, 40}) {
        const std::vector<Unit*>& units = manager().slot_units(slot);
        const size_t enabled = manager().num_enabled(slot);
        for (size_t i = 0; i < units.size(); ++i)
            EXPECT_EQ(units[i]->enabled(), i < enabled) << "slot " << slot << " position " << i;
    }
    // An empty mask visits nothing and still ends the query.
    RecordingCollector none;
    manager().get_units(none, SlotMask());
    EXPECT_TRUE(none.units.empty());
    EXPECT_EQ(none.ends, 1);
}

TEST_F(UnitSearch, CollectorDeletingUnitsFinishesTheWalk) {
    fill();
    struct Deleter : RecordingCollector {
        World* world = nullptr;
        void collect(Unit*& unit) override {
            RecordingCollector::collect(unit);
            world->delete_unit(unit);
        }
    } deleter;
    deleter.world = world.get();
    manager().get_units(deleter, SlotMask(3).union_(SlotMask(7)));
    EXPECT_EQ(deleter.units.size(), 6u);
    EXPECT_EQ(manager().num_units(), 9u);
    EXPECT_TRUE(manager().slot_units(3).empty());
    EXPECT_TRUE(manager().slot_units(7).empty());
}

TEST_F(UnitSearch, DetachUnitEmptiesTheListsAndGivesTheUnitAway) {
    run(L, "TankBrain = { update = function(self, unit, dt) note('tick') end }");
    manager().set_slot_policy(12, SlotPolicyKind::LIMITED, 0, 5, 0.0f);
    Unit* tank = spawn("tank");
    ASSERT_EQ(manager().updating_units(), std::vector<Unit*>{tank});
    manager().detach_unit(tank);
    std::unique_ptr<Unit> owned(tank);
    EXPECT_TRUE(tank->taken_out());
    EXPECT_EQ(tank->manager(), nullptr);
    EXPECT_TRUE(manager().slot_units(12).empty());
    EXPECT_TRUE(manager().updating_units().empty());
    EXPECT_TRUE(manager().policy_units(12).empty());
    EXPECT_EQ(manager().num_units_of_type(idstring("tank")), 0u);
    EXPECT_EQ(manager().num_units(), 0u);
    world->update(1.0f);
    EXPECT_EQ(notes(), "");
    // Taken out, it no longer reaches the manager.
    tank->set_enabled(false);
    tank->set_enabled(true);
    EXPECT_TRUE(manager().updating_units().empty());
    world->delete_unit(tank);
    EXPECT_EQ(eval(L, "last:alive()"), "true");
}

TEST_F(UnitSearch, LeavingTheWorldsBoxDisablesOnceAndCallsTheExtensions) {
    run(L, R"(
        Sensor = {}
        function Sensor.update(self, unit, dt) end
        function Sensor.outside_worlds_bounding_box(self, unit) note('sensor:' .. unit:type()) end
        Radio = { outside_worlds_bounding_box = function(self, unit) note('radio') end })");
    Unit* probe = spawn("probe");
    world->set_box(kvl::Vector3(-10, -10, -10), kvl::Vector3(10, 10, 10));
    // Each face of the box, from inside to outside.
    const kvl::Vector3 outside[] = {{11, 0, 0}, {-11, 0, 0}, {0, 11, 0}, {0, -11, 0}, {0, 0, 11}, {0, 0, -11}};
    for (const kvl::Vector3& place : outside) {
        clear_notes();
        probe->set_enabled(true);
        probe->set_position(kvl::Vector3(10, -10, 10));
        world->update(0.1f);
        EXPECT_TRUE(probe->enabled()) << "on the box's corner";
        probe->set_position(place);
        kvl::LogCapture log;
        world->update(0.1f);
        world->update(0.1f);
        EXPECT_FALSE(probe->enabled());
        EXPECT_EQ(notes(), "sensor:probe radio") << place.x << " " << place.y << " " << place.z;
        EXPECT_TRUE(log.contains("WRN", "left the world's bounding box"));
    }
    // A unit outside any world is left alone.
    Unit loose(idstring("probe"), 63);
    loose.set_position(kvl::Vector3(1e9f, 0, 0));
    loose.check_world_bounds();
    EXPECT_TRUE(loose.enabled());
}

} // namespace
