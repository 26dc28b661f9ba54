#include "korvelx/utility/memory/heap_manager.h"

#include "korvelx/utility/memory/dynamicheap.h"
#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/memory/memory_budgets.h"
#include "korvelx/utility/memory/memory_status.h"
#include "korvelx/utility/memory/staticheap.h"
#include "byte_sizes.h"

#include <gtest/gtest.h>

namespace {

using kvl_test::MB;

struct HeapManagerTest : testing::Test {
    void load(const char* fixture) {
        kvl::EngineConfig::set_file_path(std::string(KVL_TEST_DATA_DIR) + "/memory/" + fixture);
        kvl::MemoryBudgets::load();
    }
    void TearDown() override {
        kvl::HeapManager::destroy();
        kvl::MemoryBudgets::reset_for_tests();
    }
};

TEST_F(HeapManagerTest, BudgetsMakeADynamicLuaHeapAndAStaticPhysicsHeap) {
    load("lua_dynamic_physics_static.cfg");
    const kvl::MemoryBudgets& budgets = kvl::MemoryBudgets::get();
    EXPECT_TRUE(budgets.loaded);
    EXPECT_EQ(budgets.lua_limit, -64);
    EXPECT_EQ(budgets.physics_limit, 16);
    EXPECT_EQ(budgets.sound_cache_limit, 10);
    EXPECT_EQ(budgets.video_limit, 0);

    kvl::create_budgeted_heaps();
    kvl::HeapManager& manager = kvl::HeapManager::instance();
    auto* lua = dynamic_cast<kvl::DynamicHeap<0>*>(manager.get_heap("LuaHeap"));
    ASSERT_NE(lua, nullptr);
    EXPECT_EQ(lua->heap_size_max(), 64 * MB);
    EXPECT_EQ(lua->default_alignment(), 8u);
    EXPECT_EQ(lua->lock(), nullptr);
    auto* physics = dynamic_cast<kvl::StaticHeap<0>*>(manager.get_heap("PhysicsHeap"));
    ASSERT_NE(physics, nullptr);
    EXPECT_EQ(physics->size(), 16 * MB);
    EXPECT_NE(physics->lock(), nullptr);
    EXPECT_FALSE(manager.heap_exists("BinkHeap"));
    EXPECT_EQ(manager.get_heap("BinkHeap"), nullptr);

    // The Lua heap is held to its budget now that the budgets are loaded.
    void* most = lua->allocate(0, nullptr, 60 * MB, 1, 0, 0, 0);
    EXPECT_NE(most, nullptr);
    EXPECT_THROW(lua->allocate(0, nullptr, 8 * MB, 1, 0, 0, 0), kvl::OOMException);
    lua->deallocate(0, most);

    try {
        manager.create_heap("LuaHeap", true, false, 64 * MB, 8, nullptr);
        ADD_FAILURE();
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_STREQ(e.what(), "utility/heap_manager:21 !heap_exists(name) heap already managed");
    }
    EXPECT_EQ(manager.get_heap("LuaHeap"), lua);
}

TEST_F(HeapManagerTest, NoBudgetKeysMakeNoHeaps) {
    load("empty.cfg");
    kvl::create_budgeted_heaps();
    EXPECT_EQ(kvl::HeapManager::instance().get_heap("LuaHeap"), nullptr);
    EXPECT_EQ(kvl::HeapManager::instance().get_heap("PhysicsHeap"), nullptr);
    EXPECT_EQ(kvl::MemoryBudgets::get().sound_cache_limit, 10);
    EXPECT_EQ(kvl::MemoryBudgets::get().physical_memory,
              static_cast<int32_t>(kvl::system_memory_status().total_physical >> 20));
}

TEST_F(HeapManagerTest, PretendReplacesThePhysicalMemory) {
    load("pretend.cfg");
    EXPECT_EQ(kvl::MemoryBudgets::get().physical_memory, 512);
    EXPECT_EQ(kvl::MemoryBudgets::get().sound_cache_limit, 24);
}

TEST_F(HeapManagerTest, DebugHeapsAndTeardown) {
    kvl::HeapManager& manager = kvl::HeapManager::instance();
    manager.create_heap("Checked", false, true, 2 * MB, 16, nullptr);
    EXPECT_NE(dynamic_cast<kvl::StaticHeap<1>*>(manager.get_heap("Checked")), nullptr);
    EXPECT_THROW(manager.create_heap("Bad", true, false, 0, 16, nullptr), kvl::ErrorWithCStack);
    EXPECT_FALSE(manager.heap_exists("Bad"));
    kvl::HeapManager::destroy();
    EXPECT_FALSE(kvl::HeapManager::instance().heap_exists("Checked"));
}

} // namespace
