#include "korvelx/utility/rtti.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using kvl::CanHaveWeakPointer;
using kvl::WeakPointer;

struct Tracked : CanHaveWeakPointer {
    int released = 0;
    void on_script_release() override { ++released; }
};

TEST(WeakPointer, ReadsNullOnceTheObjectIsGoneAndItsResetCallsNoHook) {
    auto object = std::make_unique<Tracked>();
    WeakPointer<Tracked> weak(object.get());
    EXPECT_EQ(weak.get(), object.get());
    kvl::WeakPointerProxy* proxy = weak.proxy();
    ASSERT_NE(proxy, nullptr);
    EXPECT_EQ(proxy->holders, 1);

    const uint32_t free_before = kvl::weak_proxy_pool_state().free_records;
    object.reset();
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(weak.proxy(), proxy); // the proxy outlives the object
    EXPECT_EQ(proxy->object, nullptr);
    weak.reset();
    EXPECT_EQ(kvl::weak_proxy_pool_state().free_records, free_before + 1);
}

TEST(WeakPointer, LastOfTwoHoldersCallsTheHookOnceAndClearsTheObjectsProxy) {
    Tracked object;
    WeakPointer<Tracked> a(&object);
    WeakPointer<Tracked> b;
    b = a;
    ASSERT_EQ(a.proxy(), b.proxy());
    EXPECT_EQ(a.proxy()->holders, 2);
    a.reset();
    EXPECT_EQ(object.released, 0);
    b.reset();
    EXPECT_EQ(object.released, 1);
    EXPECT_EQ(object.proxy(), nullptr);
    // The next acquisition makes a fresh proxy.
    WeakPointer<Tracked> c(&object);
    EXPECT_NE(object.proxy(), nullptr);
    EXPECT_EQ(object.proxy()->holders, 1);
}

TEST(WeakPointer, SettingTheSameObjectChangesNoCount) {
    Tracked object, other;
    WeakPointer<Tracked> weak(&object);
    weak.set(&object);
    EXPECT_EQ(weak.proxy()->holders, 1);
    weak.set(&other);
    EXPECT_EQ(weak.get(), &other);
    EXPECT_EQ(object.released, 1);
    EXPECT_EQ(object.proxy(), nullptr);
    weak.set(nullptr);
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(other.released, 1);
}

TEST(WeakPointer, CopiesAndRangesShareAndReleaseCounts) {
    Tracked object;
    std::vector<WeakPointer<Tracked>> many(5, WeakPointer<Tracked>(&object));
    EXPECT_EQ(object.proxy()->holders, 5);
    WeakPointer<Tracked>::release_range(many.data(), many.data() + 3);
    EXPECT_EQ(object.proxy()->holders, 2);
    EXPECT_EQ(many[0].get(), nullptr);
    EXPECT_EQ(many[4].get(), &object);
}

TEST(WeakPointerProxy, NumbersFindTheirRecords) {
    Tracked object;
    WeakPointer<Tracked> weak(&object);
    EXPECT_EQ(kvl::WeakPointerProxy::at(weak.proxy()->index), weak.proxy());
}

TEST(WeakPointerProxy, PoolAddsABlockWhenTheCurrentOneIsFull) {
    std::vector<std::unique_ptr<Tracked>> objects;
    std::vector<WeakPointer<Tracked>> weak;
    weak.reserve(4096);
    auto add = [&] {
        objects.push_back(std::make_unique<Tracked>());
        weak.emplace_back(objects.back().get());
    };
    add();
    // Use up the free records and the current block exactly.
    while (kvl::weak_proxy_pool_state().free_records != 0 || kvl::weak_proxy_pool_state().fresh_in_current_block != 0)
        add();
    const uint32_t blocks = kvl::weak_proxy_pool_state().blocks;
    add();
    EXPECT_EQ(kvl::weak_proxy_pool_state().blocks, blocks + 1);
    EXPECT_EQ(kvl::weak_proxy_pool_state().fresh_in_current_block, 1023u);
}

TEST(WeakPointer, ThreadsSettingAndResettingAgreeOnTheCounts) {
    Tracked object;
    WeakPointer<Tracked> keeper(&object);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            WeakPointer<Tracked> mine;
            for (int i = 0; i < 5000; ++i) {
                mine.set(&object);
                WeakPointer<Tracked> copy(mine);
                mine.reset();
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(keeper.proxy()->holders, 1);
    EXPECT_EQ(object.released, 0);
}

} // namespace
