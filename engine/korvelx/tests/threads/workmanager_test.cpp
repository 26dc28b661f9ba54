#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/memory/default_heap.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "korvelx/utility/threads/workmanager.h"
#include "platform/threads/event.h"
#include "cpu_snapshot_builder.h"
#include "log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

namespace wm = kvl::workmanager;

// Exactly n unpinned workers.
class FixedPolicy : public wm::ThreadPolicy {
public:
    explicit FixedPolicy(int n) : _n(n) {}
    void describe_threads(std::vector<wm::ThreadDescription>& out) const override {
        for (int i = 0; i < _n; ++i)
            out.push_back({"kvlTestWorker" + std::to_string(i), {}, 2});
    }

private:
    int _n;
};

class WorkManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        threads = std::make_unique<kvl::ThreadManager>("kvlMain");
        // No core held back, so the parallel path runs on a machine of any size.
        wm::create_work_manager(wm::PlatformThreadPolicy({2, false, 0}));
        ASSERT_TRUE(wm::WorkManager::is_on());
    }
    void TearDown() override { threads.reset(); }

    std::unique_ptr<kvl::ThreadManager> threads;
};

void sum_slice(const wm::WorkRange* slice, void* data, void* total) {
    const auto& values = *static_cast<const std::vector<uint32_t>*>(data);
    uint64_t sum = 0;
    for (uint32_t i = slice->begin; i < slice->end; ++i)
        sum += values[i];
    static_cast<std::atomic<uint64_t>*>(total)->fetch_add(sum);
}

uint64_t parallel_sum(const std::vector<uint32_t>& values) {
    const uint32_t n = static_cast<uint32_t>(values.size());
    std::atomic<uint64_t> total{0};
    wm::Work work("sum", n / 1000 + 1);
    wm::WorkSlicerFixedGranularity slicer(kvl::work_batch_size(n, wm::worker_count()));
    work.run(const_cast<std::vector<uint32_t>*>(&values), n, sum_slice, &total, slicer);
    work.wait();
    return total.load();
}

std::vector<uint32_t> ten_million() {
    std::vector<uint32_t> values(10000000);
    for (uint32_t i = 0; i < values.size(); ++i)
        values[i] = (i * 2654435761u) >> 7;
    return values;
}

TEST_F(WorkManagerTest, ParallelSumEqualsSerialSumWithTheManagerOnAndOff) {
    const std::vector<uint32_t> values = ten_million();
    const uint64_t serial = std::accumulate(values.begin(), values.end(), uint64_t{0});
    EXPECT_GT(wm::worker_count(), 0u);
    EXPECT_EQ(parallel_sum(values), serial);
    wm::delete_work_manager();
    EXPECT_FALSE(wm::WorkManager::is_on());
    EXPECT_EQ(wm::worker_count(), 0u);
    EXPECT_EQ(parallel_sum(values), serial);
}

TEST(WorkSlicer, SlicesCoverTheRangeInOrder) {
    struct Case {
        uint32_t granularity; // 0: the whole range
        uint32_t n;
        std::vector<std::pair<uint32_t, uint32_t>> slices;
    };
    const Case cases[] = {
        {4, 10, {{0, 4}, {4, 8}, {8, 10}}},
        {5, 10, {{0, 5}, {5, 10}}},
        {16, 10, {{0, 10}}},
        {1, 3, {{0, 1}, {1, 2}, {2, 3}}},
        {0, 10, {{0, 10}}},
    };
    for (const Case& c : cases) {
        wm::WorkSlicerWhole whole;
        wm::WorkSlicerFixedGranularity fixed(c.granularity);
        wm::WorkSlicer& slicer = c.granularity ? static_cast<wm::WorkSlicer&>(fixed) : whole;
        std::vector<std::pair<uint32_t, uint32_t>> got;
        wm::WorkRange slice{0, 0};
        while (slicer.next(slice, {0, c.n}) && got.size() < 100)
            got.push_back({slice.begin, slice.end});
        EXPECT_EQ(got, c.slices) << "granularity " << c.granularity << " n " << c.n;
    }
}

TEST(WorkBatchSize, AboutTwoSlicesPerWorkerPlusTwo) {
    EXPECT_EQ(kvl::work_batch_size(100, 4), 10u);
    EXPECT_EQ(kvl::work_batch_size(5, 4), 1u);
    EXPECT_EQ(kvl::work_batch_size(0, 0), 1u);
    EXPECT_EQ(kvl::work_batch_size(1000, 0), 500u);
}

TEST(WorkManagerOff, RunCallsTheWholeRangeOnceOnTheCallingThread) {
    ASSERT_FALSE(wm::WorkManager::is_on());
    struct Seen {
        std::vector<std::pair<uint32_t, uint32_t>> slices;
        std::thread::id thread;
    } seen;
    wm::Work work("off", 4);
    wm::WorkSlicerFixedGranularity slicer(3);
    work.run(
        &seen, 10,
        [](const wm::WorkRange* slice, void* s, void*) {
            static_cast<Seen*>(s)->slices.push_back({slice->begin, slice->end});
            static_cast<Seen*>(s)->thread = std::this_thread::get_id();
        },
        nullptr, slicer);
    work.wait();
    EXPECT_EQ(seen.slices, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 10}}));
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
}

TEST(Work, RefusesAnEmptyPoolAndAMissingFunction) {
    try {
        wm::Work work("empty", 0);
        FAIL();
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("pool_size != 0 Invalid pool size"), std::string::npos);
    }
    wm::Work work("nameless", 1);
    wm::WorkSlicerWhole whole;
    try {
        work.run(nullptr, 1, nullptr, nullptr, whole);
        FAIL();
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("func != 0 No function specified for work nameless"), std::string::npos);
    }
}

void count_slice(const wm::WorkRange* slice, void* counter, void*) {
    static_cast<std::atomic<uint32_t>*>(counter)->fetch_add(slice->end - slice->begin);
}

TEST_F(WorkManagerTest, PoolOfTwoWithThreeSlicesAllocatesOneRecord) {
    std::atomic<uint32_t> done{0};
    wm::Work work("pool", 2);
    wm::WorkSlicerFixedGranularity slicer(4);
    work.run(&done, 10, count_slice, nullptr, slicer);
    EXPECT_EQ(work.overflow_records(), 1u);
    work.wait();
    EXPECT_EQ(done.load(), 10u);
}

TEST_F(WorkManagerTest, AWorkRunsSeveralTimesBeforeItsWait) {
    std::atomic<uint32_t> done{0};
    wm::Work work("again", 3);
    wm::WorkSlicerFixedGranularity slicer(7);
    for (int i = 0; i < 5; ++i)
        work.run(&done, 100, count_slice, nullptr, slicer);
    work.wait();
    EXPECT_EQ(done.load(), 500u);
}

TEST_F(WorkManagerTest, ASliceExceptionReachesTheWaiterAfterEverySliceRan) {
    std::atomic<uint32_t> done{0};
    wm::Work work("throws", 16);
    wm::WorkSlicerFixedGranularity slicer(1);
    work.run(
        &done, 16,
        [](const wm::WorkRange* slice, void* d, void*) {
            static_cast<std::atomic<uint32_t>*>(d)->fetch_add(1);
            if (slice->begin == 5)
                throw std::runtime_error("slice five");
        },
        nullptr, slicer);
    try {
        work.wait();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "slice five");
    }
    EXPECT_TRUE(work.is_finished());
    EXPECT_EQ(done.load(), 16u);
    EXPECT_NO_THROW(work.wait());
}

void block_on_latch(const wm::WorkRange*, void* started, void* release) {
    static_cast<std::latch*>(started)->count_down();
    static_cast<std::latch*>(release)->wait();
}

TEST_F(WorkManagerTest, DestroyingAnUnfinishedWorkFinishesItThenFails) {
    wm::create_work_manager(FixedPolicy(1));
    std::latch started(1), release(1);
    wm::Work busy("busy", 1);
    wm::WorkSlicerWhole whole;
    busy.run(&started, 1, block_on_latch, &release, whole);
    started.wait(); // the only worker is now held

    std::atomic<uint32_t> done{0};
    auto* pending = new wm::Work("pending", 1);
    pending->run(&done, 3, count_slice, nullptr, whole);
    EXPECT_FALSE(pending->is_finished());
    try {
        delete pending;
        FAIL() << "no error";
    } catch (const kvl::ErrorWithCStack& e) {
        EXPECT_NE(std::string(e.what()).find("is_finished() Trying to destroy incomplete work: pending"),
                  std::string::npos);
    }
    EXPECT_EQ(done.load(), 3u);
    release.count_down();
    busy.wait();
}

// The refusal throws, but the records taken beyond the pool are freed first.
// The first round warms what a failed check keeps for good (its stack walker).
TEST_F(WorkManagerTest, AnUnfinishedWorkFreesItsOverflowRecordsBeforeItFails) {
    wm::create_work_manager(FixedPolicy(1));
    std::latch started(1), release(1);
    wm::Work busy("busy", 1);
    wm::WorkSlicerWhole whole;
    busy.run(&started, 1, block_on_latch, &release, whole);
    started.wait();

    [[maybe_unused]] size_t live_before = 0;
    for (int round = 0; round < 2; ++round) {
        live_before = kvl::default_heap().statistics().live_count;
        std::atomic<uint32_t> done{0};
        auto* pending = new wm::Work("pending", 1);
        wm::WorkSlicerFixedGranularity single(1);
        pending->run(&done, 4, count_slice, nullptr, single);
        ASSERT_EQ(pending->overflow_records(), 3u);
        EXPECT_THROW(delete pending, kvl::ErrorWithCStack);
        EXPECT_EQ(done.load(), 4u);
    }
#if KVL_REPLACE_GLOBAL_NEW
    EXPECT_EQ(kvl::default_heap().statistics().live_count, live_before);
#endif
    release.count_down();
    busy.wait();
}

// Deleted while another exception unwinds, an unfinished work still finishes
// first, but reports instead of throwing (which would end the process).
TEST_F(WorkManagerTest, AnUnfinishedWorkDeletedDuringUnwindingReportsWithoutThrowing) {
    wm::create_work_manager(FixedPolicy(1));
    std::latch started(1), release(1);
    wm::Work busy("busy", 1);
    wm::WorkSlicerWhole whole;
    busy.run(&started, 1, block_on_latch, &release, whole);
    started.wait();

    kvl::LogCapture log;
    std::atomic<uint32_t> done{0};
    try {
        std::unique_ptr<wm::Work> pending(new wm::Work("pending", 1));
        pending->run(&done, 3, count_slice, nullptr, whole);
        throw std::runtime_error("first failure");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first failure");
    }
    EXPECT_EQ(done.load(), 3u);
    EXPECT_TRUE(log.contains("ERR", "is_finished() Trying to destroy incomplete work: pending"));
    release.count_down();
    busy.wait();
}

TEST_F(WorkManagerTest, TeardownBoundsItsWaitForABusyWorker) {
    wm::delete_work_manager();
    kvl_test::LogLines log;
    std::latch started(1), release(1);
    wm::Work busy("busy", 1);
    {
        wm::WorkManager manager(FixedPolicy(1), 0);
        wm::WorkSlicerWhole whole;
        busy.run(&started, 1, block_on_latch, &release, whole);
        started.wait();
    }
    EXPECT_GE(log.find("WRN [WorkManager] kvlTestWorker0 did not exit in time, leaving it running"), 0);
    release.count_down();
    while (!busy.is_finished())
        std::this_thread::yield();
    busy.wait();
}

TEST(PlatformThreadPolicy, OneWorkerPerLogicalProcessorOfTheLeadingCores) {
    kvl_test::SnapshotBuilder b;
    for (int core = 0; core < 4; ++core)
        b.cpu(2 * core, core, 0).cpu(2 * core + 1, core, 0);
    const kvl::ProcessorInfo info(b.s);

    std::vector<wm::ThreadDescription> pinned;
    wm::PlatformThreadPolicy({3, true, 2}, &info).describe_threads(pinned);
    ASSERT_EQ(pinned.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pinned[i].name, "kvlWorkerThread[0" + std::to_string(i + 1) + "/04]");
        EXPECT_EQ(pinned[i].mask, kvl::AffinityMask::of(i));
        EXPECT_EQ(pinned[i].priority, 3);
    }

    std::vector<wm::ThreadDescription> free;
    wm::PlatformThreadPolicy({2, false, 3}, &info).describe_threads(free);
    ASSERT_EQ(free.size(), 2u);
    EXPECT_TRUE(free[0].mask.empty());

    std::vector<wm::ThreadDescription> none;
    wm::PlatformThreadPolicy({2, false, 4}, &info).describe_threads(none);
    EXPECT_TRUE(none.empty());
}

TEST(PlatformThreadPolicy, NoCoreHeldBackOnASingleProcessorGivesOneWorker) {
    const kvl::ProcessorInfo info(kvl_test::SnapshotBuilder().cpu(0, 0, 0).s);
    std::vector<wm::ThreadDescription> out;
    wm::PlatformThreadPolicy({2, false, 0}, &info).describe_threads(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, "kvlWorkerThread[01/01]");
}

TEST(WorkManagerWithoutWorkers, IsDeletedAtOnce) {
    kvl::ThreadManager threads("kvlMain");
    wm::create_work_manager(FixedPolicy(0));
    EXPECT_EQ(wm::WorkManager::instance(), nullptr);
    EXPECT_FALSE(wm::WorkManager::is_on());
}

} // namespace

namespace {

std::string threads_config_file(const std::string& name) { return std::string(KVL_TEST_DATA_DIR) + "/threads/" + name; }

TEST(WorkManagerConfig, DisabledLeavesTheManagerOff) {
    kvl::EngineConfig::set_file_path(threads_config_file("workmanager_disabled.cfg"));
    kvl::ThreadManager threads("kvlMain");
    EXPECT_FALSE(wm::WorkManager::is_on());
    EXPECT_EQ(wm::worker_count(), 0u);
}

TEST(WorkManagerConfig, MinCoresAndPriorityComeFromTheConfiguration) {
    kvl::EngineConfig::set_file_path(threads_config_file("workmanager_all_cores.cfg"));
    const wm::PlatformThreadSettings settings = wm::PlatformThreadSettings::from_config();
    EXPECT_EQ(settings.min_cores, 0);
    EXPECT_EQ(settings.priority, 1);
    EXPECT_FALSE(settings.set_affinity);
    kvl::ThreadManager threads("kvlMain");
    EXPECT_EQ(wm::worker_count(), kvl::ProcessorInfo::instance()->logical_processor_count());
}

TEST(WorkManagerConfig, MinCoresOutsideTheCoresIsClampedWithOneWarning) {
    const uint32_t all = kvl::ProcessorInfo::instance()->logical_processor_count();
    const struct {
        const char* file;
        uint32_t workers;
        int warnings;
    } cases[] = {
        {"workmanager_negative_min_cores.cfg", all, 1}, // today's crash: more cores than there are
        {"workmanager_too_many_min_cores.cfg", 0, 1},   // every core held back: the manager is off
        {"workmanager_all_cores.cfg", all, 0},
    };
    for (const auto& c : cases) {
        kvl::EngineConfig::set_file_path(threads_config_file(c.file));
        kvl::LogCapture capture;
        {
            kvl::ThreadManager threads("kvlMain");
            EXPECT_EQ(wm::worker_count(), c.workers) << c.file;
        }
        int warnings = 0;
        for (const auto& line : capture.lines())
            warnings += line.channel == "WRN" && line.text.find("workmanager_min_cores") != std::string::npos;
        EXPECT_EQ(warnings, c.warnings) << c.file;
    }
}

// A job that keeps its worker busy for up to a minute.
void block_for_a_minute(const wm::WorkRange*, void* released, void* started) {
    static_cast<std::atomic<bool>*>(started)->store(true);
    static_cast<platform::Event*>(released)->wait(60000);
}

TEST(WorkManagerShutdown, AStuckWorkerIsReportedAndLeftBehind) {
    platform::Event released(true, false);
    std::atomic<bool> started{false};
    auto* work = new wm::Work("stuck", 1);
    kvl::LogCapture capture;
    const auto begin = std::chrono::steady_clock::now();
    {
        auto threads = std::make_unique<kvl::ThreadManager>("kvlMain");
        wm::delete_work_manager();
        new wm::WorkManager(FixedPolicy(1), 200);
        wm::WorkSlicerWhole whole;
        work->run(&released, 1, block_for_a_minute, &started, whole);
        while (!started.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        threads.reset(); // deletes the work manager and waits for the threads
    }
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_LT(waited, std::chrono::seconds(5));
    int reports = 0;
    for (const auto& line : capture.lines())
        reports += line.channel == "WRN" && line.text.find("did not exit in time") != std::string::npos;
    EXPECT_EQ(reports, 1);
    // Let the worker go; it ends without a thread registry.
    released.set();
    while (!work->is_finished())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    delete work;
}

} // namespace
