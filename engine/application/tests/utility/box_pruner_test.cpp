#include "utility/box_pruner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// A first-set record as its owner keeps it: the box pointer, then data the
// pruner never reads.
struct OwnerRecord {
    const PruningBox* box;
    float owner_data[12];
};

PruningBox box(float x0, float x1, float y0, float y1, float z0, float z1) { return {{x1, y1, z1}, {x0, y0, z0}}; }

PruningRecord second(const PruningBox& b) { return {-1.0f, b}; }

struct Sets {
    std::vector<PruningBox> a_boxes;
    std::vector<OwnerRecord> a;
    std::vector<PruningRecord> b;

    void point_records() {
        a.clear();
        for (const PruningBox& b : a_boxes)
            a.push_back({&b, {}});
    }
};

bool overlap(const PruningBox& a, const PruningBox& b) {
    return a.min[0] <= b.max[0] && b.min[0] <= a.max[0] && a.min[1] < b.max[1] && b.min[1] < a.max[1] &&
           a.min[2] < b.max[2] && b.min[2] < a.max[2];
}

// Every overlapping pair by the double loop, a pair whose boxes share their
// minimum on x twice (both sweeps find it), sorted.
std::vector<PrunedPair> brute_force(const Sets& sets) {
    std::vector<PrunedPair> pairs;
    for (uint32_t i = 0; i < sets.a_boxes.size(); ++i)
        for (uint32_t j = 0; j < sets.b.size(); ++j)
            if (overlap(sets.a_boxes[i], sets.b[j].box)) {
                pairs.push_back({i, j});
                if (sets.a_boxes[i].min[0] == sets.b[j].box.min[0])
                    pairs.push_back({i, j});
            }
    return pairs;
}

std::vector<PrunedPair> sorted(std::vector<PrunedPair> pairs) {
    std::sort(pairs.begin(), pairs.end(),
              [](const PrunedPair& x, const PrunedPair& y) { return x.first != y.first ? x.first < y.first : x.second < y.second; });
    return pairs;
}

struct PruneCase {
    const char* name;
    PruningBox a;
    PruningBox b;
    size_t times;
};

TEST(BoxPrune, OverlapIsStrictOnYAndZAndEqualMinimaCountTwice) {
    const PruneCase cases[] = {
        {"overlapping", box(0, 10, 0, 1, 0, 1), box(5, 15, 0.5f, 2, 0.5f, 2), 1},
        {"b first on x", box(5, 15, 0, 1, 0, 1), box(0, 10, 0.5f, 2, 0.5f, 2), 1},
        {"touching on z", box(0, 10, 0, 1, 0, 1), box(5, 15, 0.5f, 2, 1, 2), 0},
        {"touching on y", box(0, 10, 0, 1, 0, 1), box(5, 15, 1, 2, 0, 2), 0},
        {"touching on x", box(0, 10, 0, 1, 0, 1), box(10, 20, 0, 1, 0, 1), 1},
        {"b touching a from below on x", box(10, 20, 0, 1, 0, 1), box(0, 10, 0, 1, 0, 1), 1},
        {"equal minima on x", box(0, 10, 0, 1, 0, 1), box(0, 20, 0, 1, 0, 1), 2},
        {"apart on x", box(0, 10, 0, 1, 0, 1), box(11, 20, 0, 1, 0, 1), 0},
    };
    for (const PruneCase& c : cases) {
        const std::vector<OwnerRecord> a{{&c.a, {}}};
        const std::vector<PruningRecord> b{second(c.b)};
        std::vector<PrunedPair> pairs;
        EXPECT_TRUE(box_prune(a, b, pairs)) << c.name;
        EXPECT_EQ(pairs, std::vector<PrunedPair>(c.times, PrunedPair{0, 0})) << c.name;

        BoxPruner pruner;
        pruner.set_first(a);
        pruner.set_second(b);
        std::vector<PrunedPair> prepared;
        EXPECT_TRUE(pruner.prune(prepared)) << c.name;
        EXPECT_EQ(prepared, pairs) << c.name;
    }
}

TEST(BoxPrune, AnEmptySetAppendsNothing) {
    const PruningBox a_box = box(0, 1, 0, 1, 0, 1);
    const std::vector<OwnerRecord> a{{&a_box, {}}};
    const std::vector<PruningRecord> b{second(a_box)};
    std::vector<PrunedPair> pairs{{7, 7}};
    EXPECT_FALSE(box_prune(a, std::vector<PruningRecord>{}, pairs));
    EXPECT_FALSE(box_prune(std::vector<OwnerRecord>{}, b, pairs));

    BoxPruner pruner;
    EXPECT_FALSE(pruner.prune(pairs));
    pruner.set_first(a);
    EXPECT_FALSE(pruner.prune(pairs));
    pruner.set_second({});
    EXPECT_FALSE(pruner.prune(pairs));
    EXPECT_EQ(pairs, (std::vector<PrunedPair>{{7, 7}}));
}

// Boxes on a coarse grid, so that equal minima, touching faces and repeats
// are common.
Sets random_sets(std::mt19937& random, size_t a_count, size_t b_count) {
    std::uniform_int_distribution<int> corner(-20, 20);
    std::uniform_int_distribution<int> extent(0, 8);
    const auto random_box = [&] {
        PruningBox b;
        for (int axis = 0; axis < 3; ++axis) {
            b.min[axis] = static_cast<float>(corner(random)) * 0.5f;
            b.max[axis] = b.min[axis] + static_cast<float>(extent(random)) * 0.5f;
        }
        return b;
    };
    Sets sets;
    for (size_t i = 0; i < a_count; ++i)
        sets.a_boxes.push_back(random_box());
    for (size_t j = 0; j < b_count; ++j)
        sets.b.push_back(second(random_box()));
    sets.point_records();
    return sets;
}

TEST(BoxPrune, FindsWhatTheDoubleLoopFinds) {
    std::mt19937 random(7);
    for (auto [a_count, b_count] : {std::pair{1, 300}, {300, 1}, {200, 250}, {500, 500}}) {
        const Sets sets = random_sets(random, a_count, b_count);
        std::vector<PrunedPair> pairs;
        ASSERT_TRUE(box_prune(sets.a, sets.b, pairs));
        EXPECT_EQ(sorted(pairs), brute_force(sets)) << a_count << " x " << b_count;
    }
}

TEST(BoxPruner, PreparedFirstSetPrunesAgainstSeveralSecondSets) {
    std::mt19937 random(11);
    BoxPruner pruner;
    const Sets large = random_sets(random, 400, 50);
    pruner.set_first(large.a);
    const size_t capacity = pruner.first_key_capacity();
    EXPECT_GE(capacity, 400u);
    for (int round = 0; round < 3; ++round) {
        const Sets sets = random_sets(random, 0, 300);
        pruner.set_second(sets.b);
        std::vector<PrunedPair> pairs;
        ASSERT_TRUE(pruner.prune(pairs));
        std::vector<PrunedPair> one_call;
        box_prune(large.a, sets.b, one_call);
        EXPECT_EQ(pairs, one_call);
    }

    // A smaller first set keeps the key array, and none of the old keys leaks in.
    const Sets small = random_sets(random, 30, 200);
    pruner.set_first(small.a);
    pruner.set_second(small.b);
    EXPECT_EQ(pruner.first_key_capacity(), capacity);
    std::vector<PrunedPair> pairs;
    ASSERT_TRUE(pruner.prune(pairs));
    EXPECT_EQ(sorted(pairs), brute_force(small));
}

} // namespace
