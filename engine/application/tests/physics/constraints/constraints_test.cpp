// Constraint ids, the manager's table and the creation of an object file's
// constraints.
#include "physics/constraints/constraintmanager.h"
#include "physics/constraints/constraints_init.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/maths/gquat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include <memory>
#include <string>

namespace {

std::unique_ptr<ConstraintDesc> hinge_named(const char* name) {
    auto made = std::make_unique<ConstraintDesc>();
    made->type = kvl::idstring("hinge");
    made->name = kvl::idstring(name);
    return made;
}

TEST(ConstraintIds, FreedSlotsComeBackLastFreedFirst) {
    ConstraintManager manager(nullptr);
    EXPECT_EQ(manager.add(hinge_named("a"), true), 0);
    EXPECT_EQ(manager.add(hinge_named("b"), true), 1);
    EXPECT_EQ(manager.add(hinge_named("c"), true), 2);
    IdPool& ids = manager.id_pool();
    EXPECT_EQ(ids.free_head(), 3);
    EXPECT_EQ(ids.release(1), 0);
    EXPECT_EQ(ids.release(0), 0);
    // The free list in the words: 0 leads to 1, 1 to the end (3).
    EXPECT_EQ(ids.free_head(), 0);
    EXPECT_EQ(ids.words()[0], -1);
    EXPECT_EQ(ids.words()[1], -3);
    EXPECT_EQ(manager.add(hinge_named("d"), true), 0);
    EXPECT_EQ(manager.add(hinge_named("e"), true), 1);
    EXPECT_EQ(manager.add(hinge_named("f"), true), 3);
    EXPECT_EQ(manager.num_slots(), 4u);
}

TEST(ConstraintIds, ASharedSlotIsFreedByItsLastRelease) {
    IdPool ids;
    EXPECT_EQ(ids.allocate(), 0);
    EXPECT_EQ(ids.allocate(), 1);
    ids.words()[1] = 2;
    EXPECT_EQ(ids.release(1), 1);
    EXPECT_EQ(ids.free_head(), 2);
    EXPECT_EQ(ids.words()[1], 1);
    EXPECT_EQ(ids.release(1), 0);
    EXPECT_EQ(ids.free_head(), 1);
    EXPECT_EQ(ids.words()[1], -2);
    EXPECT_EQ(ids.allocate(), 1);
    EXPECT_EQ(ids.allocate(), 2);
}

TEST(ConstraintManagerTest, IdsOutsideTheTableFailTheCheck) {
    ConstraintManager manager(nullptr);
    EXPECT_EQ(manager.add(hinge_named("a"), false), 0);
    EXPECT_FALSE(manager.is_enabled(0));
    EXPECT_EQ(manager.constraint_type(0), kvl::idstring("hinge"));
    for (int32_t id : {-1, 1}) {
        try {
            manager.is_enabled(id);
            ADD_FAILURE() << id;
        } catch (const kvl::ErrorWithCStack& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("engine/application/source/physics/constraintmanager:", 0), 0u) << text;
            EXPECT_NE(text.find(" id>=0 && id<_constraints.capacity()"), std::string::npos) << text;
        }
    }
}

// The check's text: the engine's path and the expression, whatever refused.
void expect_id_check(const std::function<void()>& call, const std::string& what) {
    try {
        call();
        ADD_FAILURE() << what << ": no check";
    } catch (const kvl::ErrorWithCStack& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("engine/application/source/physics/constraintmanager:", 0), 0u) << what << ": " << text;
        EXPECT_NE(text.find(" id>=0 && id<_constraints.capacity()"), std::string::npos) << what << ": " << text;
    }
}

TEST(ConstraintManagerTest, FreedIdsFailTheCheckAndChangeNothing) {
    ConstraintManager manager(nullptr);
    ASSERT_EQ(manager.add(hinge_named("a"), true), 0);
    ASSERT_EQ(manager.add(hinge_named("b"), true), 1);
    manager.remove(0);
    // Slot 0 heads the free list and leads to the end (2).
    ASSERT_EQ(manager.id_pool().free_head(), 0);
    ASSERT_EQ(manager.id_pool().words()[0], -2);
    lua_State* L = nullptr;
    const struct {
        const char* name;
        std::function<void(int32_t)> call;
    } calls[] = {
        {"remove", [&](int32_t id) { manager.remove(id); }},
        {"enable", [&](int32_t id) { manager.enable(id); }},
        {"disable", [&](int32_t id) { manager.disable(id); }},
        {"configure", [&](int32_t id) { manager.configure(id, kvl::idstring("motor_speed"), L, 1); }},
        {"is_enabled", [&](int32_t id) { manager.is_enabled(id); }},
        {"constraint_type", [&](int32_t id) { manager.constraint_type(id); }},
    };
    for (const auto& c : calls)
        for (int32_t id : {0, -1, 2})
            expect_id_check([&] { c.call(id); }, std::string(c.name) + " " + std::to_string(id));
    // Nothing changed: the free list is whole and the live constraint stays.
    EXPECT_EQ(manager.id_pool().free_head(), 0);
    EXPECT_EQ(manager.id_pool().words()[0], -2);
    EXPECT_EQ(manager.id_pool().words()[1], 1);
    EXPECT_TRUE(manager.is_enabled(1));
    // Two new constraints get two different ids.
    const int32_t first = manager.add(hinge_named("c"), true);
    const int32_t second = manager.add(hinge_named("d"), true);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 2);
    EXPECT_EQ(manager.constraint_type(0), kvl::idstring("hinge"));
}

TEST(ConstraintIds, ReleasingAFreeWordFailsTheCheck) {
    IdPool ids;
    EXPECT_EQ(ids.allocate(), 0);
    EXPECT_EQ(ids.allocate(), 1);
    EXPECT_EQ(ids.release(0), 0);
    for (int32_t index : {0, -1, 2})
        expect_id_check([&] { ids.release(index); }, "release " + std::to_string(index));
    EXPECT_EQ(ids.free_head(), 0);
    EXPECT_EQ(ids.words()[0], -2);
    EXPECT_EQ(ids.allocate(), 0);
    EXPECT_EQ(ids.allocate(), 2);
}

TEST(ConstraintManagerTest, OnlyTheCurrentInstanceClearsThePointer) {
    auto first = std::make_unique<ConstraintManager>(nullptr);
    EXPECT_EQ(ConstraintManager::instance(), first.get());
    auto second = std::make_unique<ConstraintManager>(nullptr);
    EXPECT_EQ(ConstraintManager::instance(), second.get());
    first.reset();
    EXPECT_EQ(ConstraintManager::instance(), second.get());
    second.reset();
    EXPECT_EQ(ConstraintManager::instance(), nullptr);
}

ConstraintsInit::Entry entry(const char* type, const char* name, bool enabled, const kvl::Vector3& pivot) {
    ConstraintsInit::Entry made;
    made.type = kvl::idstring(type);
    made.name = kvl::idstring(name);
    made.enabled = enabled;
    made.pivot = pivot;
    made.pivot_a = pivot;
    made.pivot_b = pivot;
    return made;
}

class ConstraintsInitTest : public ::testing::Test {
protected:
    ConstraintsInitTest() {
        // An empty type names no constraint: the manager refuses it.
        init._definitions = {entry("hinge", "door", true, {10, 0, 0}), entry("", "broken", true, {}),
                             entry("ball_and_socket", "door", false, {0, 20, 0})};
    }
    ConstraintManager manager{nullptr};
    ConstraintsInit init;
};

TEST_F(ConstraintsInitTest, RefusedDefinitionsAddNothingAndNamesMayRepeat) {
    ConstraintIds ids;
    init.create_at(nullptr, ids);
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids[0], std::make_pair(kvl::idstring("door"), 0));
    EXPECT_EQ(ids[1], std::make_pair(kvl::idstring("door"), 1));
    EXPECT_EQ(manager.num_slots(), 2u);
    EXPECT_TRUE(manager.is_enabled(0));
    EXPECT_FALSE(manager.is_enabled(1));
    EXPECT_EQ(manager.constraint_type(1), kvl::idstring("ball_and_socket"));
    // The identity leaves the points where the file put them.
    EXPECT_EQ(manager.description(0)->pivot, kvl::Vector3(10, 0, 0));
    EXPECT_EQ(manager.description(1)->pivot_b, kvl::Vector3(0, 20, 0));
    EXPECT_EQ(manager.description(0)->body_a.get(), nullptr);
}

TEST_F(ConstraintsInitTest, AModelsMatrixPlacesThePoints) {
    ConstraintIds ids{{kvl::idstring("earlier"), 7}};
    // A quarter turn about z, then 100 cm up: x goes to y.
    const float h = std::sqrt(0.5f);
    const kvl::Matrix4 placement =
        kvl::Matrix4::from_rotation_position(kvl::GQuat(0.0f, 0.0f, h, h), kvl::Vector3(0, 0, 100));
    init.create_for_model(nullptr, placement, ids);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0].second, 7);
    EXPECT_EQ(ids[2].second, 1);
    const kvl::Vector3 p = manager.description(0)->pivot;
    EXPECT_NEAR(p.x, 0.0f, 1e-4f);
    EXPECT_NEAR(p.y, 10.0f, 1e-4f);
    EXPECT_NEAR(p.z, 100.0f, 1e-4f);
}

TEST(ConstraintsInitNoManager, NothingIsTakenWithoutAManager) {
    ASSERT_EQ(ConstraintManager::instance(), nullptr);
    ConstraintsInit init;
    init._definitions = {entry("hinge", "door", true, {})};
    ConstraintIds ids;
    init.create_at(nullptr, ids);
    EXPECT_TRUE(ids.empty());
}

} // namespace
