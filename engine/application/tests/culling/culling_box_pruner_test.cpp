#include "culling/culling_box_pruner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using culling_manager::LightBox;
using culling_manager::Pair;
using kvl::SphereBoundsEntry;

PruningBox box(float x0, float x1, float y0, float y1, float z0, float z1) { return {{x1, y1, z1}, {x0, y0, z0}}; }

// Inclusive on x, strict on y and z, written from the definition.
bool meet(const PruningBox& o, const PruningBox& l) {
    return o.min[0] <= l.max[0] && l.min[0] <= o.max[0] && o.min[1] < l.max[1] && l.min[1] < o.max[1] &&
           o.min[2] < l.max[2] && l.min[2] < o.max[2];
}

std::vector<Pair> brute_force(const std::vector<SphereBoundsEntry>& objects, const std::vector<LightBox>& lights) {
    std::vector<Pair> pairs;
    for (uint32_t i = 0; i < objects.size(); ++i)
        for (uint32_t j = 0; j < lights.size(); ++j)
            if (meet(objects[i].box, lights[j].box))
                pairs.push_back({i, j});
    return pairs;
}

std::vector<Pair> sorted(std::vector<Pair> pairs) {
    std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    });
    return pairs;
}

// Corners on a coarse grid, so that faces touch and minima are equal often;
// a few boxes straddle zero to bring negative keys (and -0) in.
PruningBox random_box(std::mt19937& random) {
    std::uniform_int_distribution<int> corner(-40, 40), size(0, 6);
    PruningBox b{};
    for (int axis = 0; axis < 3; ++axis) {
        const float low = static_cast<float>(corner(random));
        b.min[axis] = low == 0.0f && (random() & 1) ? -0.0f : low;
        b.max[axis] = low + static_cast<float>(size(random));
    }
    return b;
}

struct RandomScene {
    std::vector<SphereBoundsEntry> objects;
    std::vector<LightBox> lights;

    RandomScene(uint32_t seed, size_t object_count, size_t light_count) {
        std::mt19937 random(seed);
        objects.reserve(object_count);
        for (size_t i = 0; i < object_count; ++i)
            objects.emplace_back(random_box(random), nullptr);
        for (size_t i = 0; i < light_count; ++i)
            lights.push_back({nullptr, random_box(random)});
    }
};

TEST(CullingPrunersTest, RandomBoxesGiveTheBruteForcePairsEachOnce) {
    for (const uint32_t seed : {1u, 2u, 3u}) {
        const RandomScene scene(seed, 10000, 1000);
        const std::vector<Pair> expected = brute_force(scene.objects, scene.lights);
        size_t equal_minima = 0;
        for (const Pair& p : expected)
            equal_minima += scene.objects[p.first].box.min[0] == scene.lights[p.second].box.min[0];
        ASSERT_GT(equal_minima, 100u) << "the scene must hold pairs that both sweeps meet";

        std::vector<Pair> complete;
        culling_manager::BoxPruner complete_pruner;
        ASSERT_TRUE(complete_pruner.run(scene.objects, scene.lights, complete));
        EXPECT_EQ(complete.size(), expected.size()) << "seed " << seed;
        EXPECT_EQ(sorted(complete), expected) << "seed " << seed;

        std::vector<Pair> incremental;
        culling_manager::IncrementalBoxPruner incremental_pruner;
        incremental_pruner.set_lights(scene.lights);
        incremental_pruner.set_objects(scene.objects);
        ASSERT_TRUE(incremental_pruner.run(incremental));
        EXPECT_EQ(sorted(incremental), expected) << "seed " << seed;
    }
}

TEST(CullingPrunersTest, IncrementalLightSideServesMovedObjectsAgain) {
    const RandomScene scene(7, 0, 400);
    culling_manager::IncrementalBoxPruner pruner;
    pruner.set_lights(scene.lights);
    for (const uint32_t seed : {11u, 12u}) {
        // A smaller object list after a larger one: the keys stay, the count follows.
        const RandomScene moved(seed, seed == 11u ? 3000 : 500, 0);
        pruner.set_objects(moved.objects);
        std::vector<Pair> pairs;
        ASSERT_TRUE(pruner.run(pairs));
        EXPECT_EQ(sorted(pairs), brute_force(moved.objects, scene.lights));
    }
}

struct EdgeCase {
    const char* name;
    PruningBox object;
    PruningBox light;
    size_t pairs;
};

TEST(CullingPrunersTest, EdgesOfOverlap) {
    const EdgeCase cases[] = {
        {"touching on y", box(0, 2, 0, 1, 0, 1), box(0.5f, 3, 1, 2, 0, 1), 0},
        {"touching on z", box(0, 2, 0, 1, 0, 1), box(0.5f, 3, 0, 1, -1, 0), 0},
        {"light starting at the object's x maximum", box(0, 2, 0, 1, 0, 1), box(2, 3, 0, 1, 0, 1), 1},
        {"object starting at the light's x maximum", box(2, 3, 0, 1, 0, 1), box(0, 2, 0, 1, 0, 1), 1},
        {"equal x minima", box(1, 2, 0, 1, 0, 1), box(1, 5, 0, 1, 0, 1), 1},
        {"equal x minima, -0 and +0", box(-0.0f, 2, 0, 1, 0, 1), box(0, 5, 0, 1, 0, 1), 1},
        {"apart on x", box(0, 1, 0, 1, 0, 1), box(1.5f, 3, 0, 1, 0, 1), 0},
    };
    for (const EdgeCase& c : cases) {
        const std::vector<SphereBoundsEntry> objects{SphereBoundsEntry(c.object, nullptr)};
        const std::vector<LightBox> lights{{nullptr, c.light}};
        std::vector<Pair> complete;
        culling_manager::BoxPruner().run(objects, lights, complete);
        EXPECT_EQ(complete.size(), c.pairs) << c.name;
        std::vector<Pair> incremental;
        culling_manager::IncrementalBoxPruner pruner;
        pruner.set_lights(lights);
        pruner.set_objects(objects);
        pruner.run(incremental);
        EXPECT_EQ(incremental.size(), c.pairs) << c.name;
    }
}

TEST(CullingPrunersTest, AnEmptySideGivesNoPairs) {
    const std::vector<SphereBoundsEntry> objects{SphereBoundsEntry(box(0, 1, 0, 1, 0, 1), nullptr)};
    const std::vector<LightBox> lights{{nullptr, box(0, 1, 0, 1, 0, 1)}};
    const std::vector<SphereBoundsEntry> no_objects;
    const std::vector<LightBox> no_lights;
    const Pair kept{9, 9};

    for (const bool empty_objects : {true, false}) {
        std::vector<Pair> pairs{kept};
        culling_manager::BoxPruner pruner;
        EXPECT_FALSE(pruner.run(empty_objects ? no_objects : objects, empty_objects ? lights : no_lights, pairs));
        EXPECT_EQ(pairs, std::vector<Pair>{kept});

        culling_manager::IncrementalBoxPruner incremental;
        incremental.set_lights(lights);
        incremental.set_objects(objects);
        // Emptied after being full: the side must count as empty again.
        if (empty_objects)
            incremental.set_objects(no_objects);
        else
            incremental.set_lights(no_lights);
        EXPECT_FALSE(incremental.run(pairs));
        EXPECT_EQ(pairs, std::vector<Pair>{kept});
    }
}

} // namespace
