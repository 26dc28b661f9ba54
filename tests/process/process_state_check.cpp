// Test programs run many tests in one process. A test that leaves queued deferred
// releases behind hands the next flush pointers into objects it has already
// destroyed, and that flush may come in any later test. This listener names the
// test that left them and drops the entries unreleased (their objects may be
// gone), so the fault shows at its source and never in a bystander. Engine
// singletons that a test made on first use go with the test, as they would go
// with a process of its own.
#include "korvelx/utility/memory/autoptr.h"
#include "korvelx/utility/profiler/profiler.h"
#include "korvelx/utility/timers/timer_manager.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Singleton::instance() answers without making one, as AutoCreatedSingleton's would.
template <class T>
class MadeDuringTest {
public:
    void at_start() { _existed = kvl::Singleton<T>::instance() != nullptr; }
    void at_end() {
        if (!_existed)
            delete kvl::Singleton<T>::instance();
    }

private:
    bool _existed = false;
};

class ProcessStateCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        _timer_manager.at_start();
        _profiler.at_start();
    }

    void OnTestEnd(const ::testing::TestInfo& test) override {
        auto& deferred = kvl::deferred_release_list();
        if (!deferred.empty()) {
            ADD_FAILURE() << test.test_suite_name() << "." << test.name() << " left " << deferred.size()
                          << " deferred releases unflushed";
            deferred.clear();
        }
        _timer_manager.at_end();
        _profiler.at_end();
    }

    MadeDuringTest<kvl::TimerManager> _timer_manager;
    MadeDuringTest<kvl::Profiler> _profiler;
};

const bool process_state_check_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateCheck);
    return true;
}();

} // namespace
