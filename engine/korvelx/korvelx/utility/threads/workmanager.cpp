#include "korvelx/utility/threads/workmanager.h"

#include "korvelx/utility/engine_config.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "platform/threads/event.h"
#include "platform/threads/thread.h"

#include <algorithm>
#include <cstdio>

namespace kvl::workmanager {

// What the workers share with the manager. A worker that outlives the bounded wait
// at teardown keeps it alive, so it never touches freed memory.
struct WorkManager::Shared {
    // The job list is a short critical section rather than a lock-free list: a
    // lock-free pop reads the link of a record that another thread may just have run,
    // and whose work may already have freed it.
    std::mutex mutex;
    Job* head = nullptr;
    platform::Event ready{true, false};
    platform::Event exit{true, false};
    platform::Event work{true, false};

    void push(Job* job) {
        std::lock_guard lock(mutex);
        job->next = head;
        head = job;
        work.set();
    }
    Job* pop() {
        std::lock_guard lock(mutex);
        Job* job = head;
        if (job)
            head = job->next;
        else
            work.reset(); // under the lock, so a concurrent push cannot be missed
        return job;
    }
    static void run(Job* job) {
        std::exception_ptr error;
        try {
            job->function(&job->slice, job->user1, job->user2);
        } catch (...) {
            error = std::current_exception();
        }
        job->self->work->job_done(error);
    }
};

struct WorkManager::WorkerThread {
    std::string name;
    AffinityMask mask;
    int32_t priority = 2;
    ThreadId id = INVALID_THREAD_ID;
    platform::Event exited{true, false};
};

namespace {

struct WorkerStart {
    std::shared_ptr<WorkManager::Shared> shared;
    std::shared_ptr<WorkManager::WorkerThread> worker;
};

uint32_t worker_main(void* argument) {
    std::unique_ptr<WorkerStart> start(static_cast<WorkerStart*>(argument));
    WorkManager::Shared& shared = *start->shared;
    platform::Event* ready_or_exit[] = {&shared.ready, &shared.exit};
    if (platform::Event::wait_any(ready_or_exit, 2) == 0) {
        platform::Event* work_or_exit[] = {&shared.work, &shared.exit};
        // Once woken, a worker takes jobs until the list is empty: going back to
        // the events between jobs costs more than most jobs.
        while (platform::Event::wait_any(work_or_exit, 2) == 0) {
            while (Job* job = shared.pop())
                WorkManager::Shared::run(job);
        }
    }
    start->worker->exited.set();
    return 0;
}

int32_t priority_from_text(const std::string& text) {
    if (text == "lowest")
        return 0;
    if (text == "below_normal")
        return 1;
    if (text == "above_normal")
        return 3;
    if (text == "time_critical")
        return 4;
    return 2;
}

} // namespace

void ThreadPolicy::describe_threads(std::vector<ThreadDescription>&) const {}

PlatformThreadSettings PlatformThreadSettings::from_config() {
    PlatformThreadSettings s;
    s.priority = priority_from_text(EngineConfig::get_string("workmanager_threads_pri"));
    s.set_affinity = EngineConfig::get_string("workmanager_set_affinity") == "true";
    s.min_cores = EngineConfig::get_int("workmanager_min_cores", 2);
    return s;
}

PlatformThreadPolicy::PlatformThreadPolicy() : PlatformThreadPolicy(PlatformThreadSettings::from_config()) {}

PlatformThreadPolicy::PlatformThreadPolicy(const PlatformThreadSettings& settings, const ProcessorInfo* info)
    : _settings(settings), _info(info) {}

void PlatformThreadPolicy::describe_threads(std::vector<ThreadDescription>& out) const {
    const ProcessorInfo& info = _info ? *_info : *ProcessorInfo::instance();
    const int core_count = static_cast<int>(info.core_count());
    // Kept within the cores there are: a negative value would ask for cores
    // the machine lacks.
    const int min_cores = std::clamp(_settings.min_cores, 0, core_count);
    if (min_cores != _settings.min_cores)
        log_wrn << "[WorkManager] workmanager_min_cores " << _settings.min_cores << " is outside 0-" << core_count
                << ", using " << min_cores << std::endl;
    const int cores = core_count - min_cores;
    std::vector<AffinityMask> masks;
    for (int c = 0; c < cores; ++c)
        for (uint32_t lp : info.core(static_cast<size_t>(c)).logical_processors)
            masks.push_back(_settings.set_affinity ? info.logical_processor(lp).affinity_mask : AffinityMask());
    const int total = static_cast<int>(masks.size());
    for (int i = 0; i < total; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "kvlWorkerThread[%02d/%02d]", i + 1, total);
        out.push_back({name, masks[static_cast<size_t>(i)], _settings.priority});
    }
}

bool WorkSlicerWhole::next(WorkRange& slice, const WorkRange& range) {
    if (slice.end < range.end) {
        slice = range;
        return true;
    }
    return false;
}

bool WorkSlicerFixedGranularity::next(WorkRange& slice, const WorkRange& range) {
    const uint32_t a = slice.end;
    if (range.begin <= a && a < range.end) {
        const uint32_t step = std::max<uint32_t>(_granularity, 1);
        slice = {a, range.end - a > step ? a + step : range.end};
        return true;
    }
    return false;
}

bool WorkManager::is_on() {
    WorkManager* manager = instance();
    return manager && manager->running();
}

WorkManager::WorkManager(const ThreadPolicy& policy, uint32_t wait_for_exit_ms)
    : _shared(std::make_shared<Shared>()), _wait_for_exit_ms(wait_for_exit_ms) {
    register_instance(this);
    std::vector<ThreadDescription> descriptions;
    policy.describe_threads(descriptions);
    if (descriptions.empty())
        return;
    ThreadManager* threads = ThreadManager::instance();
    KVL_CHECK_MSG(threads != nullptr, "No thread manager");
    for (const ThreadDescription& d : descriptions) {
        auto worker = std::make_shared<WorkerThread>();
        worker->name = d.name;
        worker->mask = d.mask;
        worker->priority = d.priority;
        auto* start = new WorkerStart{_shared, worker};
        worker->id = threads->create_thread(d.name, worker_main, start, d.priority, 0);
        if (worker->id == INVALID_THREAD_ID)
            delete start;
        else if (!d.mask.empty())
            threads->set_thread_affinity(worker->id, d.mask);
        _workers.insert(_workers.begin(), worker);
    }
    _running.store(true, std::memory_order_seq_cst);
    _shared->ready.set();
}

WorkManager::~WorkManager() {
    while (Job* job = _shared->pop()) {
        Shared::run(job);
        platform::yield_thread();
    }
    _shared->work.reset();
    _shared->exit.set();
    for (const auto& worker : _workers) {
        // A worker whose thread never started has nothing to wait for.
        if (worker->id == INVALID_THREAD_ID)
            continue;
        if (!worker->exited.wait(_wait_for_exit_ms)) {
            log_wrn << "[WorkManager] " << worker->name << " did not exit in time, leaving it running" << std::endl;
            // Nor does the thread registry wait for it at shutdown.
            if (ThreadManager* threads = ThreadManager::instance())
                threads->leave_behind(worker->id);
        }
    }
    _workers.clear();
}

void WorkManager::push(Job* job) { _shared->push(job); }

bool WorkManager::run_one() {
    Job* job = _shared->pop();
    if (!job)
        return false;
    Shared::run(job);
    return true;
}

Work::Work(const std::string& name, uint32_t pool_size) : _free(static_cast<int32_t>(pool_size)), _name(name) {
    KVL_CHECK_MSG(pool_size != 0, "Invalid pool size");
    if (WorkManager::is_on())
        _pool.reset(new Job[pool_size]);
    else
        _free = 0;
}

Work::~Work() noexcept(false) {
    const bool finished = is_finished();
    // Refuse, but only once no job of this work is queued or running any more,
    // and with its records freed: the check may throw.
    if (!finished)
        help_until_finished();
    Job* record = _overflow.exchange(nullptr);
    while (record) {
        Job* next = record->overflow_next;
        delete record;
        record = next;
    }
    if (!finished)
        fail_check_in_destructor(_uncaught_at_construction, KVL_SOURCE_PATH, __LINE__, "is_finished()",
                                 "Trying to destroy incomplete work: " + _name);
}

size_t Work::overflow_records() const {
    size_t count = 0;
    for (Job* record = _overflow.load(); record; record = record->overflow_next)
        ++count;
    return count;
}

Job* Work::take_record() {
    int32_t free = _free.load();
    while (free > 0 && !_free.compare_exchange_weak(free, free - 1)) {
    }
    if (free > 0 && _pool)
        return &_pool[static_cast<size_t>(free - 1)];
    Job* record = new Job();
    record->overflow_next = _overflow.load();
    while (!_overflow.compare_exchange_weak(record->overflow_next, record)) {
    }
    return record;
}

void Work::run(void* user1, uint32_t n, JobFunction function, void* user2, WorkSlicer& slicer) {
    if (!function)
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "func != 0", "No function specified for work " + _name);
    if (n == 0)
        return;
    WorkManager* manager = WorkManager::instance();
    if (!manager || !manager->running()) {
        const WorkRange whole{0, n};
        function(&whole, user1, user2);
        return;
    }
    const WorkRange range{0, n};
    WorkRange slice{0, 0};
    while (slicer.next(slice, range)) {
        _remaining.fetch_add(1, std::memory_order_acq_rel);
        Job* job = take_record();
        job->function = function;
        job->work = this;
        job->slice = slice;
        job->user1 = user1;
        job->user2 = user2;
        job->self = job;
        manager->push(job);
    }
}

void Work::job_done(std::exception_ptr error) {
    if (error) {
        std::lock_guard lock(_error_mutex);
        if (!_error)
            _error = error;
    }
    _remaining.fetch_sub(1, std::memory_order_acq_rel);
}

void Work::help_until_finished() {
    while (!is_finished()) {
        WorkManager* manager = WorkManager::instance();
        if (!manager || !manager->run_one())
            platform::yield_thread();
    }
}

void Work::wait() {
    if (WorkManager::is_on())
        help_until_finished();
    else if (_remaining.load() != 0)
        throw_check_failure(KVL_SOURCE_PATH, __LINE__, "_remaing_jobs == 0", "Invalid work");
    std::exception_ptr error;
    {
        std::lock_guard lock(_error_mutex);
        std::swap(error, _error);
    }
    if (error)
        std::rethrow_exception(error);
}

void create_work_manager(const ThreadPolicy& policy) {
    delete_work_manager();
    auto* manager = new WorkManager(policy);
    if (!manager->running())
        delete manager;
}

void create_work_manager() {
    if (EngineConfig::get_string("workmanager_disabled") == "true")
        return;
    create_work_manager(PlatformThreadPolicy());
}

void delete_work_manager() { delete WorkManager::instance(); }

uint32_t worker_count() {
    WorkManager* manager = WorkManager::instance();
    return manager && manager->running() ? static_cast<uint32_t>(manager->workers()) : 0;
}

} // namespace kvl::workmanager

namespace kvl {
uint32_t work_batch_size(uint32_t items, uint32_t workers) { return std::max<uint32_t>(1, items / (2 * workers + 2)); }
} // namespace kvl
