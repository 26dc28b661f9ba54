#include "platform/sdl/sdl_intake.h"

#include <atomic>

namespace platform::sdl {

namespace {
std::atomic<EventIntake*> installed_intake{nullptr};
std::atomic<int> live_pumping_windows{0};
} // namespace

void set_event_intake(EventIntake* intake) { installed_intake.store(intake, std::memory_order_release); }

EventIntake* event_intake() { return installed_intake.load(std::memory_order_acquire); }

int pumping_windows() { return live_pumping_windows.load(std::memory_order_acquire); }

} // namespace platform::sdl

namespace platform::sdl::detail {
void count_pumping_window(int delta) { live_pumping_windows.fetch_add(delta, std::memory_order_acq_rel); }
} // namespace platform::sdl::detail
