// Mass unit containers over a viewer path: when units activate and
// deactivate, the per-band budget of the classification, the full passes,
// and units deleted behind the containers' backs.
#include "../mass_unit_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace {

using kvl::idstring;
using mass_unit_test::oracle_dist2;
using mass_unit_test::oracle_key;

class MassUnitRun : public mass_unit_test::MassUnitFixture {
protected:
    static constexpr int SIDE = 100;
    static constexpr float SPACING = 150.0f;
    static constexpr float IN = 1000.0f;
    static constexpr float OUT = 2000.0f;

    // 10,000 rocks (enable) and 10,000 trees (pool) on two interleaved grids.
    void place() {
        manager->pool_container().preload_pool(L, idstring("tree"), 1500);
        for (int i = 0; i < SIDE * SIDE; ++i) {
            const kvl::Vector3 p((i % SIDE) * SPACING, (i / SIDE) * SPACING, 0.0f);
            rocks.push_back(spawn("rock", p));
            spawn("tree", p + kvl::Vector3(SPACING / 2, SPACING / 2, 0.0f));
            tree_positions.push_back(p + kvl::Vector3(SPACING / 2, SPACING / 2, 0.0f));
        }
    }

    // One frame at the viewer position, checking every change against the
    // distances: enabled only within `in` (estimated), disabled only beyond
    // `out`.
    void checked_frame(const kvl::Vector3& viewer) {
        frame(viewer);
        for (size_t i = 0; i < rocks.size(); ++i) {
            Unit* rock = rocks[i];
            if (!rock_alive[i])
                continue;
            const bool now = rock->enabled();
            if (now && !rock_enabled[i]) {
                ++activations;
                if (oracle_key(rock->position(), viewer, IN) != 0.0f)
                    ++early_activations;
            } else if (!now && rock_enabled[i]) {
                ++deactivations;
                if (oracle_dist2(rock->position(), viewer) <= OUT * OUT)
                    ++early_deactivations;
            }
            rock_enabled[i] = now;
        }
        std::map<Unit*, kvl::Vector3> lent_now;
        for (const ActiveMassUnit& entry : manager->pool_container().active())
            if (Unit* unit = entry.unit.get())
                lent_now[unit] = unit->position();
        for (const auto& [unit, position] : lent_now)
            if (!lent.count(unit)) {
                ++activations;
                if (oracle_key(position, viewer, IN) != 0.0f || !unit->enabled())
                    ++early_activations;
            }
        for (const auto& [unit, position] : lent)
            if (!lent_now.count(unit)) {
                ++deactivations;
                if (oracle_dist2(position, viewer) <= OUT * OUT || unit->enabled())
                    ++early_deactivations;
            }
        lent = std::move(lent_now);
    }

    std::vector<Unit*> rocks;
    std::vector<kvl::Vector3> tree_positions;
    std::vector<bool> rock_enabled = std::vector<bool>(SIDE * SIDE, false);
    std::vector<bool> rock_alive = std::vector<bool>(SIDE * SIDE, true);
    std::map<Unit*, kvl::Vector3> lent;
    int activations = 0, deactivations = 0, early_activations = 0, early_deactivations = 0;
};

TEST_F(MassUnitRun, UnitsActivateWithinInAndDeactivateOnlyBeyondOut) {
    place();
    // The path: a diagonal walk at 60 cm a frame, a 2,500 cm jump, a walk
    // back along x, then standing still.
    std::vector<kvl::Vector3> path;
    for (int t = 0; t < 150; ++t)
        path.push_back({1000.0f + 60.0f * t, 1000.0f + 40.0f * t, 0.0f});
    for (int t = 0; t < 150; ++t)
        path.push_back({path[149].x + 2500.0f - 50.0f * t, path[149].y, 0.0f});
    const kvl::Vector3 rest = path.back();
    for (int t = 0; t < 600; ++t)
        path.push_back(rest);
    for (const kvl::Vector3& viewer : path)
        checked_frame(viewer);

    EXPECT_GT(activations, 500);
    EXPECT_GT(deactivations, 300);
    EXPECT_EQ(early_activations, 0);
    EXPECT_EQ(early_deactivations, 0);
    // Standing still long enough: everything within the estimated `in` is
    // live, and nothing beyond `out`.
    int live_within = 0;
    for (size_t i = 0; i < rocks.size(); ++i) {
        if (oracle_key(rocks[i]->position(), rest, IN) == 0.0f) {
            EXPECT_TRUE(rocks[i]->enabled()) << "rock " << i;
            ++live_within;
        }
        if (oracle_dist2(rocks[i]->position(), rest) > OUT * OUT) {
            EXPECT_FALSE(rocks[i]->enabled()) << "rock " << i;
        }
    }
    std::set<std::pair<float, float>> lent_places;
    for (const auto& [unit, position] : lent)
        lent_places.insert({position.x, position.y});
    for (const kvl::Vector3& p : tree_positions) {
        if (oracle_key(p, rest, IN) == 0.0f) {
            EXPECT_TRUE(lent_places.count({p.x, p.y})) << p.x << " " << p.y;
        }
    }
    EXPECT_GT(live_within, 100);
    for (const auto& [unit, position] : lent)
        EXPECT_LE(oracle_dist2(position, rest), OUT * OUT);
}

TEST_F(MassUnitRun, AnEnableUnitAScriptDeletesLeavesItsContainer) {
    place();
    const kvl::Vector3 viewer(7500, 7500, 0);
    for (int t = 0; t < 5; ++t)
        checked_frame(viewer);
    const size_t records = manager->enable_container().bands().records().size();
    // Every 7th rock goes, near (active) and far (in the rings) alike.
    int deleted = 0, deleted_active = 0;
    for (size_t i = 0; i < rocks.size(); i += 7) {
        deleted_active += rocks[i]->enabled() ? 1 : 0;
        rocks[i]->push(L);
        lua_setglobal(L, "victim");
        world_test::run(L, "World:delete_unit(victim)");
        rock_alive[i] = false;
        ++deleted;
    }
    ASSERT_GT(deleted_active, 0);
    EXPECT_EQ(world->unit_manager().num_units(), static_cast<size_t>(SIDE * SIDE + 1500 - deleted));
    // Ring records of dead units go at their visit, active entries at theirs.
    for (int t = 0; t < 1500; ++t)
        checked_frame(viewer);
    const MassUnitContainer& enable = manager->enable_container();
    for (int band = 2; band < MassUnitBands::NUM_BANDS; ++band)
        for (int32_t i = enable.bands().band(band).first; i < enable.bands().band(band).end; ++i)
            EXPECT_NE(enable.bands().records()[i]._unit.get(), nullptr) << "band " << band;
    for (const ActiveMassUnit& entry : enable.active())
        EXPECT_NE(entry.unit.get(), nullptr);
    // Band 0 keeps the placeholders of the deleted active units.
    EXPECT_EQ(enable.bands().records().size(), records - (deleted - deleted_active));
    EXPECT_EQ(early_activations, 0);
    EXPECT_EQ(early_deactivations, 0);
}

// Pool records alone, with no instances: which records a frame visits shows
// in the keys it recomputes.
class MassUnitBudget : public mass_unit_test::MassUnitFixture {
protected:
    // How many ring records of the band carry the key of this viewer.
    int current_keys(int band, const kvl::Vector3& viewer) {
        const MassUnitBands& bands = manager->pool_container().bands();
        int count = 0;
        for (int32_t i = bands.band(band).first; i < bands.band(band).end; ++i) {
            const MassUnit& record = bands.records()[i];
            if (record._distance_key == oracle_key(record._pos, viewer, 1000.0f))
                ++count;
        }
        return count;
    }
};

TEST_F(MassUnitBudget, BandTwoWholeOtherRingsTenAtATimeAndFullPasses) {
    // 60 records 1,100 cm away around the origin (band 2: just beyond `in`)
    // and 500 records some 300,000 cm away (band 12).
    for (int i = 0; i < 60; ++i) {
        const float a = static_cast<float>(i) * 0.1047f;
        spawn("tree", {1100.0f * std::cos(a), 1100.0f * std::sin(a), 0.0f});
    }
    for (int i = 0; i < 500; ++i)
        spawn("tree", {300000.0f + static_cast<float>(i) * 10.0f, 0.0f, 0.0f});
    kvl::Vector3 viewer(0, 0, 0);
    frame(viewer);
    const MassUnitBands& bands = manager->pool_container().bands();
    ASSERT_EQ(bands.band(2).size(), 60);
    ASSERT_EQ(bands.band(12).size(), 500);
    EXPECT_EQ(current_keys(12, viewer), 500);

    // Creeping 1 cm a frame: band 2 whole, band 12 ten records a frame.
    for (int t = 1; t <= 3; ++t) {
        viewer = kvl::Vector3(static_cast<float>(t), 0, 0);
        frame(viewer);
        EXPECT_EQ(current_keys(2, viewer), 60) << t;
        EXPECT_EQ(current_keys(12, viewer), 10) << t;
    }
    // A spawn: the next frame visits every ring record. (A record that
    // leaves the band mid-pass swaps another past the cursor: this one stays.)
    spawn("tree", {400000.0f, 0.0f, 0.0f});
    viewer = kvl::Vector3(4, 0, 0);
    frame(viewer);
    EXPECT_EQ(current_keys(12, viewer), 501);
    viewer = kvl::Vector3(5, 0, 0);
    frame(viewer);
    EXPECT_EQ(current_keys(12, viewer), 10);
    // A jump of 2,000 cm or less is budgeted; more is a full pass.
    viewer = kvl::Vector3(5, 2000, 0);
    frame(viewer);
    EXPECT_LT(current_keys(12, viewer), 501);
    viewer = kvl::Vector3(5, 4001, 0);
    frame(viewer);
    EXPECT_EQ(current_keys(12, viewer), 501);
}

} // namespace
