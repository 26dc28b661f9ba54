#include "korvelx/script/host_clock.h"

#include <chrono>

namespace kvl::script_host {

namespace {

class SteadyCounter final : public PerformanceCounter {
public:
    int64_t now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    int64_t frequency() override { return 1000000000; }
};

} // namespace

PerformanceCounter& system_performance_counter() {
    static SteadyCounter counter;
    return counter;
}

} // namespace kvl::script_host
