#pragma once
// Data-parallel jobs on a fixed set of worker threads. A Work cuts an index range into
// slices, queues one job per slice on the one job list that all workers share, and its
// waiter runs queued jobs itself until the work is done. Without a work manager a work
// runs its whole range at once on the calling thread.
#include "korvelx/utility/threads/processor_info.h"
#include "korvelx/utility/singleton.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvl::workmanager {

struct WorkRange {
    uint32_t begin = 0;
    uint32_t end = 0; // exclusive
};

using JobFunction = void (*)(const WorkRange* slice, void* user1, void* user2);

struct ThreadDescription {
    std::string name;
    AffinityMask mask; // empty: not pinned
    int32_t priority = 2;
};

class ThreadPolicy {
public:
    virtual ~ThreadPolicy() = default;
    virtual void describe_threads(std::vector<ThreadDescription>& out) const;
};

// The settings of the workers, from "workmanager_threads_pri",
// "workmanager_set_affinity" and "workmanager_min_cores".
struct PlatformThreadSettings {
    int32_t priority = 2;
    bool set_affinity = false;
    int min_cores = 2;

    static PlatformThreadSettings from_config();
};

// One worker per logical processor of each of the first (cores - min_cores) cores.
class PlatformThreadPolicy : public ThreadPolicy {
public:
    PlatformThreadPolicy();
    // info null: the process's processor information.
    explicit PlatformThreadPolicy(const PlatformThreadSettings& settings, const ProcessorInfo* info = nullptr);
    void describe_threads(std::vector<ThreadDescription>& out) const override;

private:
    PlatformThreadSettings _settings;
    const ProcessorInfo* _info;
};

class WorkSlicer {
public:
    virtual ~WorkSlicer() = default;
    // Advances slice within range; false when there is no next slice.
    virtual bool next(WorkRange& slice, const WorkRange& range) = 0;
};

class WorkSlicerWhole : public WorkSlicer {
public:
    bool next(WorkRange& slice, const WorkRange& range) override;
};

class WorkSlicerFixedGranularity : public WorkSlicer {
public:
    explicit WorkSlicerFixedGranularity(uint32_t granularity) : _granularity(granularity) {}
    bool next(WorkRange& slice, const WorkRange& range) override;

private:
    uint32_t _granularity;
};

class Work;

struct alignas(16) Job {
    Job* next = nullptr;
    Job* self = nullptr;
    JobFunction function = nullptr;
    Work* work = nullptr;
    WorkRange slice;
    void* user1 = nullptr;
    void* user2 = nullptr;
    Job* overflow_next = nullptr; // chains records allocated beyond the pool
};

class WorkManager : public Singleton<WorkManager, EmptySingeltonTagStruct> {
public:
    // Starts the workers the policy describes. wait_for_exit_ms bounds the wait for
    // each worker at teardown.
    explicit WorkManager(const ThreadPolicy& policy, uint32_t wait_for_exit_ms = 10000);
    // Runs what is queued, then stops and joins the workers.
    virtual ~WorkManager();
    // True when the instance exists and started workers.
    static bool is_on();

    bool running() const { return _running.load(std::memory_order_acquire); }
    size_t workers() const { return _workers.size(); }

    struct Shared;
    struct WorkerThread;

    void push(Job* job);
    // Pops one job and runs it; false when the list was empty.
    bool run_one();

private:
    std::shared_ptr<Shared> _shared;
    std::vector<std::shared_ptr<WorkerThread>> _workers; // newest first
    std::atomic<bool> _running{false};
    uint32_t _wait_for_exit_ms;
};

class Work {
public:
    Work(const std::string& name, uint32_t pool_size);
    // Requires a finished work: an unfinished one is finished first, then refused
    // (reported without a throw while another exception unwinds).
    ~Work() noexcept(false);
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;

    // Queues the slices of [0, n) that the slicer gives.
    void run(void* user1, uint32_t n, JobFunction function, void* user2, WorkSlicer& slicer);
    // Returns when every queued job of this work has finished, running queued jobs
    // meanwhile. An exception thrown by a slice is rethrown here.
    void wait();
    bool is_finished() const { return _remaining.load(std::memory_order_acquire) == 0; }

    const std::string& name() const { return _name; }
    // Records allocated because the pool was used up.
    size_t overflow_records() const;

    // Called for each finished job.
    void job_done(std::exception_ptr error);

private:
    void help_until_finished();
    Job* take_record();

    std::atomic<int32_t> _remaining{0};
    std::atomic<int32_t> _free;
    std::unique_ptr<Job[]> _pool;
    std::string _name;
    std::atomic<Job*> _overflow{nullptr};
    std::mutex _error_mutex;
    std::exception_ptr _error;
    const int _uncaught_at_construction = std::uncaught_exceptions();
};

// Unless "workmanager_disabled" is "true": replaces the work manager with one built
// from the platform policy, and deletes it again when it started no worker.
void create_work_manager();
void create_work_manager(const ThreadPolicy& policy);
void delete_work_manager();
// Workers of the running work manager; 0 when it is off.
uint32_t worker_count();

} // namespace kvl::workmanager

namespace kvl {
// Granularity that gives about two slices per worker, plus two.
uint32_t work_batch_size(uint32_t items, uint32_t workers);
} // namespace kvl
