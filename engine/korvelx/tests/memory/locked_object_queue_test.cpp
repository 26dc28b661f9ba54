#include "korvelx/utility/memory/locked_object_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct Owned {
    virtual ~Owned() = default;
};

// Records its deletion; may hand a follower to the queue from its destructor.
struct Recorder : Owned {
    Recorder(std::vector<int>& log, int id, kvl::LockedObjectQueue<Owned>* requeue = nullptr, int follower = 0)
        : log(log), id(id), requeue(requeue), follower(follower) {}
    ~Recorder() override {
        log.push_back(id);
        if (requeue)
            requeue->push_back(new Recorder(log, follower));
    }
    std::vector<int>& log;
    int id;
    kvl::LockedObjectQueue<Owned>* requeue;
    int follower;
};

TEST(LockedObjectQueue, ClearDeletesInOrderIncludingObjectsQueuedByDestructors) {
    std::vector<int> log;
    kvl::LockedObjectQueue<Owned> queue;
    EXPECT_FALSE(queue.immediate());
    queue.push_back(new Recorder(log, 1, &queue, 4));
    queue.push_back(nullptr);
    queue.push_back(new Recorder(log, 2));
    queue.push_back(new Recorder(log, 3, &queue, 5));
    queue.clear();
    EXPECT_EQ(log, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(queue.count(), 0u);
}

TEST(LockedObjectQueue, DestructionDeletesWhatIsLeft) {
    std::vector<int> log;
    {
        kvl::LockedObjectQueue<Owned> queue;
        queue.push_back(new Recorder(log, 1));
        queue.push_back(new Recorder(log, 2));
    }
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

struct Counted : Owned {
    explicit Counted(std::atomic<int>& deleted) : deleted(deleted) {}
    ~Counted() override { deleted.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int>& deleted;
};

// Producers append from their own threads while the owner empties the queue.
TEST(LockedObjectQueue, AppendsFromManyThreadsWhileClearing) {
    constexpr int kProducers = 4;
    constexpr int kPerProducer = 5000;
    std::atomic<int> deleted{0};
    std::atomic<int> producers_done{0};
    kvl::LockedObjectQueue<Owned> queue;

    std::vector<std::thread> producers;
    for (int t = 0; t < kProducers; ++t)
        producers.emplace_back([&] {
            for (int i = 0; i < kPerProducer; ++i)
                queue.push_back(new Counted(deleted));
            producers_done.fetch_add(1);
        });
    std::thread owner([&] {
        while (producers_done.load() < kProducers) {
            queue.clear();
            std::this_thread::yield();
        }
    });
    for (std::thread& t : producers)
        t.join();
    owner.join();
    queue.clear();
    EXPECT_EQ(deleted.load(), kProducers * kPerProducer);
}

TEST(LockedObjectQueue, ImmediateModeIsReadableFromOtherThreads) {
    kvl::LockedObjectQueue<Owned> queue;
    queue.set_immediate(true);
    bool seen = false;
    std::thread reader([&] { seen = queue.immediate(); });
    reader.join();
    EXPECT_TRUE(seen);
}

} // namespace
