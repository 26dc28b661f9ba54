#include "network/datagram_sender.h"

#include "korvelx/utility/timers/timer_manager.h"

namespace {
class WallRunningClock : public NetworkClock {
public:
    float now() const override { return static_cast<float>(kvl::TimerManager::instance()->wall_running().time()); }
};
} // namespace

NetworkClock& wall_running_clock() {
    static WallRunningClock clock;
    return clock;
}
