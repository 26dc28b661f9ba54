#include "pc_d3d9_device/device/d3d_watchdog.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/threads/processor_info.h"
#include "korvelx/utility/threads/threadmanager.h"
#include "platform/threads/event.h"

#include <atomic>
#include <mutex>
#include <ostream>

namespace kvl::wd3d {

namespace {

std::atomic<bool> watchdog_first_time{true};
std::atomic<D3DDXWatchdog::Relaunch> watchdog_relaunch{nullptr};
std::mutex watchdog_seams_mutex;
D3DDXWatchdog::TestSeams watchdog_seams;

D3DDXWatchdog::TestSeams current_watchdog_seams() {
    std::lock_guard lock(watchdog_seams_mutex);
    return watchdog_seams;
}

bool watchdog_machine_has_more_than_one_core() {
    const ProcessorInfo* info = ProcessorInfo::instance();
    return info && info->core_count() > 1;
}

// What the watchdog thread owns: its share of the event and the settings it started with.
struct WatchdogThreadRecord {
    std::shared_ptr<platform::Event> event;
    uint32_t timeout_ms;
    D3DDXWatchdog::Relaunch relaunch;
};

uint32_t watchdog_thread(void* argument) {
    std::unique_ptr<WatchdogThreadRecord> record(static_cast<WatchdogThreadRecord*>(argument));
    const bool switched = record->event->wait(record->timeout_ms);
    record->event.reset();
    if (switched)
        return 0;
    log_err << "DirectX timeout, restarting..." << std::endl;
    const D3DDXWatchdog::Relaunch relaunch = record->relaunch ? record->relaunch : watchdog_relaunch.load();
    if (relaunch) {
        // The shell's relaunch ends the process; only a test's returns here.
        relaunch();
        return 0;
    }
    // No relaunch installed: the hung process still ends rather than hang on.
    exit_application(0);
}

} // namespace

std::unique_ptr<D3DDXWatchdog> D3DDXWatchdog::start() {
    const TestSeams seams = current_watchdog_seams();
    const bool many_cores =
        seams.more_than_one_core ? seams.more_than_one_core() : watchdog_machine_has_more_than_one_core();
    if (!many_cores)
        return nullptr;
    if (!watchdog_first_time.exchange(false))
        return nullptr;
    // Manual reset, so that a signal before the thread starts waiting is not lost.
    auto event = std::make_shared<platform::Event>(true, false);
    ThreadManager* threads = ThreadManager::instance();
    KVL_CHECK_MSG(threads, "the watchdog needs the thread manager");
    auto* record = new WatchdogThreadRecord{event, seams.timeout_ms, seams.relaunch};
    if (threads->create_thread("kvlDXProtection", &watchdog_thread, record, THREAD_PRIORITY_NORMAL, 0) ==
        INVALID_THREAD_ID) {
        delete record;
        return nullptr;
    }
    return std::unique_ptr<D3DDXWatchdog>(new D3DDXWatchdog(std::move(event)));
}

D3DDXWatchdog::D3DDXWatchdog(std::shared_ptr<platform::Event> event) : _event(std::move(event)) {}

D3DDXWatchdog::~D3DDXWatchdog() { stop(); }

void D3DDXWatchdog::stop() { _event->set(); }

void D3DDXWatchdog::set_relaunch(Relaunch relaunch) { watchdog_relaunch = relaunch; }

void D3DDXWatchdog::set_test_seams(const TestSeams& seams) {
    std::lock_guard lock(watchdog_seams_mutex);
    watchdog_seams = seams;
}

void D3DDXWatchdog::rearm_for_tests() { watchdog_first_time = true; }

} // namespace kvl::wd3d
