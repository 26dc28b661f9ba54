#include "korvelx/utility/memory/autoptr.h"
#include "korvelx/utility/threads/deferred_delete.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/threads/shared_count.h"
#include "korvelx/utility/threads/thread_registry.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// An engine object that also takes weak pointers, and counts its deletions.
struct Scenery : kvl::RTTI, kvl::CanHaveWeakPointer {
    static constexpr uint32_t TYPE_ID = 0x51CE0001;
    explicit Scenery(int* deleted) : _deleted(deleted) {}
    ~Scenery() override { ++*_deleted; }
    uint32_t type_id() const override { return TYPE_ID; }
    bool is_a(uint32_t id) const override { return id == TYPE_ID || id == kvl::CanHaveWeakPointer::TYPE_ID; }
    int* _deleted;
};

struct Plain : kvl::RTTI {
    explicit Plain(int* deleted) : _deleted(deleted) {}
    ~Plain() override { ++*_deleted; }
    int* _deleted;
};

TEST(SharedCount, FreedSlotsAreReusedFirst) {
    const uint32_t a = kvl::shared_count_allocate();
    const uint32_t b = kvl::shared_count_allocate();
    const uint32_t c = kvl::shared_count_allocate();
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(c, b + 1);
    EXPECT_EQ(kvl::shared_count_add_ref(b), 2);
    EXPECT_EQ(kvl::shared_count_release(b), 1);
    EXPECT_EQ(kvl::shared_count_release(b), 0);
    EXPECT_EQ(kvl::shared_count_allocate(), b);
    EXPECT_EQ(kvl::shared_count_add_ref(b), 2); // the reused slot starts at 1
    EXPECT_EQ(kvl::shared_count_allocate(), c + 1);
}

TEST(DeferredDelete, ObjectsWaitForTheirHalfToBeEmptied) {
    kvl::GarbageQueue& main = kvl::GarbageCollector::instance()->main_half();
    main.clear();
    int deleted = 0;
    kvl::deferred_delete(new Plain(&deleted));
    kvl::deferred_delete(new Scenery(&deleted));
    kvl::deferred_delete(nullptr);
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(main.count(), 2u);
    main.clear();
    EXPECT_EQ(deleted, 2);
}

TEST(DeferredDelete, WeakPointersSeeTheGarbageFlagAndTheObjectUntilDeletion) {
    int deleted = 0;
    auto* object = new Scenery(&deleted);
    kvl::WeakPointer<Scenery> weak(object);
    kvl::deferred_delete(object);
    EXPECT_TRUE(object->garbage());
    EXPECT_EQ(weak.get(), object);
    kvl::GarbageCollector::instance()->main_half().clear();
    EXPECT_EQ(weak.get(), nullptr);
}

TEST(DeferredDelete, HandingAnObjectOverTwiceIsRefusedAndQueuesNothing) {
    kvl::GarbageQueue& main = kvl::GarbageCollector::instance()->main_half();
    main.clear();
    int deleted = 0;
    auto* object = new Scenery(&deleted);
    kvl::deferred_delete(object);
    try {
        kvl::deferred_delete(object);
        FAIL() << "no error";
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("!weak->garbage()"), std::string::npos);
    }
    EXPECT_EQ(main.count(), 1u);
    main.clear();
    EXPECT_EQ(deleted, 1);
}

TEST(DeferredDelete, LoadingThreadUsesItsOwnHalf) {
    kvl::GarbageCollector* collector = kvl::GarbageCollector::instance();
    collector->main_half().clear();
    int deleted = 0;
    std::thread loader([&] {
        kvl::ThreadRegistry::register_thread(kvl::LOADING_THREAD);
        kvl::deferred_delete(new Plain(&deleted));
        kvl::ThreadRegistry::unregister_thread(kvl::LOADING_THREAD);
    });
    loader.join();
    collector->main_half().clear();
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(collector->loading_half().count(), 1u);
    collector->loading_half().clear();
    EXPECT_EQ(deleted, 1);
}

TEST(DeferredDelete, ImmediateModeDeletesAtOnceWithoutMarking) {
    kvl::GarbageQueue& main = kvl::GarbageCollector::instance()->main_half();
    int deleted = 0;
    auto* object = new Scenery(&deleted);
    kvl::WeakPointer<Scenery> weak(object);
    main.set_immediate(true);
    kvl::deferred_delete(object);
    main.set_immediate(false);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(weak.get(), nullptr);
    EXPECT_EQ(main.count(), 0u);
}

// A parent whose destructor hands its two children to the collector, as a
// scene object hands over what it owns.
struct Parent : kvl::RTTI {
    explicit Parent(int* deleted) : _deleted(deleted) {}
    ~Parent() override {
        ++*_deleted;
        kvl::deferred_delete(new Plain(_deleted));
        kvl::deferred_delete(new Plain(_deleted));
    }
    int* _deleted;
};

TEST(DeferredDelete, WhatDestructorsQueueGoesInTheSameClear) {
    kvl::GarbageQueue& main = kvl::GarbageCollector::instance()->main_half();
    int deleted = 0;
    kvl::deferred_delete(new Parent(&deleted));
    main.clear();
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(main.count(), 0u);
}

struct CountedReference : kvl::ReferenceCounted {
    explicit CountedReference(int* deleted) : _deleted(deleted) {}
    ~CountedReference() override { ++*_deleted; }
    int* _deleted;
};

TEST(DeferredRelease, FlushReleasesEachEntryOnce) {
    int deleted = 0;
    auto* kept = new CountedReference(&deleted);
    auto* dropped = new CountedReference(&deleted);
    kvl::AutoPtr::retain(kept);
    kvl::AutoPtr::retain(kept);
    kvl::AutoPtr::retain(dropped);
    EXPECT_EQ(kvl::release_deferred(kept), kept);
    kvl::release_deferred(dropped);
    EXPECT_EQ(deleted, 0);
    kvl::release_all(kvl::deferred_release_list());
    EXPECT_TRUE(kvl::deferred_release_list().empty());
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(kept->reference_count(), 1);
    kvl::AutoPtr::release(kept);
    EXPECT_EQ(deleted, 2);
}

TEST(DeferredRelease, NullIsRefused) {
    const struct {
        void (*call)();
        const char* text;
    } cases[] = {
        {[] { kvl::release_deferred(nullptr); }, "this do not release NULL"},
        {[] { kvl::AutoPtr::retain(nullptr); }, "this do not retain NULL"},
        {[] { kvl::AutoPtr::release(nullptr); }, "this do not release NULL"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.text;
        } catch (const kvl::ErrorWithCStack& e) {
            EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        }
    }
}

} // namespace
